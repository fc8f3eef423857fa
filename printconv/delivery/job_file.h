#pragma once
// Sequence-numbered names and the job file of delivery mode.
//
// Every output file in the work directory gets a job file of the same number: "qx000042.inf"
// next to "qx000042.pdf". The number is not stored anywhere; it is found by creating the job
// file exclusively, under the delivery lock.
//
// A job file is one line of single-byte text: 20 blanks and 0xF5, then per field its code,
// 0xF5, the value, 0xF5, and CR LF at the end. Values are written as the bytes they arrived
// with, except that 0xF5, CR and LF (which would end an entry or the job line: the format has no
// escape) are written as blanks, with one debug line naming the field.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file/file.h"
#include "printconv/job/job_fields.h"

namespace printconv {

constexpr long SEQUENCE_LIMIT = 999999;
constexpr char JOB_FILE_SEPARATOR = '\xF5';

// workDir/"qx" + six digits + extension (".inf", ".pdf", ".tif", ".jpg").
std::filesystem::path sequence_path(const std::filesystem::path& workDir, long number,
                                    std::string_view extension);

// Creates the job file of the first free number from `number` on (exclusive creation); on
// success `number` is the number used, so the next output file of the job starts there.
// nullopt when the numbers are exhausted or the file cannot be created for another reason.
std::optional<platform::File> create_sequence_job_file(const std::filesystem::path& workDir,
                                                       long& number);

// The bytes of a job file for the fields as they stand (newest first; missing and empty values
// skipped; of the "ab" fields only the newest non-empty one; of the "ao" fields only the newest,
// with a debug line for each other one).
std::string format_job_file(const JobFieldList& fields);

// Sets "ao" to the output path and returns the job file's bytes. The "ao" field is kept at the
// head of the list (created there when the head is another field), so the output path is the
// first entry.
std::string job_file_text(JobFieldList& fields, const std::filesystem::path& outputPath);

// job_file_text written into the file; false when the write failed.
bool write_job_file(JobFieldList& fields, platform::File& file,
                    const std::filesystem::path& outputPath);

}  // namespace printconv
