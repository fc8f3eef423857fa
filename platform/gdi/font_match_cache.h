#pragma once
// What fontconfig answered for a font request, kept between runs in a small file of the user's
// cache folder ("${XDG_CACHE_HOME:-~/.cache}/brevilo/font-matches").
//
// Loading fontconfig's configuration costs far more than a one-page job: it parses every file of
// the configuration on each start. The answers change only when the configuration, the font
// folders or the environment that fontconfig reads change, so the file keeps, beside the
// answers, a stamp of each (modification time, size and file number of every configuration file
// and folder and every font folder, present or absent, and the values of the environment
// variables fontconfig and its user files depend on). The answers are used only while every
// stamp still holds; an installed or removed font changes its folder's stamp, as it does for
// fontconfig's own caches. The file is outside input: one that is damaged, truncated or too
// large is ignored and written anew.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace platform {

// The state of one file or folder: absent, or its file number, size and modification time.
struct PathStamp {
    std::string path;
    bool present = false;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;

    bool operator==(const PathStamp&) const = default;
};

PathStamp stamp_of(const std::string& path);

// A font request as fontconfig is asked it: family, OpenType weight, italic.
struct FontRequestKey {
    std::string family;
    int weight = 0;
    bool italic = false;

    auto operator<=>(const FontRequestKey&) const = default;
};

// fontconfig's choice; an empty file means no font matched.
struct FontChoice {
    std::string file;
    int index = 0;
    std::string family;

    bool operator==(const FontChoice&) const = default;
};

// The whole file.
struct FontMatches {
    std::string fontconfigVersion;
    // Each environment variable of the fixed list, unset ones as nullopt, in the list's order.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    std::vector<PathStamp> stamps;
    std::map<FontRequestKey, FontChoice> choices;
    // Whether a face of exactly this family name is installed as TrueType; nullopt when no face
    // has the name.
    std::map<std::string, std::optional<bool>> trueTypeFaces;

    bool operator==(const FontMatches&) const = default;
};

// Limits of the file: larger or fuller files are refused as damaged.
inline constexpr std::size_t FONT_MATCHES_MAX_BYTES = 1 << 20;
inline constexpr std::size_t FONT_MATCHES_MAX_STAMPS = 4096;
inline constexpr std::size_t FONT_MATCHES_MAX_ANSWERS = 1024;

std::string format_font_matches(const FontMatches& matches);
// nullopt for anything that is not a complete file of this format within the limits.
std::optional<FontMatches> parse_font_matches(std::string_view text);

// The environment variables that change what fontconfig answers (its own, the language it
// matches for, and where the user's configuration and fonts are), as they are now.
std::vector<std::pair<std::string, std::optional<std::string>>> font_environment();

// Whether the stamps and the environment of `matches` still hold now.
bool font_matches_current(const FontMatches& matches, std::string_view fontconfigVersion);

// The file's place; nullopt without a home or cache folder.
std::optional<std::filesystem::path> font_matches_file();

// Reads the file; nullopt when it is missing, damaged or out of date.
std::optional<FontMatches> load_font_matches(const std::filesystem::path& file,
                                             std::string_view fontconfigVersion);
// Writes the file whole under a temporary name and renames it into place, so that readers see
// the old file or the new one. Failures are ignored: the file only saves time.
void save_font_matches(const std::filesystem::path& file, const FontMatches& matches);

}  // namespace platform
