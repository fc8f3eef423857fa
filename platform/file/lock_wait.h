#pragma once
// Waiting for the exclusive lock of a file that another process holds (the share-mode stand-in of
// file.h), without polling: the wait sleeps until a process closes the file, and only then tries
// the lock again. A close is when a holder lets go; this system's processes drop their lock before
// they close a locked file, so the lock is free by the time the waiter hears of the close.
// A fallback interval still retries now and then, for the one case where the notice can come a
// moment before the lock is gone (a holder that dies: the kernel closes its files in that order).

#include <atomic>
#include <chrono>
#include <filesystem>

#include "platform/file/file.h"

namespace platform {

class LockWaiter {
  public:
    // Opens (creating when missing) the file for reading and writing and starts watching it. When
    // the file cannot be opened, wait() fails at once with that error; when it cannot be watched
    // (no inotify instance left), wait() retries every fallback interval as a plain poller.
    // watchCloses false gives the plain poller from the start (as when inotify is unavailable).
    explicit LockWaiter(std::filesystem::path path, bool watchCloses = true);
    ~LockWaiter();
    LockWaiter(const LockWaiter&) = delete;
    LockWaiter& operator=(const LockWaiter&) = delete;

    // Blocks until the exclusive lock is taken (the open, locked file is returned), cancel() is
    // called (error None, no file), or anything else fails (that error). Tries again whenever
    // the file is closed somewhere, and at least every `fallback`.
    OpenResult wait(std::chrono::milliseconds fallback);

    // Ends a wait() in progress, or the next one, from any thread.
    void cancel();

  private:
    bool open_and_watch();

    std::filesystem::path path_;
    File file_;
    int notify_ = -1;  // inotify descriptor, -1 when none could be had
    int watch_ = -1;   // -1: not watching, the fallback interval alone retries
    int wake_ = -1;    // eventfd written by cancel()
    int openError_ = 0;
    std::atomic<bool> cancelled_{false};
};

}  // namespace platform
