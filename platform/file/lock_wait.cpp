#include "platform/file/lock_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace platform {
namespace {

// Closes wake the waiter; a change of the link count or a rename says that the name may now stand
// for another file.
constexpr std::uint32_t WATCHED =
    IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// After a close notice the lock is normally free at once; these short retries cover a holder whose
// lock goes a moment after the notice.
constexpr std::chrono::milliseconds SETTLE[] = {
    std::chrono::milliseconds(1), std::chrono::milliseconds(4), std::chrono::milliseconds(16)};

// How soon a cancel is seen when there is no eventfd to wake the waiter.
constexpr std::chrono::milliseconds CANCEL_CHECK(100);

enum class Attempt { Locked, Held, Failed };

Attempt try_lock(int fd, int& error) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Attempt::Locked;
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return Attempt::Held;
        error = errno;
        return Attempt::Failed;
    }
}

OpenError open_error(int err) {
    return err == ENOENT || err == ENOTDIR ? OpenError::NotFound : OpenError::Other;
}

// Reads every pending notice.
void drain(int notify) {
    alignas(inotify_event) std::array<char, 4096> buffer;
    while (::read(notify, buffer.data(), buffer.size()) > 0) {
    }
}

// Whether the open file is still the one under the name (it may have been deleted or replaced
// since it was opened: a lock on it would then serialise nothing).
bool still_named(int fd, const std::filesystem::path& path) {
    struct stat open {
    }, named{};
    if (::fstat(fd, &open) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

LockWaiter::LockWaiter(std::filesystem::path path, bool watchCloses) : path_(std::move(path)) {
    // Without inotify (a per-user limit on instances) the waiter falls back to retrying every
    // fallback interval; without an eventfd, cancelling is seen within CANCEL_CHECK.
    if (watchCloses) notify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    open_and_watch();
}

LockWaiter::~LockWaiter() {
    if (notify_ >= 0) ::close(notify_);
    if (wake_ >= 0) ::close(wake_);
}

bool LockWaiter::open_and_watch() {
    if (watch_ >= 0) {
        ::inotify_rm_watch(notify_, watch_);
        watch_ = -1;
    }
    file_.close();
    int fd;
    do {
        fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        openError_ = errno;
        return false;
    }
    file_ = File(fd);
    // The watch is set before the first attempt, so a close between the two is not missed.
    if (notify_ >= 0) watch_ = ::inotify_add_watch(notify_, path_.c_str(), WATCHED);
    return true;
}

OpenResult LockWaiter::wait(std::chrono::milliseconds fallback) {
    OpenResult result;
    if (!file_.is_open() && !open_and_watch()) {
        result.error = open_error(openError_);
        return result;
    }
    std::size_t settle = std::size(SETTLE);  // no close notice yet
    for (;;) {
        if (cancelled_) return result;  // no file, no error
        int error = 0;
        switch (try_lock(file_.fd(), error)) {
            case Attempt::Locked:
                if (!still_named(file_.fd(), path_)) {
                    // A lock on a file that lost its name: try the one under the name now.
                    ::flock(file_.fd(), LOCK_UN);
                    if (!open_and_watch()) {
                        result.error = open_error(openError_);
                        return result;
                    }
                    continue;
                }
                file_.mark_locked();
                result.file = std::move(file_);
                return result;
            case Attempt::Failed:
                result.error = open_error(error);
                return result;
            case Attempt::Held:
                break;
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (wake_ >= 0) fds[count++] = {wake_, POLLIN, 0};
        const bool watching = watch_ >= 0;
        if (watching) fds[count++] = {notify_, POLLIN, 0};
        auto timeout = watching && settle < std::size(SETTLE) ? SETTLE[settle++] : fallback;
        if (wake_ < 0) timeout = std::min(timeout, CANCEL_CHECK);
        int ready = ::poll(fds, count,
                           static_cast<int>(std::min<std::chrono::milliseconds::rep>(
                               timeout.count(), 24 * 3600 * 1000)));
        if (ready < 0 && errno != EINTR) {
            result.error = OpenError::Other;
            return result;
        }
        if (watching && (fds[count - 1].revents & POLLIN)) {
            settle = 0;
            drain(notify_);
        }
        if (!still_named(file_.fd(), path_) && !open_and_watch()) {
            result.error = open_error(openError_);
            return result;
        }
    }
}

void LockWaiter::cancel() {
    cancelled_ = true;
    if (wake_ < 0) return;
    const std::uint64_t one = 1;
    // A full counter already wakes the waiter; nothing else can go wrong here.
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
}

}  // namespace platform
