/*
 * Decodes control records from raw bytes at fixed offsets counted from the record's start, head
 * included. Each parser checks the fixed size before it reads a field. A job field record yields
 * an item count and a file offset, from which JobFieldItems walks the items one by one, each
 * item's size leading to the next.
 */
#include "printconv/spool/control_records.h"

#include <string>

#include "printconv/spool/field_reader.h"
#include "printconv/spool/spool_error.h"

namespace printconv::spool {

using detail::FieldReader;

PageSetupRecord parse_page_setup(const Record& record) {
    detail::require_size(record.bytes, PAGE_SETUP_RECORD_SIZE, record.offset, "page setup record");
    const FieldReader r(record.bytes, record.offset);
    PageSetupRecord p;
    p.fieldMask = r.get<std::uint32_t>(8);
    p.orientation = r.get<std::int16_t>(12);
    p.paperSize = r.get<std::int16_t>(14);
    p.resolution = r.get<std::int16_t>(16);
    p.pageWidth = r.get<std::uint32_t>(18);
    p.pageHeight = r.get<std::uint32_t>(22);
    p.printable = {r.get<std::int32_t>(26), r.get<std::int32_t>(30), r.get<std::int32_t>(34),
                   r.get<std::int32_t>(38)};
    return p;
}

JobFieldRecord parse_job_field_record(const Record& record) {
    detail::require_size(record.bytes, JOB_FIELD_RECORD_HEAD_SIZE, record.offset,
                         "job field record");
    const FieldReader r(record.bytes, record.offset);
    return {r.get<std::uint32_t>(8), r.get<std::uint16_t>(12), r.get<std::uint32_t>(14)};
}

JobFieldItem JobFieldItems::next() {
    if (remaining_ == 0) throw SpoolFormatError(offset_, "no job field item left");
    const std::size_t recordEnd = record_.offset + record_.bytes.size();
    // The test against recordEnd comes before the subtraction, which is unsigned and would
    // otherwise wrap to a huge value and pass.
    if (offset_ < record_.offset || offset_ > recordEnd ||
        recordEnd - offset_ < JOB_FIELD_ITEM_HEAD_SIZE) {
        throw SpoolFormatError(offset_, "job field item head lies outside its record at " +
                                            std::to_string(record_.offset));
    }
    const auto inRecord = record_.bytes.subspan(offset_ - record_.offset);
    const FieldReader head(inRecord, offset_);
    JobFieldItem item;
    item.offset = offset_;
    item.kind = head.get<std::uint32_t>(0);
    item.size = head.get<std::uint32_t>(4);
    // A smaller size would make the text length below wrap, and a size of 0 would leave offset_ on
    // the same item.
    if (item.size < JOB_FIELD_ITEM_HEAD_SIZE) {
        throw SpoolFormatError(offset_, "job field item size " + std::to_string(item.size) +
                                            " is below the 8-byte head");
    }
    if (item.size > inRecord.size()) {
        throw SpoolFormatError(offset_, "job field item of size " + std::to_string(item.size) +
                                            " reaches past its record");
    }
    item.text = FieldReader::text_up_to_nul(
        inRecord.subspan(JOB_FIELD_ITEM_HEAD_SIZE, item.size - JOB_FIELD_ITEM_HEAD_SIZE));
    // The walk moves on only after every check, so an item that throws leaves the state unchanged.
    // In a record at 1000, an item at 1018 of size 20 has at most 12 text bytes and puts the next
    // item at 1038.
    offset_ += item.size;
    --remaining_;
    return item;
}

}  // namespace printconv::spool
