#include "platform/debug/debug.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace platform {
namespace {

// The program name is process-wide by nature: every line of one process carries the same prefix.
struct DebugPrefix {
    std::mutex mutex;
    std::string name = "brevilo";
};

DebugPrefix& debug_prefix() {
    static DebugPrefix prefix;
    return prefix;
}

}  // namespace

void set_debug_program_name(std::string_view name) {
    DebugPrefix& prefix = debug_prefix();
    std::lock_guard lock(prefix.mutex);
    prefix.name.assign(name);
}

void debug_output(std::string_view message) {
    if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
    std::string line;
    {
        DebugPrefix& prefix = debug_prefix();
        std::lock_guard lock(prefix.mutex);
        line.reserve(prefix.name.size() + 2 + message.size() + 1);
        line = prefix.name;
    }
    line += ": ";
    line += message;
    line += '\n';
    // One write per line, so lines of several threads or processes do not interleave.
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace platform
