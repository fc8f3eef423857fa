#pragma once
// Flattening: the page as drawn up to and including one drawing call, rendered by MuPDF over an
// area, as the pixels of a bitmap record. Drawing calls are counted the same way here as in the
// page's record device (fills, strokes, text, shadings, images, image masks and tiles outside
// tiles), so "up to call k" means the same in both.

#include <mupdf/fitz.h>

#include <cstdint>
#include <vector>

#include "pdf2spool/mupdf_context.h"

namespace pdf2spool {

// Device pixels, half-open.
struct DeviceRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    DeviceRect intersect(const DeviceRect& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
    DeviceRect unite(const DeviceRect& o) const {
        if (empty()) return o;
        if (o.empty()) return *this;
        return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
    bool overlaps(const DeviceRect& o) const { return !intersect(o).empty(); }
};

DeviceRect device_rect(fz_rect r);

// Whether a drawing call counts; the record device and the renderer share this list.
enum class DrawCall {
    FillPath,
    StrokePath,
    FillText,
    StrokeText,
    FillShade,
    FillImage,
    FillImageMask,
    Tile
};

// The bitmap record payload fields for the page drawn up to call `lastCall` (1-based) over
// `area` (device pixels at `dpi`), rendered at `flatDpi`. Throws ConversionError.
struct FlatBitmap {
    DeviceRect dest;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bits;  // 24-bit BGR rows, bottom row first, padded to 4 bytes
};
FlatBitmap render_page_so_far(MupdfContext& mu, fz_page* page, fz_matrix ctm, int dpi, int flatDpi,
                              DeviceRect area, long lastCall);

}  // namespace pdf2spool
