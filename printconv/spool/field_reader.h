#pragma once
// Private to the spool library: reads the fixed fields of one structure (a record, an item, the
// header) from its bytes, throwing SpoolFormatError with the file offset when a field does not
// fit. Every decoder first checks the structure's fixed size, so a throw from here means a
// decoder asked for a field beyond what it checked.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/bytes/bytes.h"
#include "printconv/spool/spool_error.h"

namespace printconv::spool::detail {

class FieldReader {
  public:
    // base: the file offset of bytes[0], for error messages.
    FieldReader(std::span<const std::uint8_t> bytes, std::size_t base)
        : bytes_(bytes), base_(base) {}

    template <typename T>
    T get(std::size_t offset) const {
        auto value = platform::read_le<T>(bytes_, offset);
        if (!value) throw SpoolFormatError(base_ + offset, "field reaches past its structure");
        return *value;
    }

    // width bytes at offset.
    std::span<const std::uint8_t> span(std::size_t offset, std::size_t width) const {
        if (offset > bytes_.size() || bytes_.size() - offset < width) {
            throw SpoolFormatError(base_ + offset, "field reaches past its structure");
        }
        return bytes_.subspan(offset, width);
    }

    // The text of a fixed-width field: up to its first NUL, or the whole field without one.
    std::string_view text(std::size_t offset, std::size_t width) const {
        return text_up_to_nul(span(offset, width));
    }

    static std::string_view text_up_to_nul(std::span<const std::uint8_t> field) {
        std::string_view all(reinterpret_cast<const char*>(field.data()), field.size());
        return all.substr(0, all.find('\0'));
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t base_;
};

// Throws unless bytes holds at least need bytes; what names the structure for the message.
inline void require_size(std::span<const std::uint8_t> bytes, std::size_t need, std::size_t base,
                         const char* what) {
    if (bytes.size() < need) {
        throw SpoolFormatError(base, std::string(what) + " needs " + std::to_string(need) +
                                         " bytes, has " + std::to_string(bytes.size()));
    }
}

}  // namespace printconv::spool::detail
