#pragma once
// Private to the metafile library: one record under construction, field by field.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "platform/bytes/bytes.h"
#include "platform/emf/emf_format.h"

namespace platform::emf::detail {

// nBytes is a 32-bit count: a metafile may not grow past it.
constexpr std::uint64_t MAX_METAFILE_BYTES = 0xFFFFFFFF;

// One record under construction: type and a size placeholder, then the fields. The fields are
// stored into room made ahead (the storage is grown in steps, not field by field), so the storage
// may be longer than the record: its bytes are those finish() gives, size() of them.
class RecordBuilder {
  public:
    // Builds in storage, whose contents are dropped first; a context reuses one buffer for all
    // records.
    RecordBuilder(std::vector<std::uint8_t>& storage, RecordType type) : bytes_(storage) {
        if (bytes_.size() < INITIAL_ROOM) bytes_.resize(INITIAL_ROOM);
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
        room(b.size());
        if (!b.empty()) std::memcpy(bytes_.data() + size_, b.data(), b.size());
        size_ += b.size();
        return *this;
    }
    RecordBuilder& pad() {
        while (size_ % 4 != 0)
            u8(0);
        return *this;
    }
    std::size_t size() const { return size_; }
    // The bytes with the size field set, counting a tail of tailSize bytes (and its padding)
    // that the caller writes after them.
    std::span<const std::uint8_t> finish(std::size_t tailSize = 0) {
        const std::uint64_t total = (size_ + tailSize + 3) / 4 * 4;
        platform::store_le(std::span(bytes_), 4,
                           static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFF)));
        return std::span<const std::uint8_t>(bytes_.data(), size_);
    }

  private:
    static constexpr std::size_t INITIAL_ROOM = 256;
    void room(std::size_t more) {
        if (bytes_.size() - size_ < more) bytes_.resize(std::max(2 * bytes_.size(), size_ + more));
    }
    template <typename T>
    RecordBuilder& put(T v) {
        room(sizeof(T));
        platform::store_le(std::span(bytes_.data() + size_, sizeof(T)), 0, v);
        size_ += sizeof(T);
        return *this;
    }
    std::vector<std::uint8_t>& bytes_;
    std::size_t size_ = 0;
};

inline void append_utf16(RecordBuilder& record, std::u16string_view text) {
    for (char16_t c : text)
        record.u16(static_cast<std::uint16_t>(c));
}

}  // namespace platform::emf::detail
