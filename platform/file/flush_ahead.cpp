/*
 * Runs one background flush at a time: start() sets running_, and the thread clears it after its
 * last file. The check and the set are separate steps, so calls to start() must not overlap.
 */
#include "platform/file/flush_ahead.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace platform {

FlushAhead::~FlushAhead() {
    if (thread_.joinable()) thread_.join();
}

bool FlushAhead::start(const std::filesystem::path& path) {
    return start(std::vector<std::filesystem::path>{path});
}

bool FlushAhead::start(std::vector<std::filesystem::path> files) {
    if (files.empty() || running_.load(std::memory_order_acquire)) return false;
    // The earlier thread has finished its work but stays joinable, and assigning over a joinable
    // std::thread terminates the process.
    if (thread_.joinable()) thread_.join();
    // Set before the thread exists; set afterwards, it could overwrite a quick thread's false and
    // block every later start.
    running_.store(true, std::memory_order_release);
    try {
        thread_ = std::thread([this, files = std::move(files)] {
            // The writing of each is started, then the last is flushed: the journal commits
            // the others with it.
            for (std::size_t i = 0; i < files.size(); ++i) {
                const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) continue;
                if (i + 1 < files.size()) {
                    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
                } else {
                    ::fsync(fd);
                }
                ::close(fd);
            }
            running_.store(false, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        running_.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

}  // namespace platform
