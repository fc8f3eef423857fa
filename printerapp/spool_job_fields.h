#pragma once
// Adds job fields to a spool file that a converter wrote: the job field record is the stream's
// first record, so the fields are put there (joined to the items of a record the converter
// wrote itself), and the header's file size follows.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace printerapp {

// The job field text that carries the requesting user's name: a code outside the job field
// table, so the field passes through to the job file as "us" and the name, and whatever the name
// holds, it stays that field's value.
std::string user_field_text(const std::string& userName);

// The spool file with the fields added as the newest items of its job field record. Throws
// printconv::spool::SpoolFormatError when the file is not a whole spool file.
std::vector<std::uint8_t> with_job_fields(std::span<const std::uint8_t> file,
                                          std::span<const std::string> fieldTexts);

// The same on a file, replaced through a temporary file beside it; false when it could not be
// read, was damaged, or could not be written.
bool add_job_fields_to_file(const std::filesystem::path& spoolFile,
                            std::span<const std::string> fieldTexts);

}  // namespace printerapp
