#include "printconv/delivery/numbered_output.h"

#include "platform/debug/debug.h"
#include "platform/file/file.h"
#include "platform/stop/stop_cleanup.h"
#include "printconv/delivery/job_file.h"

namespace printconv {

std::optional<std::filesystem::path> deliver_numbered_output(JobFieldList& fields,
                                                             const std::filesystem::path& workDir,
                                                             long& number,
                                                             std::string_view extension,
                                                             const std::filesystem::path& complete) {
    platform::sync_file(complete);
    const platform::StopDeferral deferral;
    for (;;) {
        std::optional<platform::File> jobFile = create_sequence_job_file(workDir, number);
        if (!jobFile) break;
        const std::filesystem::path jobPath = sequence_path(workDir, number, ".inf");
        const std::filesystem::path output = sequence_path(workDir, number, extension);
        const platform::OpenError moved = platform::rename_no_replace(complete, output);
        if (moved == platform::OpenError::None) {
            write_job_file(fields, *jobFile, output);
            jobFile->close();
            platform::sync_file(jobPath);
            platform::sync_directory(workDir);
            return output;
        }
        // A job file must never announce an output that is not there.
        jobFile->close();
        platform::delete_file(jobPath);
        if (moved != platform::OpenError::Exists || number >= SEQUENCE_LIMIT) break;
        ++number;
    }
    platform::debug_output("No free sequence number in the work directory: output not delivered\n");
    platform::delete_file(complete);
    return std::nullopt;
}

}  // namespace printconv
