#include "printconv/delivery/delivery_lock.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "printconv/job/job_ui.h"

namespace printconv {

namespace {

// Set when the wait dialog goes away (the user stopped the wait, or the waiter closed it).
class StopEvent {
  public:
    void set() {
        {
            std::lock_guard lock(mutex_);
            set_ = true;
        }
        changed_.notify_all();
    }
    // True when set within the timeout.
    bool wait_for(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return set_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

}  // namespace

std::filesystem::path delivery_lock_path(const std::filesystem::path& workDir) {
    return workDir / "Sendepdf.inf";
}

std::optional<platform::File> acquire_delivery_lock(const std::filesystem::path& workDir,
                                                    WaitDialog& dialog,
                                                    std::chrono::milliseconds retryInterval) {
    const auto path = delivery_lock_path(workDir);
    auto first = platform::open_or_create_locked(path);
    if (first) return std::move(first.file);
    if (first.error != platform::OpenError::SharingViolation) return std::nullopt;

    StopEvent stop;
    // Written by the waiter, read here only after it has been joined.
    std::optional<platform::File> obtained;
    std::thread waiter([&] {
        for (;;) {
            auto attempt = platform::open_or_create_locked(path);
            if (attempt) {
                obtained = std::move(attempt.file);
                break;
            }
            if (attempt.error != platform::OpenError::SharingViolation) break;
            if (stop.wait_for(retryInterval)) break;
        }
        dialog.close();
    });
    {
        // The dialog is gone, whether the user stopped the wait or the waiter closed it (or the
        // dialog failed): stop the waiter and wait for it before its result is read.
        struct StopAndJoin {
            StopEvent& stop;
            std::thread& waiter;
            ~StopAndJoin() {
                stop.set();
                waiter.join();
            }
        } stopAndJoin{stop, waiter};
        dialog.run();
    }
    return obtained;
}

}  // namespace printconv
