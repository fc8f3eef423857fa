#pragma once
// Delivery-mode commit of one output file: a complete file, written under a temporary name in the
// work directory, gets the next free sequence number and its job file in one step.
//
// The output moves to the number's name only where nothing stands (renaming never replaces), so
// a folder or a stray file under an output name costs that number, not the job. The job file is
// written whole under a temporary name and flushed, and then claims the number by a rename that
// never replaces either (the exclusive creation of the number's job file). Both files are flushed
// to disk before they get their final names, so a file under a final name is always whole, even
// after a stop or a power cut. The step runs as one against the stop cleanup: a stop lands before
// it or after it.

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "printconv/job/job_fields.h"

namespace printconv {

// The environment variable a caller sets to learn whether the job delivered anything: the file
// it names is created once an output is committed under its final name or handed to mail. A
// printer service takes a job as printed by it, not by the exit status, which is the same for a
// job abandoned on purpose.
inline constexpr const char* DELIVERY_REPORT_VARIABLE = "BREVILO_DELIVERY_REPORT";

// Creates the file named by DELIVERY_REPORT_VARIABLE, when it is set.
void report_delivery();

// complete: the finished output under its temporary name in workDir. number: where the search
// starts; on success the number used, so the next output file of the job starts there. Returns
// the output path, or nullopt when the output was not delivered: no number could take it, or it
// or its job file could not be written to the disk completely (then *writeFailed, when given, is
// set). Either way the temporary is deleted, nothing stays under a final name, and one debug
// line says so.
std::optional<std::filesystem::path> deliver_numbered_output(
    JobFieldList& fields, const std::filesystem::path& workDir, long& number,
    std::string_view extension, const std::filesystem::path& complete, bool* writeFailed = nullptr);

// Many outputs of one job (the page images of a raster job), each committed as above in the
// order given, with the same guarantees. The flushes to disk are gathered: each output gets the
// next free number and its job file is written for it, then one flush puts all outputs and job
// files on disk, then each pair is moved onto its names and the directory is flushed once. A
// flush commits all that waits on the file system, so one per output would cost a disk round
// trip for every page where the job needs two. Should a name be taken between the two steps (by
// a writer outside the delivery lock), that output and the ones after it are committed one by
// one as above. Returns the output path of each (nullopt where it was not delivered); *writeFailed
// as above.
std::vector<std::optional<std::filesystem::path>> deliver_numbered_outputs(
    JobFieldList& fields, const std::filesystem::path& workDir, long& number,
    std::string_view extension, std::span<const std::filesystem::path> completes,
    bool* writeFailed = nullptr);

}  // namespace printconv
