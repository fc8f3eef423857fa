#pragma once
// Builds the bytes of spool files: the header, the name fields and every record kind. Used by
// spoolgen and by tests that need hand-made (also deliberately damaged) spool files, so every
// field is written exactly as given; only the lengths and sizes it is asked to work out are
// computed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "printconv/spool/control_records.h"
#include "printconv/spool/drawing_records.h"
#include "printconv/spool/spool_header.h"

namespace printconv::spool {

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A name field: the name, its NUL, then NULs up to fieldLength when that is longer.
std::string make_name_field(std::string_view name, std::size_t fieldLength = 0);

// The 50 header bytes, every field as given.
void append_spool_header(std::vector<std::uint8_t>& out, const SpoolHeader& header);

// Payloads (the bytes behind the record head). Variable parts (characters, advance bytes, point
// bytes, colour table, pixel bits) are written as they are; counts and offsets as the fields
// say, so a record can disagree with itself on purpose. Throws std::length_error for a face name
// longer than its 32-byte field.
std::vector<std::uint8_t> encode_page_setup(const PageSetupRecord& setup);
// The fields as given, followed by the item bytes.
std::vector<std::uint8_t> encode_job_field_record(const JobFieldRecord& fields,
                                                  std::span<const std::uint8_t> itemBytes);
std::vector<std::uint8_t> encode_text_record(const TextRecord& text);
std::vector<std::uint8_t> encode_output_record(const OutputRecord& output);
std::vector<std::uint8_t> encode_bitmap_record(const BitmapRecord& bitmap);

// A pixel bits offset that puts the bits right behind the colour table.
inline std::uint32_t pixel_bits_offset_after(std::size_t colourTableBytes) {
    return static_cast<std::uint32_t>(RECORD_HEAD_SIZE + BITMAP_RECORD_FIXED_SIZE +
                                      colourTableBytes);
}

std::vector<std::uint8_t> pack_advances(std::span<const std::int16_t> advances);
std::vector<std::uint8_t> pack_points(std::span<const Point> points);

// One job field item: head, text, NUL. The size field is the item's real size unless given.
std::vector<std::uint8_t> encode_job_field_item(std::string_view text,
                                                std::uint32_t kind = JOB_FIELD_ITEM_KIND,
                                                std::optional<std::uint32_t> sizeField = {});

class SpoolWriter {
  public:
    // Writes the header as given, except that the name lengths are those of the two fields;
    // finish() fills in the file size. Throws std::length_error for a field over 65535 bytes.
    SpoolWriter(const SpoolHeader& header, std::string_view printerNameField,
                std::string_view documentNameField);

    // File offset where the next record starts.
    std::size_t offset() const { return taken_ + bytes_.size(); }

    // Each add returns the file offset of the record it wrote.
    std::size_t addRecord(std::uint32_t type, std::span<const std::uint8_t> payload);
    // The same with the size field as given instead of the record's real size.
    std::size_t addRecord(std::uint32_t type, std::span<const std::uint8_t> payload,
                          std::uint32_t sizeField);
    // Any bytes, for streams that are damaged on purpose.
    void addBytes(std::span<const std::uint8_t> bytes);

    std::size_t addPageBegin() { return addRecord(RECORD_PAGE_BEGIN, {}); }
    std::size_t addPageEnd() { return addRecord(RECORD_PAGE_END, {}); }
    std::size_t addEnd() { return addRecord(RECORD_END, {}); }
    std::size_t addPageSetup(const PageSetupRecord& setup);
    // Items of kind 8 with the given texts; the count and first-item offset are worked out.
    std::size_t addJobFields(std::span<const std::string_view> texts);
    // The record's fields as given, followed by the item bytes.
    std::size_t addJobFields(const JobFieldRecord& fields, std::span<const std::uint8_t> itemBytes);
    std::size_t addText(const TextRecord& text);
    std::size_t addOutput(const OutputRecord& output);
    std::size_t addBitmap(const BitmapRecord& bitmap);

    // The file, its header's file size set to its length. Only for a writer whose bytes were
    // never taken (std::logic_error otherwise).
    std::vector<std::uint8_t> finish() &&;

    // The bytes written since the last call, handed over and forgotten, so that a long file
    // need not be held whole; offsets go on counting from the file's start. The header goes
    // with the first call: its file size field (4 bytes at FILE_SIZE_OFFSET) is then the
    // caller's to set to offset() when the file is complete.
    std::vector<std::uint8_t> takeBytes();
    static constexpr std::size_t FILE_SIZE_OFFSET = 42;

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t taken_ = 0;
};

}  // namespace printconv::spool
