/*
 * Reads facts about the process and its platform from the profile, the effective user id and
 * /proc, keeping none of them between calls, and sets a heap limit.
 */
#include "platform/os/os.h"

#include <malloc.h>
#include <unistd.h>

#include <optional>
#include <system_error>

#include "platform/registry/registry.h"

namespace platform {

OsPlatform os_platform() {
    std::optional<std::string> configured = profile_string("System", "Platform");
    if (!configured) return OsPlatform::Nt;
    // The comparison is exact: "nt" in small letters gives Unknown, not Nt.
    if (*configured == "NT") return OsPlatform::Nt;
    if (*configured == "9x") return OsPlatform::Windows9x;
    return OsPlatform::Unknown;
}

// The effective user counts, so a set-user-ID root program passes too.
bool running_as_administrator() {
    return ::geteuid() == 0;
}

std::optional<std::filesystem::path> own_program_path() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path;
}

void keep_freed_memory() {
    // Up to 64 MiB of free memory at the heap's top stays with the process.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

}  // namespace platform
