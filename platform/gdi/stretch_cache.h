#pragma once
// Private to the metafile player: bitmaps as they were stretched onto the page, kept across the
// metafiles of a job. A logo drawn on every page at the same place is stretched once; each later
// page only lays down the kept pixels. An entry is found again only for the same bitmap (its
// header and bits compared byte for byte), the same source rectangle, the same stretch mode and
// the same destination edges in bitmap pixels, so what it gives is exactly what stretching again
// would give.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/emf/emf_format.h"
#include "platform/gdi/raster_ops.h"

namespace platform::player {

struct StretchKey {
    // The destination's edges in bitmap pixels (continuous), as the mapping gives them.
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;
    emf::Point src;
    emf::Size srcSize;
    std::uint32_t stretchMode = 0;
    friend bool operator==(const StretchKey&, const StretchKey&) = default;
};

struct StretchedBitmap {
    StretchKey key;
    std::vector<std::uint8_t> info;  // the bitmap's header and colour table
    std::vector<std::uint8_t> bits;
    // The stretched pixels of `area` (the destination inside the page bitmap), blue, green, red,
    // 3 × area width bytes a row, from the top.
    raster::PixelRect area;
    std::vector<std::uint8_t> pixels;
    std::size_t stride() const { return 3 * static_cast<std::size_t>(area.right - area.left); }
    const std::uint8_t* row(std::int32_t y) const {
        return pixels.data() + static_cast<std::size_t>(y - area.top) * stride();
    }
};

class StretchCache {
  public:
    // The entry for this bitmap stretched this way, or nullptr.
    const StretchedBitmap* find(const StretchKey& key, std::span<const std::uint8_t> info,
                                std::span<const std::uint8_t> bits) const;
    // Keeps the entry when it fits the budget (the oldest entries make room); either way the
    // entry is handed back for drawing: kept, or held until the next call.
    const StretchedBitmap& keep(StretchedBitmap&& entry);
    // Whether an entry of this many bytes (bitmap, header and stretched pixels) can be kept at
    // all; a bigger one is stretched for its drawing alone, without copies.
    static bool keepable(std::size_t bytes) { return bytes <= BUDGET_BYTES; }

  private:
    // Bitmaps of a job that recur are few (logos, letterheads); a page of many different images
    // cannot hold more memory than this.
    static constexpr std::size_t CAPACITY = 8;
    static constexpr std::size_t BUDGET_BYTES = 24u << 20;
    static std::size_t bytes_of(const StretchedBitmap& entry) {
        return entry.info.size() + entry.bits.size() + entry.pixels.size();
    }
    std::vector<StretchedBitmap> entries_;
    std::size_t bytes_ = 0;
    StretchedBitmap passing_;  // an entry too big to keep, for its one drawing
};

}  // namespace platform::player
