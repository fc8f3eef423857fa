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

// The values that travel as little-endian bytes: integers, and 32-bit IEEE floats.
template <typename T>
concept LittleEndianValue = (std::integral<T> && !std::same_as<T, bool>) ||
                            (std::same_as<T, float> && sizeof(float) == 4);

namespace bytes_detail {

template <typename T>
struct BitsOf {
    using type = std::make_unsigned_t<T>;
};
template <>
struct BitsOf<float> {
    using type = std::uint32_t;
};
template <typename T>
using Bits = typename BitsOf<T>::type;

template <typename T>
Bits<T> bits_of(T value) {
    if constexpr (std::same_as<T, float>) {
        return std::bit_cast<std::uint32_t>(value);
    } else {
        return static_cast<Bits<T>>(value);
    }
}

template <typename T>
T value_of(Bits<T> bits) {
    if constexpr (std::same_as<T, float>) {
        return std::bit_cast<float>(bits);
    } else {
        return static_cast<T>(bits);
    }
}

}  // namespace bytes_detail

// The value of type T stored little-endian at offset, or nullopt when the bytes do not reach.
template <LittleEndianValue T>
std::optional<T> read_le(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
    bytes_detail::Bits<T> bits = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&bits, bytes.data() + offset, sizeof bits);
    } else {
        for (std::size_t i = 0; i < sizeof bits; ++i) {
            bits |= static_cast<bytes_detail::Bits<T>>(
                static_cast<bytes_detail::Bits<T>>(bytes[offset + i]) << (8 * i));
        }
    }
    return bytes_detail::value_of<T>(bits);
}

template <LittleEndianValue T>
std::optional<T> read_le(std::span<const std::byte> bytes, std::size_t offset) {
    return read_le<T>(std::span<const std::uint8_t>(
                          reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                      offset);
}

// Stores value little-endian at offset; offset + sizeof(T) must lie within bytes.
template <LittleEndianValue T>
void store_le(std::span<std::uint8_t> bytes, std::size_t offset, T value) {
    const bytes_detail::Bits<T> bits = bytes_detail::bits_of(value);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(bytes.data() + offset, &bits, sizeof bits);
    } else {
        for (std::size_t i = 0; i < sizeof bits; ++i) {
            bytes[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
        }
    }
}

// Appends value little-endian (the buffer grows in place, so records are built without copies).
template <LittleEndianValue T>
void append_le(std::vector<std::uint8_t>& out, T value) {
    const std::size_t at = out.size();
    out.resize(at + sizeof(T));
    store_le(std::span<std::uint8_t>(out), at, value);
}

// The little-endian bytes of value.
template <LittleEndianValue T>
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
