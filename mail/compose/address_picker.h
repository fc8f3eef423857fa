#pragma once
// The exchange with the outside address picker "QXDMSH.exe" behind the compose dialog's
// "&An..." button.
//
// A request file "AN XXXXXX.tmp" in the program directory holds separator + "aa" + recipient +
// separator. The picker is started with the program path and the file's path as its two
// arguments (an argument vector: no shell, no quoting, blanks in the folder are harmless),
// waited for without a time limit, and its reply read back from the same file: job field texts,
// each enclosed in a pair of separators. The file is deleted afterwards.
//
// Where its first window is to appear comes in the environment variable BREVILO_PICKER_GEOMETRY
// as an X geometry "WIDTHxHEIGHT+X+Y" (for example "520x340+700+370" on a 1920 x 1080
// desktop): the compose dialog's size, centred on the desktop. The command line stays the
// program and the file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mail::compose {

inline constexpr const char* PICKER_PROGRAM = "QXDMSH.exe";
inline constexpr const char* PICKER_FILE_PREFIX = "AN ";
inline constexpr const char* PICKER_GEOMETRY_VARIABLE = "BREVILO_PICKER_GEOMETRY";

// The picker's start-up window, in desktop pixels: top-left corner and size.
struct PickerWindow {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// "WIDTHxHEIGHT+X+Y"; a corner left of or above the desktop's origin is put at 0.
std::string picker_geometry(const PickerWindow& window);

// separator + "aa" + recipient + separator (bytes of the system code page, no NUL).
std::string build_picker_request(std::string_view separator, std::string_view recipient);

// Writes the request into a new file in programDirectory, runs the picker on it and returns the
// file's content up to its first NUL. nullopt, without starting anything, when there is no
// program directory or no file can be made there. A picker that cannot be started leaves the
// request as the reply. With a window, the picker is told where to show itself.
std::optional<std::string> run_address_picker(
    const std::optional<std::filesystem::path>& programDirectory, std::string_view request,
    const std::optional<PickerWindow>& window = std::nullopt);

// The recipient a reply names: the value of the last "aa" field text in it, or nullopt when
// there is none. Only the separator's first two characters delimit the field texts; an
// opening separator without a closing one gives nothing.
std::optional<std::string> picker_reply_recipient(std::string_view reply,
                                                  std::string_view separator);

}  // namespace mail::compose
