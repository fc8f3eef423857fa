#pragma once
// Private to the metafile library: one record under construction, field by field.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/bytes/bytes.h"
#include "platform/emf/emf_format.h"

namespace platform::emf::detail {

// nBytes is a 32-bit count: a metafile may not grow past it.
constexpr std::uint64_t MAX_METAFILE_BYTES = 0xFFFFFFFF;

// One record under construction: type and a size placeholder, then the fields.
class RecordBuilder {
  public:
    // Builds in storage, which is cleared first; a context reuses one buffer for all records.
    RecordBuilder(std::vector<std::uint8_t>& storage, RecordType type) : bytes_(storage) {
        bytes_.clear();
        u32(type);
        u32(0);
    }
    RecordBuilder& u32(std::uint32_t v) { return put(v); }
    RecordBuilder& i32(std::int32_t v) { return put(v); }
    RecordBuilder& u16(std::uint16_t v) { return put(v); }
    RecordBuilder& i16(std::int16_t v) { return put(v); }
    RecordBuilder& u8(std::uint8_t v) { return put(v); }
    RecordBuilder& f32(float v) { return put(v); }
    RecordBuilder& point(Point p) { return i32(p.x).i32(p.y); }
    RecordBuilder& rect(const Rect& r) { return i32(r.left).i32(r.top).i32(r.right).i32(r.bottom); }
    RecordBuilder& bytes(std::span<const std::uint8_t> b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    RecordBuilder& pad() {
        while (bytes_.size() % 4 != 0)
            bytes_.push_back(0);
        return *this;
    }
    std::size_t size() const { return bytes_.size(); }
    // The bytes with the size field set, counting a tail of tailSize bytes (and its padding)
    // that the caller writes after them.
    std::span<const std::uint8_t> finish(std::size_t tailSize = 0) {
        const std::uint64_t total = (bytes_.size() + tailSize + 3) / 4 * 4;
        platform::store_le(std::span(bytes_), 4,
                           static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFF)));
        return bytes_;
    }

  private:
    template <typename T>
    RecordBuilder& put(T v) {
        append_le(bytes_, v);
        return *this;
    }
    std::vector<std::uint8_t>& bytes_;
};

inline void append_utf16(RecordBuilder& record, std::u16string_view text) {
    for (char16_t c : text)
        record.u16(static_cast<std::uint16_t>(c));
}

}  // namespace platform::emf::detail
