/*
 * Converts printer settings between command-line text and the bytes stored for them, and describes
 * stored bytes for display. The encode functions produce a type with its data, and text and
 * overlay paths pass through to_system_strict so that a lossy conversion is refused. Decoding
 * trusts no length: the overlay reader gives up at the first field that does not fit, and
 * describe_setting then falls back to hex. The functions share no state, so they can be called in
 * any order.
 */
#include "tools/brevilo-admin/setting_codec.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/bytes/bytes.h"
#include "platform/codepage/codepage.h"
#include "tools/brevilo-admin/admin_args.h"

namespace brevilo_admin {
namespace {

using platform::ValueType;

// The value 0 to 15 of a hex digit in either case, or -1 for another character, which encode_hex
// turns into a usage error.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Folds copies of both strings and compares them whole. Only A to Z are folded, so bytes of other
// characters must match exactly.
bool ascii_iequal(const std::string& a, const char* b) {
    std::string lower(a);
    std::string other(b);
    auto fold = [](std::string& s) {
        for (char& c : s) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        }
    };
    fold(lower);
    fold(other);
    return lower == other;
}

// Compares the recorded count with the bytes present and mentions the stored length only when they
// differ. Five bytes with count 5 give "(size 5)", with count 9 "(size 9, 5 bytes stored)", and
// without a count "(no size value, 5 bytes stored)".
std::string size_note(const std::optional<StoredValue>& value,
                      const std::optional<StoredValue>& sizeValue) {
    std::string note;
    std::optional<std::uint32_t> size;
    if (sizeValue) size = platform::read_le<std::uint32_t>(sizeValue->data, 0);
    if (!sizeValue) {
        note = "no size value";
    } else if (!size || sizeValue->data.size() != 4) {
        // A count that is not exactly four bytes long is shown raw, since a number alone would
        // hide its odd length.
        note = "size value of " + std::to_string(sizeValue->data.size()) +
               " bytes: " + format_hex(sizeValue->data);
    } else {
        note = "size " + std::to_string(*size);
    }
    const std::size_t stored = value ? value->data.size() : 0;
    if (!value) {
        note += ", no value";
    } else if (!size || *size != stored) {
        note += ", " + std::to_string(stored) + " bytes stored";
    }
    return "(" + note + ")";
}

}  // namespace

std::string to_system_strict(const std::string& utf8, const char* what) {
    // Converting there and back reveals a loss: a character replaced on the way to the code page
    // does not return as itself, so the two strings differ.
    std::string converted = platform::utf8_to_system(utf8);
    // Refuse rather than store a different path or text than the one asked for.
    if (platform::system_to_utf8(converted) != utf8) {
        usage_error(std::string(what) + " \"" + utf8 +
                    "\" cannot be written in the system code page " + platform::system_code_page());
    }
    return converted;
}

StoredValue encode_text(const std::string& utf8) {
    std::string bytes = to_system_strict(utf8, "text");
    StoredValue value{ValueType::String, {bytes.begin(), bytes.end()}};
    // The terminating NUL is part of the data, so the stored count includes it: "abc" becomes 4
    // bytes.
    value.data.push_back(0);
    return value;
}

StoredValue encode_number(std::int32_t number) {
    return {ValueType::Dword, platform::le_bytes(number)};
}

StoredValue encode_hex(const std::string& text) {
    StoredValue value{ValueType::Binary, {}};
    // Holds the first digit of an unfinished pair, or -1 between pairs. Separators are accepted
    // only between pairs, so "01 ff" passes and "0 1" is refused.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == ':') {
            if (high >= 0) usage_error("malformed hex bytes \"" + text + "\" (odd digit count)");
            continue;
        }
        int digit = hex_digit(c);
        if (digit < 0) usage_error("malformed hex bytes \"" + text + "\"");
        if (high < 0) {
            high = digit;
        } else {
            // The first digit is the upper half of the byte: for "1f", 1 << 4 | 15 gives 31.
            value.data.push_back(static_cast<std::uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0) usage_error("malformed hex bytes \"" + text + "\" (odd digit count)");
    return value;
}

