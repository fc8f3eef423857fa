/*
 * Keeps fontconfig's answers in a line-based text file and decides at load time whether they may
 * still be used. The formatter writes one record per line, its fields percent-escaped, and the
 * parser takes that layout alone, giving up at the first line it cannot read. Loading parses the
 * file, then compares the version, the environment and a fresh stat of the stamped paths with what
 * was stored; one difference drops the whole file. Saving goes through a temporary file beside the
 * target. No state is held between calls.
 */
#include "platform/gdi/font_match_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <system_error>

namespace platform {

namespace {

// parse_font_matches compares the first line with this text exactly, so a change of the layout
// needs a change here for files in the former layout to be refused.
constexpr std::string_view HEADER = "brevilo-font-matches 1";
// No other text escapes to this: '%' itself becomes %25, so the text "%-" is written as "%25-".
constexpr std::string_view EMPTY_FIELD = "%-";

// What fontconfig reads from the environment, directly or through the user's files.
constexpr const char* ENVIRONMENT[] = {"FONTCONFIG_FILE",
                                       "FONTCONFIG_PATH",
                                       "FONTCONFIG_SYSROOT",
                                       "FC_LANG",
                                       "LC_ALL",
                                       "LC_CTYPE",
                                       "LANG",
                                       "HOME",
                                       "XDG_CONFIG_HOME",
                                       "XDG_DATA_HOME",
                                       "XDG_CACHE_HOME"};

// Fields are separated by blanks: blanks, controls and '%' are written as %XX, an empty text as
// "%-".
std::string escape(std::string_view text) {
    if (text.empty()) return std::string(EMPTY_FIELD);
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the <= 0x20
        // test. As unsigned it is copied unchanged, while a newline becomes %0A and so cannot end
        // the record's line.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '%') {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

// Takes upper-case digits only, the form escape writes; -1 makes unescape refuse the field.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescape(std::string_view field) {
    if (field == EMPTY_FIELD) return std::string();
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        // The second digit sits at i + 2, which must be below the size: in "%4" it equals the
        // size, 2, and the field is refused before anything past its end is read.
        if (i + 2 >= field.size()) return std::nullopt;
        const int high = hex_digit(field[i + 1]);
        const int low = hex_digit(field[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, a slash. The two digits are then skipped here and the '%'
        // by the loop's own step.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Takes the whole field or nothing: "12x" stops short of the end and is refused, as is a value too
// large for Number. from_chars skips no blanks, takes no plus sign, and takes a minus for signed
// types only.
template <typename Number>
std::optional<Number> number(std::string_view field) {
    Number value{};
    const char* end = field.data() + field.size();
    auto [stop, error] = std::from_chars(field.data(), end, value);
    if (error != std::errc() || stop != end || field.empty()) return std::nullopt;
    return value;
}

// The views point into the caller's text and are good only while it lives. Adjacent blanks are not
// merged, so they give an empty field and a wrong count. An empty line gives one empty field,
// which is why parse_line can read f[0] unchecked.
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    // With < instead of <=, a line that ends in a blank would lose its last, empty field.
    while (start <= line.size()) {
        const std::size_t blank = line.find(' ', start);
        const std::size_t stop = blank == std::string_view::npos ? line.size() : blank;
        fields.push_back(line.substr(start, stop - start));
        if (blank == std::string_view::npos) break;
        start = blank + 1;
    }
    return fields;
}

// Adds one record to m, chosen by its kind and field count. False makes parse_font_matches refuse
// the whole file, so it does not matter that m may be partly filled by then. No branch looks at
// what another stored, so records may come in any order.
bool parse_line(const std::vector<std::string_view>& f, FontMatches& m) {
    const std::string_view kind = f[0];
    if (kind == "fontconfig" && f.size() == 2) {
        auto version = unescape(f[1]);
        if (!version) return false;
        m.fontconfigVersion = *version;
        return true;
    }
    // Two fields stand for an unset variable and three for a set one, which keeps a variable set
    // to an empty text apart from one that is not set.
    if (kind == "env" && (f.size() == 2 || f.size() == 3)) {
        auto name = unescape(f[1]);
        std::optional<std::string> value;
        if (f.size() == 3) {
            value = unescape(f[2]);
            if (!value) return false;
        }
        // Only the count is bounded here; names and their order are checked when
        // font_matches_current compares the list with font_environment.
        if (!name || m.environment.size() >= std::size(ENVIRONMENT)) return false;
        m.environment.emplace_back(*name, value);
        return true;
    }
    if (kind == "stamp" && (f.size() == 3 || f.size() == 5)) {
        if (m.stamps.size() >= FONT_MATCHES_MAX_STAMPS) return false;
        auto path = unescape(f[1]);
        if (!path) return false;
        PathStamp stamp;
        stamp.path = *path;
        // An absent path is worth a stamp too: the answers go stale as soon as something appears
        // there.
        if (f.size() == 3) {
            if (f[2] != "absent") return false;
        } else {
            auto inode = number<std::uint64_t>(f[2]);
            auto size = number<std::uint64_t>(f[3]);
            auto mtime = number<std::int64_t>(f[4]);
            if (!inode || !size || !mtime) return false;
            stamp.present = true;
            stamp.inode = *inode;
            stamp.size = *size;
            stamp.mtimeNs = *mtime;
        }
        m.stamps.push_back(std::move(stamp));
        return true;
    }
    if (kind == "choice" && f.size() == 7) {
        if (m.choices.size() >= FONT_MATCHES_MAX_ANSWERS) return false;
        auto family = unescape(f[1]);
        auto weight = number<int>(f[2]);
        auto file = unescape(f[4]);
        auto index = number<int>(f[5]);
        auto found = unescape(f[6]);
        if (!family || !weight || *weight < 1 || *weight > 1000 || (f[3] != "0" && f[3] != "1") ||
            !file || !index || *index < 0 || *index > 0xFFFF || !found) {
            return false;
        }
        FontRequestKey key{*family, *weight, f[3] == "1"};
        // emplace gives false for a key already present, so a request answered twice refuses the
        // file instead of letting one answer win.
        return m.choices.emplace(std::move(key), FontChoice{*file, *index, *found}).second;
    }
    if (kind == "truetype" && f.size() == 3) {
        if (m.trueTypeFaces.size() >= FONT_MATCHES_MAX_ANSWERS) return false;
        auto family = unescape(f[1]);
        std::optional<bool> answer;
        if (f[2] == "yes") {
            answer = true;
        } else if (f[2] == "no") {
            answer = false;
        } else if (f[2] != "none") {
            return false;
        }
        // The test of family comes first, so that it is not dereferenced when unescape failed.
        return family && m.trueTypeFaces.emplace(*family, answer).second;
    }
    return false;
}

std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

// Any failure of stat, not just a missing file, gives an absent stamp with zero fields. stat
// follows symbolic links, so the stamp describes the link's target.
PathStamp stamp_of(const std::string& path) {
    PathStamp stamp;
    stamp.path = path;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return stamp;
    stamp.present = true;
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    // The seconds are widened before they are multiplied, so the product is worked out in 64 bits:
    // 5 s and 7 ns give 5000000007.
    stamp.mtimeNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                    static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    return stamp;
}

std::string format_font_matches(const FontMatches& m) {
    std::string out;
    // The views may point at temporaries made by escape and to_string. Those live until the end of
    // the calling statement, and the fields are copied into out before that; keeping the views
    // longer would leave them dangling.
    auto line = [&out](std::initializer_list<std::string_view> fields) {
        bool first = true;
        for (std::string_view field : fields) {
            if (!first) out += ' ';
            out += field;
            first = false;
        }
        out += '\n';
    };
    line({HEADER});
    line({"fontconfig", escape(m.fontconfigVersion)});
    for (const auto& [name, value] : m.environment) {
        if (value) {
            line({"env", escape(name), escape(*value)});
        } else {
            line({"env", escape(name)});
        }
    }
    for (const PathStamp& s : m.stamps) {
        if (s.present) {
            line({"stamp", escape(s.path), std::to_string(s.inode), std::to_string(s.size),
                  std::to_string(s.mtimeNs)});
        } else {
            line({"stamp", escape(s.path), "absent"});
        }
    }
    for (const auto& [key, choice] : m.choices) {
        line({"choice", escape(key.family), std::to_string(key.weight), key.italic ? "1" : "0",
              escape(choice.file), std::to_string(choice.index), escape(choice.family)});
    }
    for (const auto& [family, answer] : m.trueTypeFaces) {
        line({"truetype", escape(family), answer ? (*answer ? "yes" : "no") : "none"});
    }
    line({"end"});
    return out;
}

std::optional<FontMatches> parse_font_matches(std::string_view text) {
    if (text.size() > FONT_MATCHES_MAX_BYTES) return std::nullopt;
    FontMatches m;
    bool first = true;
    bool ended = false;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        // Every line ends with a newline: a file cut short is refused.
        if (newline == std::string_view::npos || ended) return std::nullopt;
        const std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline + 1);
        if (first) {
            if (line != HEADER) return std::nullopt;
            first = false;
        } else if (line == "end") {
            ended = true;
        } else if (!parse_line(split_fields(line), m)) {
            return std::nullopt;
        }
    }
    // Refuses an empty text and one cut exactly after a newline, which the test in the loop lets
    // through.
    if (!ended) return std::nullopt;
    return m;
}

std::vector<std::pair<std::string, std::optional<std::string>>> font_environment() {
    std::vector<std::pair<std::string, std::optional<std::string>>> values;
    for (const char* name : ENVIRONMENT)
        values.emplace_back(name, environment_value(name));
    return values;
}

bool font_matches_current(const FontMatches& m, std::string_view fontconfigVersion) {
    // Without stamps nothing would show a change of the configuration, so such a file counts as
    // out of date.
    if (m.fontconfigVersion != fontconfigVersion || m.stamps.empty()) return false;
    if (m.environment != font_environment()) return false;
    for (const PathStamp& s : m.stamps) {
        if (stamp_of(s.path) != s) return false;
    }
    return true;
}

std::optional<std::filesystem::path> font_matches_file() {
    // Relative XDG paths are invalid and are ignored, as the XDG rules ask.
    const auto cache = environment_value("XDG_CACHE_HOME");
    if (cache && !cache->empty() && cache->front() == '/') {
        return std::filesystem::path(*cache) / "brevilo" / "font-matches";
    }
    const auto home = environment_value("HOME");
    if (home && !home->empty() && home->front() == '/') {
        return std::filesystem::path(*home) / ".cache" / "brevilo" / "font-matches";
    }
    return std::nullopt;
}

std::optional<FontMatches> load_font_matches(const std::filesystem::path& file,
                                             std::string_view fontconfigVersion) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > FONT_MATCHES_MAX_BYTES) return std::nullopt;
    // One byte more than the size told: a file that grew meanwhile is read whole or refused.
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Reading fewer bytes than asked is the normal case and sets the stream's fail bit, so gcount,
    // not the stream's state, tells what was read.
    text.resize(static_cast<std::size_t>(in.gcount()));
    auto matches = parse_font_matches(text);
    if (!matches || !font_matches_current(*matches, fontconfigVersion)) return std::nullopt;
    return matches;
}

void save_font_matches(const std::filesystem::path& file, const FontMatches& matches) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return;
    // The process number keeps two processes that save at once out of each other's temporary file;
    // the shared folder lets the rename replace the target in one step.
    const std::filesystem::path temporary =
        file.string() + "." + std::to_string(::getpid()) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return;
        const std::string text = format_font_matches(matches);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing flushes the buffer, so a full disk shows in the test below, before the rename
        // could put a short file in place.
        out.close();
        if (!out) {
            std::filesystem::remove(temporary, error);
            return;
        }
    }
    std::filesystem::rename(temporary, file, error);
    if (error) std::filesystem::remove(temporary, error);
}

}  // namespace platform
