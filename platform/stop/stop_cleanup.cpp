#include "platform/stop/stop_cleanup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "platform/debug/debug.h"

namespace platform {
namespace {

constexpr int STOP_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

struct StopRegistry {
    std::recursive_mutex mutex;
    std::multiset<std::string> temporaries;
    std::multiset<std::string> outputs;
};

StopRegistry& registry() {
    // Never destroyed: the watcher may still use it while static objects are torn down.
    static StopRegistry* instance = new StopRegistry;
    return *instance;
}

// Written by the signal handler, read by the watcher.
int g_stopPipe[2] = {-1, -1};

extern "C" void on_stop_signal(int signal) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // Nothing else is safe in a handler; a full pipe means a stop is already on its way.
    [[maybe_unused]] const ssize_t written = ::write(g_stopPipe[1], &byte, 1);
    errno = savedErrno;
}

[[noreturn]] void stop_now(int signal, int exitStatus) {
    StopRegistry& r = registry();
    // Held until the process ends: nothing registers or commits behind the cleanup's back.
    r.mutex.lock();
    char line[64];
    std::snprintf(line, sizeof line, "Stopped by signal %d: job cancelled", signal);
    debug_output(line);
    for (const auto* set : {&r.outputs, &r.temporaries}) {
        for (const std::string& path : *set)
            ::unlink(path.c_str());
    }
    ::_exit(exitStatus);
}

void watch_for_stop(int exitStatus) {
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::read(g_stopPipe[0], &byte, 1);
        if (n == 1) stop_now(byte, exitStatus);
        if (n < 0 && errno == EINTR) continue;
        return;  // the pipe is gone: nothing more to watch
    }
}

void erase_one(std::multiset<std::string>& set, const std::string& path) {
    const auto found = set.find(path);
    if (found != set.end()) set.erase(found);
}

}  // namespace

void install_stop_cleanup(int exitStatus) {
    if (g_stopPipe[0] >= 0) return;
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // The watcher blocks on reading; only the handler's end must never block.
    ::fcntl(g_stopPipe[0], F_SETFL, ::fcntl(g_stopPipe[0], F_GETFL) & ~O_NONBLOCK);
    std::thread(watch_for_stop, exitStatus).detach();
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls of the job go on; the watcher ends the process.
    action.sa_flags = SA_RESTART;
    for (int signal : STOP_SIGNALS)
        ::sigaction(signal, &action, nullptr);
}

StopDeferral::StopDeferral() : lock_(registry().mutex) {}
StopDeferral::~StopDeferral() = default;

RemoveOnStop::RemoveOnStop(const std::filesystem::path& path) : path_(path), active_(true) {
    StopRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    r.outputs.insert(path_.string());
}

RemoveOnStop::RemoveOnStop(RemoveOnStop&& other) noexcept
    : path_(std::move(other.path_)), active_(std::exchange(other.active_, false)) {}

RemoveOnStop& RemoveOnStop::operator=(RemoveOnStop&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        active_ = std::exchange(other.active_, false);
    }
    return *this;
}

RemoveOnStop::~RemoveOnStop() {
    release();
}

void RemoveOnStop::release() {
    if (!active_) return;
    active_ = false;
    StopRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    erase_one(r.outputs, path_.string());
}

void register_temporary_for_stop(const std::filesystem::path& path) {
    StopRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    r.temporaries.insert(path.string());
}

void forget_temporary_for_stop(const std::filesystem::path& path) {
    StopRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    erase_one(r.temporaries, path.string());
}

std::size_t files_removed_on_stop() {
    StopRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    std::set<std::string> all(r.temporaries.begin(), r.temporaries.end());
    all.insert(r.outputs.begin(), r.outputs.end());
    return all.size();
}

}  // namespace platform
