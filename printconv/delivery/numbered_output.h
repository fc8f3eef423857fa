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
#include <span>
#include <string_view>
#include <vector>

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

// Many outputs of one job (the page images of a raster job), each committed as above in the
// order given. The flushes to disk are gathered: every output is on disk before the first gets
// its final name, and the job files and the directory are flushed once after the last. A flush
// commits all that waits on the file system, so one per output would cost a disk round trip for
// every page where the job needs two. Returns the output path of each (nullopt where no number
// could take it).
std::vector<std::optional<std::filesystem::path>> deliver_numbered_outputs(
    JobFieldList& fields, const std::filesystem::path& workDir, long& number,
    std::string_view extension, std::span<const std::filesystem::path> completes);

}  // namespace printconv
