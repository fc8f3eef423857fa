#pragma once
// The control records with a payload: page setup (type 4) and job fields (type 7).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "printconv/spool/record_cursor.h"
#include "printconv/spool/spool_header.h"

namespace printconv::spool {

// New device-mode values and geometry for the pages that begin after the record.
struct PageSetupRecord {
    std::uint32_t fieldMask = 0;  // device-mode field bits: which of the three values are valid
    std::int16_t orientation = 0;
    std::int16_t paperSize = 0;
    std::int16_t resolution = 0;  // dots per inch; the print quality
    std::uint32_t pageWidth = 0;
    std::uint32_t pageHeight = 0;
    Rect printable;

    bool operator==(const PageSetupRecord&) const = default;
};

// Throws SpoolFormatError when the record is shorter than 42 bytes.
PageSetupRecord parse_page_setup(const Record& record);

struct JobFieldRecord {
    std::uint32_t reserved = 0;
    std::uint16_t itemCount = 0;
    std::uint32_t firstItemOffset = 0;  // counted from the start of the spool file
};

// Throws SpoolFormatError when the record is shorter than its 18 fixed bytes.
JobFieldRecord parse_job_field_record(const Record& record);

// One job field item. What a kind other than 8 means is the caller's business.
struct JobFieldItem {
    std::uint32_t kind = 0;
    std::uint32_t size = 0;
    std::size_t offset = 0;  // file offset of the item
    std::string_view text;   // up to the NUL, or to the item's end without one
};

// The items of one job field record, in order. Items must lie inside their record: one that
// starts or ends outside it, or whose size is below its 8-byte head, throws SpoolFormatError.
class JobFieldItems {
  public:
    JobFieldItems(const Record& record, const JobFieldRecord& fields)
        : record_(record), remaining_(fields.itemCount), offset_(fields.firstItemOffset) {}
    explicit JobFieldItems(const Record& record)
        : JobFieldItems(record, parse_job_field_record(record)) {}

    bool atEnd() const { return remaining_ == 0; }
    JobFieldItem next();

  private:
    Record record_;
    std::size_t remaining_;
    std::size_t offset_;  // file offset of the next item
};

}  // namespace printconv::spool
