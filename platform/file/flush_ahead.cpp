#include "platform/file/flush_ahead.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace platform {

FlushAhead::~FlushAhead() {
    if (thread_.joinable()) thread_.join();
}

bool FlushAhead::start(const std::filesystem::path& path) {
    if (running_.load(std::memory_order_acquire)) return false;
    if (thread_.joinable()) thread_.join();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    running_.store(true, std::memory_order_release);
    try {
        thread_ = std::thread([this, fd] {
            ::fsync(fd);
            ::close(fd);
            running_.store(false, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        ::close(fd);
        running_.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

}  // namespace platform
