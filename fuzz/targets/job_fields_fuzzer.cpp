// libFuzzer target: any bytes as a job field record (the record at offset 0 of the input, so its
// first-item offset counts from there, as it counts from the start of a spool file). The items go
// through the spool reader and the job-field merge rules into a job file, which must stay one job
// line of whole entries whatever the items hold: no separator or line break of theirs survives.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "printconv/delivery/job_file.h"
#include "printconv/job/job_fields.h"
#include "printconv/spool/control_records.h"
#include "printconv/spool/record_cursor.h"
#include "printconv/spool/spool_error.h"

namespace {

void check_job_line(const std::string& jobFile) {
    // One line: CR LF only at the end.
    if (jobFile.size() < 23 || !jobFile.ends_with("\r\n")) __builtin_trap();
    const std::size_t lineBreak = jobFile.find_first_of("\r\n");
    if (lineBreak != jobFile.size() - 2) __builtin_trap();
    // Head, then pairs of separators: every entry is whole.
    const auto separators = std::count(jobFile.begin(), jobFile.end(), '\xF5');
    if (separators % 2 != 1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    try {
        const printconv::spool::Record record = printconv::spool::read_record(file, 0);
        printconv::JobFieldList fields;
        for (printconv::spool::JobFieldItems items(record); !items.atEnd();) {
            const printconv::spool::JobFieldItem item = items.next();
            if (!printconv::add_spool_job_field(fields, {item.kind, item.text})) break;
        }
        check_job_line(printconv::format_job_file(fields));
    } catch (const printconv::spool::SpoolFormatError&) {
    }
    return 0;
}
