/*
 * Picks the platform's data folder from the environment, a fixed system folder or the user's home,
 * in that order. platform_root_path makes the choice afresh on each call, which lets
 * registry_database notice a changed root; platform_root adds the creation of the folder.
 */
#include "platform/root/root.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/file/file.h"

namespace platform {
namespace {

std::filesystem::path home_directory() {
    // An empty HOME counts as unset. The password database is asked next, and the temporary
    // directory is the last resort, so the caller gets a path even for a user without an entry.
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    if (const passwd* entry = ::getpwuid(::getuid());
        entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return temp_directory();
}

}  // namespace

std::filesystem::path platform_root_path() {
    std::filesystem::path root;
    if (const char* env = std::getenv("BREVILO_ROOT"); env != nullptr && *env != '\0') {
        root = env;
    } else {
        std::error_code ec;
        // With the error_code overload, a folder that cannot be examined counts as absent instead
        // of throwing.
        if (std::filesystem::is_directory("/var/lib/brevilo", ec)) {
            root = "/var/lib/brevilo";
        } else {
            const char* xdg = std::getenv("XDG_DATA_HOME");
            // Relative XDG paths are invalid and are ignored, as the XDG rules ask.
            std::filesystem::path base = (xdg != nullptr && *xdg == '/')
                                             ? std::filesystem::path(xdg)
                                             : home_directory() / ".local" / "share";
            root = base / "brevilo";
        }
    }
    return root;
}

std::filesystem::path platform_root() {
    std::filesystem::path root = platform_root_path();
    // One stat when the folder is there already.
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) platform::create_directories(root);
    return root;
}

}  // namespace platform
