#include "printconv/delivery/numbered_output.h"

#include <system_error>

#include "platform/debug/debug.h"
#include "platform/file/file.h"
#include "platform/stop/stop_cleanup.h"
#include "printconv/delivery/job_file.h"
#include "printconv/job/job_context.h"

namespace printconv {

namespace {

// Anything under the name (a file, a folder, a dangling link) takes the number.
bool name_taken(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// The job file's bytes under the temporary name, on the disk; false on any write error.
bool write_durably(const std::filesystem::path& path, std::string_view text) {
    platform::OpenResult opened = platform::create_always_locked(path);
    return opened && opened.file.write_all(text) && opened.file.sync();
}

// Gives the output back its temporary name after its job file could not take the number.
void take_back(const std::filesystem::path& output, const std::filesystem::path& complete) {
    if (platform::rename_no_replace(output, complete) == platform::OpenError::None) {
        platform::register_temporary_for_stop(complete);
    }
}

}  // namespace

std::optional<std::filesystem::path> deliver_numbered_output(
    JobFieldList& fields, const std::filesystem::path& workDir, long& number,
    std::string_view extension, const std::filesystem::path& complete, bool* writeFailed) {
    if (writeFailed != nullptr) *writeFailed = false;
    const auto failed_to_write = [&] {
        if (writeFailed != nullptr) *writeFailed = true;
        platform::debug_output(
            "Output not delivered: it could not be written to the disk completely\n");
        platform::delete_file(complete);
        return std::nullopt;
    };
    if (!platform::sync_file(complete)) return failed_to_write();
    // The job file is written whole under a temporary name and flushed; it appears under its
    // number only by a rename that never replaces, which claims the number as an exclusive create
    // does. So a job file under a final name is complete, also after a stop or a power cut.
    const auto jobTemporary = platform::make_temp_file(workDir, TEMPORARY_PREFIX);
    if (!jobTemporary) {
        platform::debug_output(
            "No file can be created in the work directory: output not delivered\n");
        platform::delete_file(complete);
        return std::nullopt;
    }
    const platform::StopDeferral deferral;
    for (; number <= SEQUENCE_LIMIT; ++number) {
        const std::filesystem::path jobPath = sequence_path(workDir, number, ".inf");
        if (name_taken(jobPath)) continue;
        const std::filesystem::path output = sequence_path(workDir, number, extension);
        if (!write_durably(*jobTemporary, job_file_text(fields, output))) {
            platform::delete_file(*jobTemporary);
            return failed_to_write();
        }
        const platform::OpenError moved = platform::rename_no_replace(complete, output);
        if (moved == platform::OpenError::Exists) continue;
        if (moved != platform::OpenError::None) break;
        const platform::OpenError claimed = platform::rename_no_replace(*jobTemporary, jobPath);
        if (claimed == platform::OpenError::None) {
            platform::sync_directory(workDir);
            return output;
        }
        // A job file must never announce an output that is not there, nor an output stand
        // under a number whose job file is another's.
        take_back(output, complete);
        if (claimed != platform::OpenError::Exists) break;
    }
    if (number > SEQUENCE_LIMIT) number = SEQUENCE_LIMIT;
    platform::debug_output("No free sequence number in the work directory: output not delivered\n");
    platform::delete_file(*jobTemporary);
    platform::delete_file(complete);
    return std::nullopt;
}

}  // namespace printconv
