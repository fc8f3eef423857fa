#pragma once
// The stored form of printer-data settings. A setting N is two values: N with the bytes and
// "NSize", a 4-byte little-endian REG_DWORD holding their count. Text is REG_SZ in the system
// code page with its NUL counted, a number a 4-byte little-endian REG_DWORD, raw bytes and the
// overlay list REG_BINARY. The converter reads the bytes whatever the type says.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace brevilo_admin {

struct StoredValue {
    platform::ValueType type = platform::ValueType::Binary;
    std::vector<std::uint8_t> data;
};

// Paths of the overlay list must stay below this many bytes (259 and the NUL fill the field).
constexpr std::size_t MAX_LIST_PATH_BYTES = 260;

// A UTF-8 argument in the system code page; an AdminError naming `what` when a character has
// no byte there (it would otherwise be stored as '?').
std::string to_system_strict(const std::string& utf8, const char* what);

// A UTF-8 argument as system code page text; an AdminError when a character has no byte there.
StoredValue encode_text(const std::string& utf8);
StoredValue encode_number(std::int32_t number);
// "01 ff", "01:ff" or "01ff"; a usage error for anything else.
StoredValue encode_hex(const std::string& text);

struct OverlayItem {
    std::string path;  // UTF-8 on the command line, system code page when stored
    std::array<std::int16_t, 5> numbers{};  // x, y, width, height, keep aspect
};

// The "AuxiliarImages" list form: i16 count, then per item the NUL-terminated path and five i16,
// little-endian and unaligned.
StoredValue encode_overlay_list(const std::vector<OverlayItem>& items);
// The items of a stored list (paths in UTF-8); nullopt when an item reaches past the bytes or
// a path is too long. A count of 0 or less is an empty list.
std::optional<std::vector<OverlayItem>> decode_overlay_list(std::span<const std::uint8_t> bytes);

std::string format_hex(std::span<const std::uint8_t> bytes);

// One line (more for a list) telling a setting's content and size, as `setting get` prints it.
// sizeValue is the "NSize" value as stored, if any.
std::string describe_setting(const std::string& name, const std::optional<StoredValue>& value,
                             const std::optional<StoredValue>& sizeValue);

}  // namespace brevilo_admin
