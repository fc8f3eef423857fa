#pragma once
// A 24-bit device-independent bitmap section, as the graphics engine creates one for a
// BITMAPINFOHEADER of size 40, one plane, 24 bits, no compression and a positive height: rows
// padded to a multiple of 4 bytes, the first row in memory the bottom row of the picture, each
// pixel blue, green, red.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/os/page_memory.h"

namespace platform {

class DibSection {
  public:
    // The largest picture this system makes: enough for a big page at a high screen resolution,
    // small enough that a damaged size cannot exhaust memory.
    static constexpr std::int64_t MAX_PIXELS = 200'000'000;

    // nullopt when a side is not positive or the picture is too big.
    static std::optional<DibSection> create(std::int32_t width, std::int32_t height);

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::size_t stride() const { return stride_; }

    // A row by its place in memory (0: the bottom row of the picture). Taken for writing, the
    // row counts as touched.
    std::uint8_t* memory_row(std::int32_t index) {
        touched_[static_cast<std::size_t>(index)] = 1;
        return bits_ + stride_ * index;
    }
    const std::uint8_t* memory_row(std::int32_t index) const { return bits_ + stride_ * index; }
    // A row by its place in the picture (0: the top row).
    std::uint8_t* row(std::int32_t y) { return memory_row(height_ - 1 - y); }
    const std::uint8_t* row(std::int32_t y) const { return memory_row(height_ - 1 - y); }

    // PatBlt with WHITENESS or BLACKNESS over the whole bitmap: every byte set to value.
    void fill(std::uint8_t value);
    // Swaps the first and third byte of every pixel (blue-green-red to red-green-blue and back).
    void swap_red_blue();

    std::span<std::uint8_t> bits() {
        mark_all_touched();
        return {bits_, size_};
    }
    std::span<const std::uint8_t> bits() const { return {bits_, size_}; }

    // Whether a row (by its place in memory) may have changed since forget_touched: every write
    // goes through the writable row and bits accessors, which mark what they hand out. A page
    // writer need not look at the rows the drawing left alone.
    bool touched(std::int32_t index) const {
        return touched_[static_cast<std::size_t>(index)] != 0;
    }
    void forget_touched();

  private:
    DibSection(std::int32_t width, std::int32_t height, std::size_t stride);
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::size_t stride_ = 0;
    std::size_t size_ = 0;
    PageMemory pageMemory_;           // a page-sized bitmap
    std::vector<std::uint8_t> heap_;  // a small one
    std::uint8_t* bits_ = nullptr;
    std::vector<std::uint8_t> touched_;  // one per row, memory order

    void mark_all_touched();
};

}  // namespace platform
