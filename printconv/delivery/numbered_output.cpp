#include "printconv/delivery/numbered_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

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

// The numbers whose job file name, or output name with the given extension, is taken in the
// work directory, from one reading of it: looked up name by name, a folder that the collector
// does not empty would cost every job two lookups for every number delivered before. Where the
// folder cannot be read, each name is looked up.
class TakenNumbers {
  public:
    TakenNumbers(const std::filesystem::path& workDir, std::string_view extension)
        : workDir_(workDir), extension_(extension) {
        std::error_code error;
        std::filesystem::directory_iterator entries(workDir, error);
        if (error) return;
        for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
            if (error) return;
            const std::string name = entries->path().filename().string();
            if (const std::optional<long> number = number_of(name)) taken_.push_back(*number);
        }
        std::sort(taken_.begin(), taken_.end());
        read_ = true;
    }

    bool taken(long number) const {
        if (!read_) {
            return name_taken(sequence_path(workDir_, number, ".inf")) ||
                   name_taken(sequence_path(workDir_, number, extension_));
        }
        return std::binary_search(taken_.begin(), taken_.end(), number);
    }

  private:
    // The number of a name that sequence_path makes for ".inf" or the extension.
    std::optional<long> number_of(std::string_view name) const {
        std::string_view digits;
        for (const std::string_view suffix : {std::string_view(".inf"), extension_}) {
            if (name.size() > 2 + suffix.size() && name.substr(0, 2) == "qx" &&
                name.substr(name.size() - suffix.size()) == suffix) {
                digits = name.substr(2, name.size() - 2 - suffix.size());
                break;
            }
        }
        if (digits.empty() || digits.size() > 9) return std::nullopt;
        long number = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            number = number * 10 + (c - '0');
        }
        // Only the name the number is written as: at least six digits, no other leading zeros.
        if (sequence_path({}, number, "").filename().string().substr(2) != digits) {
            return std::nullopt;
        }
        return number;
    }

    std::filesystem::path workDir_;
    std::string_view extension_;
    std::vector<long> taken_;  // sorted
    bool read_ = false;
};

// The job file's bytes under the temporary name, flushed; false on any write error.
bool write_whole(const std::filesystem::path& path, std::string_view text) {
    platform::OpenResult opened = platform::create_always_locked(path);
    return opened && opened.file.write_all(text) && opened.file.sync();
}

// Gives the output back its temporary name after its job file could not take the number.
void take_back(const std::filesystem::path& output, const std::filesystem::path& complete) {
    if (platform::rename_no_replace(output, complete) == platform::OpenError::None) {
        platform::register_temporary_for_stop(complete);
    }
}

void say_not_written(bool* writeFailed) {
    if (writeFailed != nullptr) *writeFailed = true;
    platform::debug_output(
        "Output not delivered: it could not be written to the disk completely\n");
}

// Moves a complete output onto the number's name and its written job file onto the number's job
// file name, neither replacing anything. On failure both are back under their temporary names.
platform::OpenError claim(const std::filesystem::path& workDir, long number,
                          std::string_view extension, const std::filesystem::path& complete,
                          const std::filesystem::path& jobTemporary,
                          std::filesystem::path& output) {
    output = sequence_path(workDir, number, extension);
    const platform::OpenError moved = platform::rename_no_replace(complete, output);
    if (moved != platform::OpenError::None) return moved;
    const platform::OpenError claimed =
        platform::rename_no_replace(jobTemporary, sequence_path(workDir, number, ".inf"));
    // A job file must never announce an output that is not there, nor an output stand under a
    // number whose job file is another's.
    if (claimed != platform::OpenError::None) {
        take_back(output, complete);
    } else {
        report_delivery();
    }
    return claimed;
}

}  // namespace

