#pragma once
// The delivery lock: the open file "Sendepdf.inf" in the work directory. Holding it open
// (flock, shared for reading only) serialises the processes that deliver into the directory;
// the file is never written and stays in place when released.

#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/file/file.h"

namespace printconv {

class WaitDialog;

inline constexpr std::chrono::milliseconds LOCK_RETRY_INTERVAL{3000};

std::filesystem::path delivery_lock_path(const std::filesystem::path& workDir);

// Opens the lock file. While another process holds it, the wait dialog is shown and a waiter
// thread waits until it has the lock, meets another error, or the user stops the wait. The waiter
// tries again as soon as the lock file is closed anywhere, and at least every retryInterval.
// nullopt when no lock was obtained.
std::optional<platform::File> acquire_delivery_lock(
    const std::filesystem::path& workDir, WaitDialog& dialog,
    std::chrono::milliseconds retryInterval = LOCK_RETRY_INTERVAL);

}  // namespace printconv
