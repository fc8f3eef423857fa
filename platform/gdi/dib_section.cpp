#include "platform/gdi/dib_section.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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

// From this size on the bits are mapped rather than taken from the heap.
constexpr std::size_t MAPPED_FROM = 256 * 1024;
constexpr std::size_t HUGE_PAGE = 2 * 1024 * 1024;

}  // namespace

void DibSection::Release::operator()(std::uint8_t* bits) const {
    if (mapped) {
        ::munmap(bits, size);
    } else {
        delete[] bits;
    }
}

DibSection::Bits DibSection::allocate(std::size_t size) {
    if (size < MAPPED_FROM) return Bits(new std::uint8_t[size](), Release{size, false});
    // Whole huge pages, aligned: a page bitmap is drawn, scanned and whitened row by row, and with
    // 4 KiB pages every other row is another translation to look up. Where the system gives no
    // huge pages the mapping keeps small ones, all present from the start.
    const std::size_t mapped = (size + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    void* area = ::mmap(nullptr, mapped + HUGE_PAGE, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t aligned = (start + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    if (aligned > start) ::munmap(area, aligned - start);
    if (const std::size_t after = start + HUGE_PAGE - aligned; after > 0)
        ::munmap(reinterpret_cast<void*>(aligned + mapped), after);
    auto* bits = reinterpret_cast<std::uint8_t*>(aligned);
    ::madvise(bits, mapped, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    // A kernel without it leaves the pages to come on first touch; no memory for them is the
    // end of this bitmap.
    if (::madvise(bits, mapped, MADV_POPULATE_WRITE) != 0 && errno == ENOMEM) {
        ::munmap(bits, mapped);
        throw std::bad_alloc();
    }
#endif
    return Bits(bits, Release{mapped, true});
}

DibSection::DibSection(std::int32_t width, std::int32_t height, std::size_t stride)
    : width_(width),
      height_(height),
      stride_(stride),
      size_(stride * static_cast<std::size_t>(height)),
      bits_(allocate(size_)),
      touched_(static_cast<std::size_t>(height), 1) {}

void DibSection::fill(std::uint8_t value) {
    std::memset(bits_.get(), value, size_);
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