void report_delivery() {
    const char* report = std::getenv(DELIVERY_REPORT_VARIABLE);
    if (report == nullptr || *report == '\0') return;
    const int fd = ::open(report, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
}

std::optional<std::filesystem::path> deliver_numbered_output(
    JobFieldList& fields, const std::filesystem::path& workDir, long& number,
    std::string_view extension, const std::filesystem::path& complete, bool* writeFailed) {
    if (writeFailed != nullptr) *writeFailed = false;
    if (!platform::sync_file(complete)) {
        say_not_written(writeFailed);
        platform::delete_file(complete);
        return std::nullopt;
    }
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
    const TakenNumbers taken(workDir, extension);
    for (; number <= SEQUENCE_LIMIT; ++number) {
        if (taken.taken(number)) continue;
        const std::filesystem::path planned = sequence_path(workDir, number, extension);
        if (!write_whole(*jobTemporary, job_file_text(fields, planned))) {
            platform::delete_file(*jobTemporary);
            say_not_written(writeFailed);
            platform::delete_file(complete);
            return std::nullopt;
        }
        std::filesystem::path output;
        const platform::OpenError claimed =
            claim(workDir, number, extension, complete, *jobTemporary, output);
        if (claimed == platform::OpenError::None) {
            platform::sync_directory(workDir);
            return output;
        }
        if (claimed != platform::OpenError::Exists) break;
    }
    if (number > SEQUENCE_LIMIT) number = SEQUENCE_LIMIT;
    platform::debug_output("No free sequence number in the work directory: output not delivered\n");
    platform::delete_file(*jobTemporary);
    platform::delete_file(complete);
    return std::nullopt;
}

std::vector<std::optional<std::filesystem::path>> deliver_numbered_outputs(
    JobFieldList& fields, const std::filesystem::path& workDir, long& number,
    std::string_view extension, std::span<const std::filesystem::path> completes,
    bool* writeFailed) {
    if (writeFailed != nullptr) *writeFailed = false;
    std::vector<std::optional<std::filesystem::path>> outputs(completes.size());
    const platform::StopDeferral deferral;

    // First every output gets the next number whose names are free and its job file is written
    // for that number, all without a flush; then one flush puts outputs and job files on disk.
    struct Planned {
        long number;
        std::filesystem::path jobTemporary;
    };
    std::vector<Planned> plan;
    std::vector<std::filesystem::path> toSync(completes.begin(), completes.end());
    long next = number;
    const TakenNumbers taken(workDir, extension);
    for (std::size_t i = 0; i < completes.size(); ++i) {
        while (next <= SEQUENCE_LIMIT && taken.taken(next))
            ++next;
        if (next > SEQUENCE_LIMIT) break;
        // Written through the descriptor that made the name: nothing else knows the file yet.
        auto jobTemporary = platform::create_temp_file(workDir, TEMPORARY_PREFIX);
        if (!jobTemporary) break;
        const std::filesystem::path planned = sequence_path(workDir, next, extension);
        const bool written = jobTemporary->file.write_all(job_file_text(fields, planned));
        jobTemporary->file.close();
        if (!written) {
            platform::delete_file(jobTemporary->path);
            break;
        }
        plan.push_back({next, jobTemporary->path});
        toSync.push_back(jobTemporary->path);
        ++next;
    }
    if (!platform::sync_files(toSync)) {
        for (const Planned& p : plan)
            platform::delete_file(p.jobTemporary);
        for (const std::filesystem::path& complete : completes)
            platform::delete_file(complete);
        say_not_written(writeFailed);
        return outputs;
    }

    // Then, in order, each pair is moved onto its names. Should a name have been taken meanwhile
    // (by a writer that does not hold the delivery lock), that output and all after it go the
    // one-by-one way, so the numbers stay in page order.
    std::size_t done = 0;
    long search = number;
    for (; done < plan.size(); ++done) {
        std::filesystem::path output;
        if (claim(workDir, plan[done].number, extension, completes[done], plan[done].jobTemporary,
                  output) != platform::OpenError::None)
            break;
        outputs[done] = output;
        number = plan[done].number;
        search = number + 1;
    }
    for (std::size_t i = done; i < plan.size(); ++i)
        platform::delete_file(plan[i].jobTemporary);
    if (done > 0) platform::sync_directory(workDir);
    for (std::size_t i = done; i < completes.size(); ++i) {
        bool failed = false;
        long n = search;
        outputs[i] = deliver_numbered_output(fields, workDir, n, extension, completes[i], &failed);
        if (failed && writeFailed != nullptr) *writeFailed = true;
        if (outputs[i]) {
            number = n;
            search = n + 1;
        }
    }
    return outputs;
}

}  // namespace printconv
