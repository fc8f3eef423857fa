#pragma once
// Hand-built test bytes: values put at explicit offsets, independent of the spool writer, so the
// decoders are checked against the layout itself rather than against their own mirror image.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace spool_test {

using Bytes = std::vector<std::uint8_t>;

// Stores value little-endian at offset, growing the buffer when needed.
template <typename T>
void put(Bytes& bytes, std::size_t offset, T value) {
    if (bytes.size() < offset + sizeof(T)) bytes.resize(offset + sizeof(T), 0);
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

inline void put_text(Bytes& bytes, std::size_t offset, std::string_view text) {
    if (bytes.size() < offset + text.size()) bytes.resize(offset + text.size(), 0);
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(text[i]);
}

// A record: head {type, size} then the payload; size is the real one unless given.
inline Bytes record(std::uint32_t type, const Bytes& payload, std::int64_t size = -1) {
    Bytes r;
    put<std::uint32_t>(r, 0, type);
    put<std::uint32_t>(r, 4, static_cast<std::uint32_t>(size < 0 ? payload.size() + 8 : size));
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

inline void append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace spool_test
