#pragma once
// Bounds-checked big-endian numbers in font bytes. A font file is outside input: every read goes
// through these, so a short table yields a missing value, never a read past its end.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace printconv {

// The integer of type T stored big-endian at offset, or nullopt when the bytes do not reach.
template <std::integral T>
std::optional<T> read_be(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
    std::make_unsigned_t<T> value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        value = static_cast<std::make_unsigned_t<T>>((static_cast<std::uint64_t>(value) << 8) |
                                                     bytes[offset + i]);
    }
    return static_cast<T>(value);
}

// The bytes [offset, offset + length) of bytes, or nullopt when they do not all exist.
inline std::optional<std::span<const std::uint8_t>> sub_span(std::span<const std::uint8_t> bytes,
                                                             std::size_t offset,
                                                             std::size_t length) {
    if (offset > bytes.size() || bytes.size() - offset < length) return std::nullopt;
    return bytes.subspan(offset, length);
}

template <std::integral T>
void append_be(std::vector<std::uint8_t>& out, T value) {
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = sizeof(T); i-- > 0;) {
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(bits) >> (8 * i)));
    }
}

// Overwrites sizeof(T) bytes at offset, which the caller has already written.
template <std::integral T>
void store_be(std::vector<std::uint8_t>& out, std::size_t offset, T value) {
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out[offset + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(bits) >>
                                                    (8 * (sizeof(T) - 1 - i)));
    }
}

}  // namespace printconv
