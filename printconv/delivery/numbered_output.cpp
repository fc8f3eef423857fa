#include "printconv/delivery/numbered_output.h"

#include "platform/debug/debug.h"
#include "platform/file/file.h"
#include "platform/stop/stop_cleanup.h"
#include "printconv/delivery/job_file.h"

namespace printconv {

namespace {

struct Committed {
    std::filesystem::path output;
    std::filesystem::path jobFile;
};

// Claims the next free number for a complete output and moves the output onto its name, with
// its job file written; nothing is flushed here. The step runs as one against the stop cleanup.
std::optional<Committed> commit(JobFieldList& fields, const std::filesystem::path& workDir,
                                long& number, std::string_view extension,
                                const std::filesystem::path& complete) {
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
            return Committed{output, jobPath};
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

}  // namespace

std::optional<std::filesystem::path> deliver_numbered_output(
    JobFieldList& fields, const std::filesystem::path& workDir, long& number,
    std::string_view extension, const std::filesystem::path& complete) {
    platform::sync_file(complete);
    const platform::StopDeferral deferral;
    std::optional<Committed> committed = commit(fields, workDir, number, extension, complete);
    if (!committed) return std::nullopt;
    platform::sync_file(committed->jobFile);
    platform::sync_directory(workDir);
    return committed->output;
}

std::vector<std::optional<std::filesystem::path>> deliver_numbered_outputs(
    JobFieldList& fields, const std::filesystem::path& workDir, long& number,
    std::string_view extension, std::span<const std::filesystem::path> completes) {
    platform::sync_files(completes);
    std::vector<std::optional<std::filesystem::path>> outputs;
    std::vector<std::filesystem::path> jobFiles;
    outputs.reserve(completes.size());
    for (const std::filesystem::path& complete : completes) {
        std::optional<Committed> committed = commit(fields, workDir, number, extension, complete);
        if (committed) {
            outputs.push_back(committed->output);
            jobFiles.push_back(committed->jobFile);
        } else {
            outputs.push_back(std::nullopt);
        }
    }
    platform::sync_files(jobFiles);
    if (!jobFiles.empty()) platform::sync_directory(workDir);
    return outputs;
}

}  // namespace printconv
