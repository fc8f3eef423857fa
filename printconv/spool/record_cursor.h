#pragma once
// Record framing: every record starts with {u32 type, u32 size}, the size counting the whole
// record, and the next record starts where this one's size ends.

#include <cstddef>
#include <cstdint>
#include <span>

namespace printconv::spool {

// One record, read in place from the file.
struct Record {
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    std::size_t offset = 0;                 // file offset of the record head
    std::span<const std::uint8_t> bytes;    // the whole record, head included
    std::span<const std::uint8_t> payload;  // behind the 8-byte head
};

// The record at offset. Throws SpoolFormatError when its head or its size reaches past the end
// of the file, or when its size is below 8 (such a record could not be stepped over).
Record read_record(std::span<const std::uint8_t> file, std::size_t offset);

// Walks the records from a start offset, one at a time. It does not stop at the end record:
// the caller decides what ends its walk. Every record it yields lies wholly inside the file and
// is at least 8 bytes long, so a walk always moves forward and never leaves the file.
class RecordCursor {
  public:
    RecordCursor(std::span<const std::uint8_t> file, std::size_t offset)
        : file_(file), offset_(offset) {}

    // True when the next record would start at or behind the end of the file.
    bool atEnd() const { return offset_ >= file_.size(); }
    // File offset of the next record.
    std::size_t offset() const { return offset_; }

    // The next record; throws SpoolFormatError as read_record does (also at the end).
    Record next();

  private:
    std::span<const std::uint8_t> file_;
    std::size_t offset_;
};

}  // namespace printconv::spool