StoredValue encode_overlay_list(const std::vector<OverlayItem>& items) {
    // The count is stored as a signed 16-bit number, so a longer list would wrap to a negative
    // count, which decode_overlay_list reads as empty.
    if (items.size() > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) {
        usage_error("too many overlay items (at most 32767)");
    }
    StoredValue value{ValueType::Binary, {}};
    platform::append_le(value.data, static_cast<std::int16_t>(items.size()));
    for (const OverlayItem& item : items) {
        std::string path = to_system_strict(item.path, "overlay path");
        // The length is checked after conversion, because the limit is on stored bytes and the
        // UTF-8 form can have a different length.
        if (path.size() >= MAX_LIST_PATH_BYTES) {
            usage_error("overlay path \"" + item.path + "\" has " + std::to_string(path.size()) +
                        " bytes; at most 259 fit the list");
        }
        value.data.insert(value.data.end(), path.begin(), path.end());
        value.data.push_back(0);
        for (std::int16_t number : item.numbers)
            platform::append_le(value.data, number);
    }
    return value;
}

std::optional<std::vector<OverlayItem>> decode_overlay_list(std::span<const std::uint8_t> bytes) {
    std::optional<std::int16_t> count = platform::read_le<std::int16_t>(bytes, 0);
    if (!count) return std::nullopt;
    std::vector<OverlayItem> items;
    // Starts behind the two count bytes. Each item moves it on by the path, its NUL and ten bytes
    // of numbers, so a 5-byte path takes 16.
    std::size_t at = 2;
    for (int i = 0; i < *count; ++i) {
        std::optional<std::string_view> path = platform::read_cstring(bytes, at);
        if (!path || path->size() >= MAX_LIST_PATH_BYTES) return std::nullopt;
        OverlayItem item;
        item.path = platform::system_to_utf8(*path);
        at += path->size() + 1;
        for (std::int16_t& number : item.numbers) {
            std::optional<std::int16_t> read = platform::read_le<std::int16_t>(bytes, at);
            if (!read) return std::nullopt;
            number = *read;
            at += 2;
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::string format_hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    // Room for two digits and the NUL.
    char digits[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        if (!text.empty()) text += ' ';
        text += digits;
    }
    return text;
}

std::string describe_setting(const std::string& name, const std::optional<StoredValue>& value,
                             const std::optional<StoredValue>& sizeValue) {
    std::string line = name + ": ";
    // Item lines are collected apart so that the size note ends the first line and the items
    // follow it.
    std::string extra;
    if (!value) {
        line += "not set";
    } else {
        const std::vector<std::uint8_t>& data = value->data;
        const auto nul = std::find(data.begin(), data.end(), std::uint8_t{0});
        // Shown as text only when the first NUL is the last byte. An inner or missing NUL leads to
        // hex, which hides nothing. The empty test must precede data.end() - 1.
        if ((value->type == ValueType::String || value->type == ValueType::ExpandString) &&
            !data.empty() && nul == data.end() - 1) {
            line += "text \"" + platform::system_to_utf8(std::string(data.begin(), nul)) + "\"";
        } else if (value->type == ValueType::Dword && data.size() == 4) {
            line += "number " + std::to_string(*platform::read_le<std::int32_t>(data, 0));
        } else if (ascii_iequal(name, "AuxiliarImages") && data.size() > 1) {
            if (auto items = decode_overlay_list(data)) {
                line += "list of " + std::to_string(items->size()) + " overlay items";
                for (const OverlayItem& item : *items) {
                    extra += "\n  \"" + item.path + "\"";
                    for (std::int16_t n : item.numbers)
                        extra.append(" ").append(std::to_string(n));
                }
            } else {
                line += "damaged list: " + format_hex(data);
            }
        } else {
            line += data.empty() ? "no bytes" : "hex " + format_hex(data);
        }
    }
    return line + " " + size_note(value, sizeValue) + extra;
}

}  // namespace brevilo_admin
