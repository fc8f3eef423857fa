/*
 * Maps the shell's notions of folders, links and opening a document onto environment variables,
 * small text files and a spawned program. Folder lookups go from environment variables to fixed
 * defaults under HOME and end in nullopt when HOME is needed but not set. make_link combines the
 * two encoders, entry_value for the display name and file_url for the target, into one desktop
 * entry. No state is kept between calls.
 */
#include "platform/shell/shell.h"

#include <fcntl.h>
#include <spawn.h>

#include <cstdlib>
#include <fstream>

#include "platform/file/file.h"

extern char** environ;

namespace platform {
namespace {

// An empty variable is treated as unset, so the fallbacks of the callers apply to it too.
std::optional<std::filesystem::path> env_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> config_home() {
    if (auto configured = env_path("XDG_CONFIG_HOME")) return configured;
    if (auto home = env_path("HOME")) return *home / ".config";
    return std::nullopt;
}

// XDG_DESKTOP_DIR from user-dirs.dirs: a line XDG_DESKTOP_DIR="$HOME/Folder" or "/abs/path".
std::optional<std::filesystem::path> configured_desktop(const std::filesystem::path& home) {
    auto config = config_home();
    if (!config) return std::nullopt;
    std::ifstream in(*config / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DESKTOP_DIR=\"";
    // A missing file ends the loop at once and gives nullopt, which makes shell_folder fall back
    // to Desktop under HOME.
    while (std::getline(in, line)) {
        // The size test rejects a line that stops right after the opening quote, which would
        // otherwise pass as its own closing quote. The key has 17 characters, so
        // XDG_DESKTOP_DIR="$HOME/Desk" with its 28 yields the 10 characters $HOME/Desk, and
        // substr(6) leaves Desk.
        if (!line.starts_with(key) || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.starts_with("$HOME/")) return home / value.substr(6);
        if (value == "$HOME") return std::nullopt;  // the home itself is no desktop folder
        if (value.starts_with("/")) return std::filesystem::path(value);
    }
    return std::nullopt;
}

// A desktop entry value may not hold a line break; the name is the only free text we write.
std::string entry_value(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\') {
            // Doubling the backslash keeps a name that really contains a backslash and an n
            // distinct from an escaped line break.
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::optional<std::filesystem::path> xdg_data_home() {
    if (auto configured = env_path("XDG_DATA_HOME")) return configured;
    if (auto home = env_path("HOME")) return *home / ".local" / "share";
    return std::nullopt;
}

std::optional<std::filesystem::path> shell_folder(ShellFolder folder) {
    switch (folder) {
        case ShellFolder::Programs: {
            auto data = xdg_data_home();
            if (!data) return std::nullopt;
            return *data / "applications";
        }
        case ShellFolder::Desktop: {
            // HOME is required even when user-dirs.dirs names an absolute folder.
            auto home = env_path("HOME");
            if (!home) return std::nullopt;
            if (auto configured = configured_desktop(*home)) return configured;
            return *home / "Desktop";
        }
    }
    return std::nullopt;
}

std::string file_url(const std::filesystem::path& path) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string url = "file://";
    // The byte must be unsigned: a negative char shifted right would index before HEX. A space
    // (0x20) becomes %20, and the byte 0xC3 becomes %C3.
    for (unsigned char c : path.string()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += HEX[c >> 4];
            url += HEX[c & 15];
        }
    }
    return url;
}

bool make_link(const std::filesystem::path& target, const std::filesystem::path& linkPath) {
    std::string text = "[Desktop Entry]\n";
    text += "Version=1.0\n";
    text += "Type=Link\n";
    text += "Name=" + entry_value(linkPath.stem().string()) + "\n";
    text += "URL=" + file_url(target) + "\n";
    // The link replaces one of the same name, as saving a shell link does.
    int fd = ::open(linkPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    File file(fd);
    return file.write_all(text);
}

bool open_with_default_action(const std::filesystem::path& document) {
    std::string program = "xdg-open";
    std::string argument = document.string();
    // The document is one argument and no shell parses it, so spaces and quotes in its path need
    // no escaping.
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    return ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) == 0;
}

}  // namespace platform
