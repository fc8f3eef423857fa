/*
 * Puts extra job fields into a finished spool file. with_job_fields works on bytes in memory: it
 * keeps everything before the first record, writes one merged fields record there, copies the
 * remaining records unchanged and corrects the file size in the header. add_job_fields_to_file
 * does this for a file on disk and swaps in the result by a rename, so that a failed write leaves
 * the original in place.
 */
#include "printerapp/spool_job_fields.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include "platform/file/file.h"
#include "printconv/spool/control_records.h"
#include "printconv/spool/record_cursor.h"
#include "printconv/spool/spool_error.h"
#include "printconv/spool/spool_header.h"
#include "printconv/spool/spool_writer.h"

namespace printerapp {
namespace {

namespace spool = printconv::spool;

// Where the header holds the size of the whole file as 32 bits; it has to follow every change of
// length.
constexpr std::size_t FILE_SIZE_OFFSET = 42;

// Low byte first: 0x01020304 is stored as 04 03 02 01. This overwrites in place, so the four bytes
// must exist already.
void put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Throws rather than cutting the value to 32 bits, which would store a wrong size;
// add_job_fields_to_file turns the exception into false.
std::uint32_t checked_u32(std::size_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        throw spool::SpoolFormatError(value, "spool file too large for its header");
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// There is no separator: anna gives usanna, and an empty name gives us alone.
std::string user_field_text(const std::string& userName) {
    return "us" + userName;
}

std::vector<std::uint8_t> with_job_fields(std::span<const std::uint8_t> file,
                                          std::span<const std::string> fieldTexts) {
    const spool::SpoolHeader header = spool::parse_spool_header(file);
    spool::check_spool_header(header, file.size());
    spool::read_spool_names(file, header);
    const std::size_t first = header.firstRecordOffset();

    // The converter's own fields come first (older), ours after them (newer), the way the job
    // driver reads them: a later field with the same code hides an earlier one.
    std::vector<std::string> texts;
    // Where copying resumes. It stays at first when no fields record is there, so the new one is
    // inserted; otherwise it moves past the old one, which is replaced. With first at 100 and an
    // old record of 60 bytes it becomes 160.
    std::size_t rest = first;
    if (first < file.size()) {
        const spool::Record record = spool::read_record(file, first);
        if (record.type == spool::RECORD_JOB_FIELDS) {
            spool::JobFieldItems items(record);
            while (!items.atEnd()) {
                const spool::JobFieldItem item = items.next();
                // The job driver stops at the first item of another kind; so do we.
                if (item.kind != spool::JOB_FIELD_ITEM_KIND) break;
                texts.emplace_back(item.text);
            }
            rest = first + record.size;
        }
    }
    texts.insert(texts.end(), fieldTexts.begin(), fieldTexts.end());
    // The record takes the count as 16 bits: 65536 texts would be stored as 0.
    if (texts.size() > std::numeric_limits<std::uint16_t>::max()) {
        throw spool::SpoolFormatError(first, "too many job fields");
    }

    std::vector<std::uint8_t> items;
    for (const std::string& text : texts) {
        const std::vector<std::uint8_t> item = spool::encode_job_field_item(text);
        items.insert(items.end(), item.begin(), item.end());
    }
    std::vector<std::uint8_t> out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(first));
    append_u32(out, spool::RECORD_JOB_FIELDS);
    append_u32(out, checked_u32(spool::JOB_FIELD_RECORD_HEAD_SIZE + items.size()));
    // The third value is the position of the items counted from the start of the file, not of the
    // record.
    const spool::JobFieldRecord fields{0, static_cast<std::uint16_t>(texts.size()),
                                       checked_u32(first + spool::JOB_FIELD_RECORD_HEAD_SIZE)};
    const std::vector<std::uint8_t> payload = spool::encode_job_field_record(fields, items);
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(rest), file.end());
    // Done last, when the length is final.
    put_u32(out, FILE_SIZE_OFFSET, checked_u32(out.size()));
    return out;
}

bool add_job_fields_to_file(const std::filesystem::path& spoolFile,
                            std::span<const std::string> fieldTexts) {
    std::vector<std::uint8_t> bytes;
    {
        std::ifstream in(spoolFile, std::ios::binary);
        if (!in) return false;
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (in.bad()) return false;
    }
    std::vector<std::uint8_t> changed;
    try {
        changed = with_job_fields(bytes, fieldTexts);
    } catch (const spool::SpoolFormatError&) {
        return false;
    }
    // In the spool file's own directory, so that the rename stays within one file system.
    const std::optional<std::filesystem::path> temp =
        platform::make_temp_file(spoolFile.parent_path(), "fields");
    if (!temp) return false;
    std::ofstream out(*temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(changed.data()),
              static_cast<std::streamsize>(changed.size()));
    // Closing flushes; a failure there marks the stream, and the test before the rename sees it.
    out.close();
    std::error_code error;
    if (out) std::filesystem::rename(*temp, spoolFile, error);
    // After the rename this only ends the temporary name's registration.
    platform::delete_file(*temp);
    return out && !error;
}

}  // namespace printerapp
