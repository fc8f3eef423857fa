#pragma once
// Bounds-checked little-endian numbers in byte spans. Everything read from outside (printer data,
// spool files, shared memory) goes through these, so a short buffer is a missing value, never a
// read past its end.

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform {

// The integer of type T stored little-endian at offset, or nullopt when the bytes do not reach.
template <std::integral T>
std::optional<T> read_le(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
    std::make_unsigned_t<T> value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        value |= static_cast<std::make_unsigned_t<T>>(
            static_cast<std::make_unsigned_t<T>>(bytes[offset + i]) << (8 * i));
    }
    return static_cast<T>(value);
}

template <std::integral T>
std::optional<T> read_le(std::span<const std::byte> bytes, std::size_t offset) {
    return read_le<T>(std::span<const std::uint8_t>(
                          reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                      offset);
}

// Appends value little-endian.
template <std::integral T>
void append_le(std::vector<std::uint8_t>& out, T value) {
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
}

// The little-endian bytes of value.
template <std::integral T>
std::vector<std::uint8_t> le_bytes(T value) {
    std::vector<std::uint8_t> out;
    out.reserve(sizeof(T));
    append_le(out, value);
    return out;
}

// The NUL-terminated string starting at offset, without its NUL; nullopt when no NUL follows
// within the bytes (an unterminated string is not silently cut at the buffer's end).
inline std::optional<std::string_view> read_cstring(std::span<const std::uint8_t> bytes,
                                                    std::size_t offset) {
    if (offset >= bytes.size()) return std::nullopt;
    const auto* begin = bytes.data() + offset;
    const void* nul = std::memchr(begin, 0, bytes.size() - offset);
    if (nul == nullptr) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(begin),
                            static_cast<const std::uint8_t*>(nul) - begin);
}

}  // namespace platform
