#pragma once
// Private to the metafile library: little-endian fields appended to a byte buffer, and read from
// a byte span with the bounds checked.

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform::emf::detail {

template <typename T>
void append_le(std::vector<std::uint8_t>& out, T value) {
    static_assert(std::is_integral_v<T> || std::is_same_v<T, float>);
    // Grown by resize and filled in place: the host is little-endian, as the format is.
    const std::size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}

template <typename T>
void store_le(std::span<std::uint8_t> bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// The field of type T at offset, or nullopt when it does not lie wholly inside bytes.
template <typename T>
std::optional<T> read_le(std::span<const std::uint8_t> bytes, std::size_t offset) {
    static_assert(std::is_integral_v<T> || std::is_same_v<T, float>);
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16(std::u16string_view text);

}  // namespace platform::emf::detail
