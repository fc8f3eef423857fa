/*
 * Cuts a spool file into records without copying. read_record checks the head and the size before
 * it makes any view, and next() builds the walk on it.
 */
#include "printconv/spool/record_cursor.h"

#include <string>

#include "printconv/spool/field_reader.h"
#include "printconv/spool/spool_error.h"
#include "printconv/spool/spool_format.h"

namespace printconv::spool {

Record read_record(std::span<const std::uint8_t> file, std::size_t offset) {
    // The offset is tested first because the unsigned subtraction would wrap for an offset behind
    // the end.
    if (offset > file.size() || file.size() - offset < RECORD_HEAD_SIZE) {
        throw SpoolFormatError(offset, "record head reaches past the end of the file");
    }
    const detail::FieldReader head(file.subspan(offset, RECORD_HEAD_SIZE), offset);
    Record record;
    record.offset = offset;
    record.type = head.get<std::uint32_t>(0);
    record.size = head.get<std::uint32_t>(4);
    if (record.size < RECORD_HEAD_SIZE) {
        throw SpoolFormatError(
            offset, "record size " + std::to_string(record.size) + " is below the 8-byte head");
    }
    if (record.size > file.size() - offset) {
        throw SpoolFormatError(offset, "record of type " + std::to_string(record.type) +
                                           " and size " + std::to_string(record.size) +
                                           " reaches past the end of the file");
    }
    record.bytes = file.subspan(offset, record.size);
    record.payload = record.bytes.subspan(RECORD_HEAD_SIZE);
    return record;
}

Record RecordCursor::next() {
    Record record = read_record(file_, offset_);
    // The position moves only after a successful read, so a throw leaves the cursor at the damaged
    // record.
    offset_ += record.size;
    return record;
}

}  // namespace printconv::spool
