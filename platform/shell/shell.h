#pragma once
// Shell folders, links and opening a document, on the XDG conventions of the Linux desktop.
//
// A shell link is a desktop entry of type Link: a ".desktop" file whose URL names the target as
// a file:// URL. The user's start-menu program folder is the applications folder of the XDG data
// home; the desktop is the XDG desktop folder.

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

enum class ShellFolder {
    Programs,  // ${XDG_DATA_HOME:-~/.local/share}/applications
    Desktop,   // XDG_DESKTOP_DIR of ${XDG_CONFIG_HOME:-~/.config}/user-dirs.dirs, else ~/Desktop
};

// The folder's path; nullopt when the user's home is unknown. The folder may not exist yet.
std::optional<std::filesystem::path> shell_folder(ShellFolder folder);

// ${XDG_DATA_HOME:-~/.local/share}; nullopt when neither that nor HOME is set.
std::optional<std::filesystem::path> xdg_data_home();

// The link file ends in ".desktop"; "X.lnk" of the system becomes "X.desktop".
inline constexpr const char* LINK_EXTENSION = ".desktop";

// Writes a link at linkPath to the file target (an absolute path). Its display name is the link
// file's name without the extension. False when the file cannot be written.
bool make_link(const std::filesystem::path& target, const std::filesystem::path& linkPath);

// The file:// URL of an absolute path, every byte outside the unreserved set and "/" escaped.
std::string file_url(const std::filesystem::path& path);

// Opens a document with the desktop's default action (xdg-open, found through PATH, started
// with an argument vector and not waited for). False when it could not be started.
bool open_with_default_action(const std::filesystem::path& document);

}  // namespace platform
