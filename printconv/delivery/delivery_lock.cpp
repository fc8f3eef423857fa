#include "printconv/delivery/delivery_lock.h"

#include <thread>

#include "platform/file/lock_wait.h"
#include "printconv/job/job_ui.h"

namespace printconv {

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

    // The waiter sleeps until the holder closes the lock file (or the retry interval passes), so
    // a queue of jobs moves on the moment each one is done.
    platform::LockWaiter lockWaiter(path);
    // Written by the waiter, read here only after it has been joined.
    std::optional<platform::File> obtained;
    std::thread waiter([&] {
        platform::OpenResult attempt = lockWaiter.wait(retryInterval);
        if (attempt) obtained = std::move(attempt.file);
        dialog.close();
    });
    {
        // The dialog is gone, whether the user stopped the wait or the waiter closed it (or the
        // dialog failed): stop the waiter and wait for it before its result is read.
        struct StopAndJoin {
            platform::LockWaiter& lockWaiter;
            std::thread& waiter;
            ~StopAndJoin() {
                lockWaiter.cancel();
                waiter.join();
            }
        } stopAndJoin{lockWaiter, waiter};
        dialog.run();
    }
    return obtained;
}

}  // namespace printconv
