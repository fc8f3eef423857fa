#pragma once
// Reading the values of a job description: integers in range for their field, colours,
// rectangles, hex bytes and named flags. Every fault is a JobError naming the key.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "printconv/spool/spool_header.h"

namespace spoolgen {

using nlohmann::json;

class JobError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A JSON integer, or a string holding a decimal or "0x" hexadecimal integer, as a 64-bit value.
std::int64_t integer_value(const json& value, const std::string& key);

// The integer under key, checked to fit T; fallback when the key is absent.
template <typename T>
T get_int(const json& object, const std::string& key, T fallback) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    const std::int64_t v = integer_value(*it, key);
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
        throw JobError("\"" + key + "\": " + std::to_string(v) + " is out of range");
    }
    return static_cast<T>(v);
}

template <typename T>
std::optional<T> find_int(const json& object, const std::string& key) {
    if (!object.contains(key)) return std::nullopt;
    return get_int<T>(object, key, T{});
}

// A colour: "#RRGGBB", or a number as stored (0x00BBGGRR).
std::uint32_t colour_value(const json& value, const std::string& key);
std::uint32_t get_colour(const json& object, const std::string& key, std::uint32_t fallback);

// [left, top, right, bottom].
printconv::spool::Rect get_rect(const json& object, const std::string& key,
                                printconv::spool::Rect fallback);

// Bytes from hex digits; blanks between them are allowed.
std::vector<std::uint8_t> hex_bytes(const json& value, const std::string& key);

// A string under key, or fallback.
std::string get_string(const json& object, const std::string& key, const std::string& fallback);

// Flags: a number, or a list of names (each looked up in names) or numbers, or-ed together.
std::uint32_t flag_value(const json& value, const std::string& key,
                         std::span<const std::pair<const char*, std::uint32_t>> names);

// A single code given as a number or a name (case-insensitive; prefix optional).
std::uint32_t code_value(const json& value, const std::string& key, const std::string& prefix,
                         std::span<const std::pair<const char*, std::uint32_t>> names);

// Throws JobError when the object holds a key that is not in known (catches misspellings,
// which would otherwise silently fall back to a default).
void check_keys(const json& object, std::string_view known, const std::string& what);

}  // namespace spoolgen
