/*
 * Turns loosely written JSON values into checked C++ values, throwing JobError with the offending
 * key or context when a value does not fit. Numbers in every accepted form end up in
 * integer_value, which yields a signed 64-bit value; its callers then narrow that to their own
 * range. Colours, names and flags try their textual form first and fall back to it. No state is
 * kept between calls, so order does not matter.
 */
#include "json_values.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace spoolgen {

namespace {

std::string upper(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Returns -1 for a non-digit, so callers can test the sign before using the result.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// A JSON number must be an integer: 3.0 is a floating-point value to the parser and falls through
// to the final throw, as do booleans, null and containers.
std::int64_t integer_value(const json& value, const std::string& key) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            // Values above the signed 64-bit maximum would turn negative in the cast below, and
            // could then pass or fail a caller's range check wrongly.
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                throw JobError("\"" + key + "\": number out of range");
            }
            return static_cast<std::int64_t>(u);
        }
        return value.get<std::int64_t>();
    }
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        // The base is picked here rather than by strtoll, so "010" is decimal 10, not octal 8. A
        // bare "0x" is too short to count as hex and fails as decimal, stopping at the x.
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        const char* begin = text.c_str() + (hex ? 2 : 0);
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so a stale value would
        // reject good input.
        errno = 0;
        const long long v = std::strtoll(begin, &end, hex ? 16 : 10);
        // Accepts only text that did not overflow, had at least one digit and was consumed to its
        // end; "12pt" stops at the p and is refused.
        if (errno == 0 && end != begin && *end == '\0') return v;
    }
    throw JobError("\"" + key + "\": expected an integer, got " + value.dump());
}

std::uint32_t colour_value(const json& value, const std::string& key) {
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (text.size() == 7 && text[0] == '#' &&
            std::all_of(text.begin() + 1, text.end(), [](char c) { return hex_digit(c) >= 0; })) {
            const auto byte = [&](std::size_t at) {
                return static_cast<std::uint32_t>(hex_digit(text[at]) * 16 +
                                                  hex_digit(text[at + 1]));
            };
            // Red lands in the lowest byte: "#FF8000" gives 0xFF | 0x80 << 8 | 0 << 16 =
            // 0x000080FF.
            return byte(1) | byte(3) << 8 | byte(5) << 16;
        }
        // Malformed "#" text is reported as a colour here; other strings, such as "0x80FF", go on
        // to be read as integers.
        if (!text.empty() && text[0] == '#') {
            throw JobError("\"" + key + "\": a colour is \"#RRGGBB\", got \"" + text + "\"");
        }
    }
    const std::int64_t v = integer_value(value, key);
    if (v < 0 || v > 0xFFFFFFFF) throw JobError("\"" + key + "\": colour out of range");
    return static_cast<std::uint32_t>(v);
}

std::uint32_t get_colour(const json& object, const std::string& key, std::uint32_t fallback) {
    auto it = object.find(key);
    return it == object.end() ? fallback : colour_value(*it, key);
}

printconv::spool::Rect get_rect(const json& object, const std::string& key,
                                printconv::spool::Rect fallback) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!it->is_array() || it->size() != 4) {
        throw JobError("\"" + key + "\": expected [left, top, right, bottom]");
    }
    // The four elements are repacked under edge names so that get_int can range-check them and its
    // errors say "left" or "bottom". Those errors therefore do not carry the rectangle's own key.
    const json values{
        {"left", (*it)[0]}, {"top", (*it)[1]}, {"right", (*it)[2]}, {"bottom", (*it)[3]}};
    return {get_int<std::int32_t>(values, "left", 0), get_int<std::int32_t>(values, "top", 0),
            get_int<std::int32_t>(values, "right", 0), get_int<std::int32_t>(values, "bottom", 0)};
}

std::vector<std::uint8_t> hex_bytes(const json& value, const std::string& key) {
    if (!value.is_string()) throw JobError("\"" + key + "\": expected a string of hex digits");
    std::vector<std::uint8_t> out;
    // Holds the first digit of a pair until its partner arrives; -1 means none is pending. Blanks
    // leave it alone, so "4 A" still yields the byte 0x4A.
    int high = -1;
    for (char c : value.get<std::string>()) {
        if (c == ' ' || c == '\t' || c == '\n') continue;
        const int d = hex_digit(c);
        if (d < 0)
            throw JobError("\"" + key + "\": '" + std::string(1, c) + "' is not a hex digit");
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + d));
            high = -1;
        }
    }
    if (high >= 0) throw JobError("\"" + key + "\": odd number of hex digits");
    return out;
}

std::string get_string(const json& object, const std::string& key, const std::string& fallback) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!it->is_string()) throw JobError("\"" + key + "\": expected a string");
    return it->get<std::string>();
}

// The input is upper-cased but the table is not, so entries in names, and prefix too, must be
// upper case to match.
std::uint32_t code_value(const json& value, const std::string& key, const std::string& prefix,
                         std::span<const std::pair<const char*, std::uint32_t>> names) {
    if (value.is_string()) {
        std::string name = upper(value.get<std::string>());
        for (const auto& [known, code] : names) {
            const std::string full = known;
            if (name == full || prefix + name == full) return code;
        }
        // Names are tried first, so a table entry may itself start with a digit. Text that cannot
        // be a number gets the "unknown name" error instead of a complaint about integers.
        const bool numeric =
            !name.empty() && (std::isdigit(static_cast<unsigned char>(name[0])) || name[0] == '-');
        if (!numeric)
            throw JobError("\"" + key + "\": unknown name \"" + value.get<std::string>() + "\"");
    }
    const std::int64_t v = integer_value(value, key);
    if (v < 0 || v > 0xFFFFFFFF) throw JobError("\"" + key + "\": out of range");
    return static_cast<std::uint32_t>(v);
}

std::uint32_t flag_value(const json& value, const std::string& key,
                         std::span<const std::pair<const char*, std::uint32_t>> names) {
    // A lone name or number works without a list. The empty prefix means names must be given in
    // full, and an empty list yields 0.
    if (!value.is_array()) return code_value(value, key, "", names);
    std::uint32_t flags = 0;
    for (const auto& item : value)
        flags |= code_value(item, key, "", names);
    return flags;
}

// The known keys form one string separated by single spaces, compared whole and case-sensitively.
void check_keys(const json& object, std::string_view known, const std::string& what) {
    if (!object.is_object()) throw JobError(what + ": expected an object");
    for (const auto& [key, value] : object.items()) {
        bool found = false;
        for (std::size_t at = 0; at < known.size() && !found;) {
            // After the last word find returns npos, which min clamps to the length. With "a bc"
            // the words end at 1 and 4, and at then becomes 5, ending the loop.
            const std::size_t end = std::min(known.find(' ', at), known.size());
            found = known.substr(at, end - at) == key;
            at = end + 1;
        }
        if (!found) throw JobError(what + ": unknown key \"" + key + "\"");
    }
}

}  // namespace spoolgen
