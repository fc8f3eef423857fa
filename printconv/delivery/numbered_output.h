#pragma once
// Delivery-mode commit of one output file: a complete file, written under a temporary name in the
// work directory, gets the next free sequence number and its job file in one step.
//
// The number is claimed by creating the job file exclusively; the output moves to the number's
// name only where nothing stands (renaming never replaces), so a folder or a stray file under an
// output name costs that number, not the job. The output is flushed to disk before it gets its
// final name, so a file under a final name is always whole, even after a power cut. The step
// runs as one against the stop cleanup: a stop lands before it or after it.

#include <filesystem>
#include <optional>
#include <string_view>

#include "printconv/job/job_fields.h"

namespace printconv {

// complete: the finished output under its temporary name in workDir. number: where the search
// starts; on success the number used, so the next output file of the job starts there. Returns
// the output path, or nullopt when no number could take the file: the temporary is deleted and
// one debug line says so.
std::optional<std::filesystem::path> deliver_numbered_output(JobFieldList& fields,
                                                             const std::filesystem::path& workDir,
                                                             long& number,
                                                             std::string_view extension,
                                                             const std::filesystem::path& complete);

}  // namespace printconv
