#include "platform/gdi/dib_section.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace platform {

std::optional<DibSection> DibSection::create(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    if (std::int64_t{width} * height > MAX_PIXELS) return std::nullopt;
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    try {
        return DibSection(width, height, stride);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

namespace {

// From this size on the bits are page memory rather than taken from the heap.
constexpr std::size_t PAGE_MEMORY_FROM = 256 * 1024;

}  // namespace

DibSection::DibSection(std::int32_t width, std::int32_t height, std::size_t stride)
    : width_(width),
      height_(height),
      stride_(stride),
      size_(stride * static_cast<std::size_t>(height)),
      touched_(static_cast<std::size_t>(height), 1) {
    // A page bitmap is drawn, scanned and whitened row by row: on huge pages (one translation
    // for the whole page instead of one for every other row), present from the start.
    if (size_ >= PAGE_MEMORY_FROM) {
        pageMemory_ = PageMemory(size_);
        bits_ = pageMemory_.data();
    } else {
        heap_.assign(size_, 0);
        bits_ = heap_.data();
    }
}

void DibSection::fill(std::uint8_t value) {
    std::memset(bits_, value, size_);
    mark_all_touched();
}

void DibSection::forget_touched() {
    std::fill(touched_.begin(), touched_.end(), 0);
}

void DibSection::mark_all_touched() {
    std::fill(touched_.begin(), touched_.end(), 1);
}

void DibSection::swap_red_blue() {
    // Runs of white pixels, most of a page, read the same either way.
    static constexpr std::uint8_t WHITE[24] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (std::int32_t r = 0; r < height_; ++r) {
        std::uint8_t* p = memory_row(r);
        std::int32_t x = 0;
        for (; x + 8 <= width_; x += 8, p += 24) {
            if (std::memcmp(p, WHITE, 24) == 0) continue;
            for (int i = 0; i < 8; ++i)
                std::swap(p[3 * i], p[3 * i + 2]);
        }
        for (; x < width_; ++x, p += 3)
            std::swap(p[0], p[2]);
    }
}

}  // namespace platform
