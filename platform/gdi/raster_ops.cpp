/*
 * Lays a one-byte-per-pixel coverage mask down on a 24-bit bitmap in one ink, with a binary raster
 * operation and through a list of clip rectangles. paint cuts the shifted box to the bitmap first
 * and to each clip rectangle after that, so its inner loops write without bounds tests. Each part
 * is then filled from the runs made by keep_runs, if there are any and the ink is a plain solid
 * copy, or else by scanning the mask. Where clip rectangles overlap, a pixel is combined once per
 * rectangle, which shows with modes that read the destination, such as XOR.
 */
#include "platform/gdi/raster_ops.h"

#include <algorithm>
#include <cstring>

namespace platform::raster {

namespace {

// Mode 13 gives rop2 the table 12 (binary 1100), which is (P and D) or (P and not D), so P alone:
// the destination never matters and combine may store the ink directly.
constexpr std::uint32_t R2_COPYPEN = 13;

struct Bgr {
    std::uint8_t b, g, r;
};

// The casts keep the low byte of each shift: 0x00112233 gives b = 0x11, g = 0x22, r = 0x33.
Bgr bgr_of(std::uint32_t color) {
    return {static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>(color >> 8),
            static_cast<std::uint8_t>(color)};
}

inline void combine(std::uint8_t* pixel, const Bgr& ink, std::uint32_t mode) {
    if (mode == R2_COPYPEN) {
        pixel[0] = ink.b;
        pixel[1] = ink.g;
        pixel[2] = ink.r;
        return;
    }
    pixel[0] = rop2(mode, ink.b, pixel[0]);
    pixel[1] = rop2(mode, ink.g, pixel[1]);
    pixel[2] = rop2(mode, ink.r, pixel[2]);
}

// No clip lets every pixel through, while a clip with an empty list lets none through.
bool in_clip(std::int32_t x, std::int32_t y, const ClipRects& clip) {
    if (!clip) return true;
    for (const PixelRect& r : *clip) {
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    }
    return false;
}

}  // namespace

// The pattern is anchored to the bitmap's origin, not to the figure, so neighbouring figures
// continue each other's lines. For hatch 3 the pixel (10, 5) has cx = 2 and cy = 5, and 7 - 5 = 2
// sets it. An unknown hatch number counts as solid.
bool hatch_bit(int hatch, std::int32_t x, std::int32_t y) {
    const int cx = x & 7;
    const int cy = y & 7;
    switch (hatch) {
        case 0:  // horizontal
            return cy == 3;
        case 1:  // vertical
            return cx == 3;
        case 2:  // forward diagonal, top left to bottom right
            return cx == cy;
        case 3:  // backward diagonal
            return cx == 7 - cy;
        case 4:  // cross
            return cx == 3 || cy == 3;
        case 5:  // diagonal cross
            return cx == cy || cx == 7 - cy;
        default:
            return true;
    }
}

// The parts keep the order of the clip's rectangles and are not merged, so overlapping rectangles
// give overlapping parts.
std::vector<PixelRect> visible_parts(const PixelRect& box, const ClipRects& clip,
                                     const DibSection& target) {
    const PixelRect inside = intersect(box, PixelRect{0, 0, target.width(), target.height()});
    std::vector<PixelRect> parts;
    if (inside.empty()) return parts;
    if (!clip) {
        parts.push_back(inside);
        return parts;
    }
    for (const PixelRect& r : *clip) {
        const PixelRect part = intersect(inside, r);
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

// Runs are in the coordinates of the box, not mask indices: with box.left = -2 a mask row 0 1 1 0
// 1 gives the runs [-1, 1) and [2, 3). Call it again after any change to the mask, because paint
// prefers existing runs to the mask.
void keep_runs(Coverage& coverage) {
    coverage.runs.clear();
    const std::int32_t width = coverage.box.right - coverage.box.left;
    for (std::int32_t y = coverage.box.top; y < coverage.box.bottom; ++y) {
        const std::uint8_t* row =
            coverage.mask.data() + static_cast<std::size_t>(y - coverage.box.top) * coverage.stride;
        for (std::int32_t x = 0; x < width;) {
            if (row[x] == 0) {
                ++x;
                continue;
            }
            const std::int32_t start = x;
            while (x < width && row[x] != 0)
                ++x;
            coverage.runs.push_back({y, coverage.box.left + start, coverage.box.left + x});
        }
    }
}

namespace {

// Sets count pixels from p on to one colour. A grey (black, most text) is a run of equal bytes,
// stored a word at a time: the runs of a glyph are a few pixels long, too short for a call.
void fill_pixels(std::uint8_t* p, std::int32_t count, const Bgr& colour) {
    // count must be at least 1: the last branch below writes three bytes without looking at it.
    if (colour.b == colour.g && colour.g == colour.r) {
        // The product repeats the byte eight times (0x40 becomes 0x4040404040404040), so neither
        // byte order nor the position within a pixel matters.
        const std::uint64_t bytes = colour.b * std::uint64_t{0x0101010101010101};
        const std::size_t length = static_cast<std::size_t>(count) * 3;
        std::uint8_t* const end = p + length;
        if (length >= 8) {
            for (; p + 8 <= end; p += 8)
                std::memcpy(p, &bytes, 8);
            std::memcpy(end - 8, &bytes, 8);  // the rest, overlapping what is done
        } else if (length >= 4) {
            // Only two pixels, 6 bytes, come here: the stores cover bytes 0 to 3 and 2 to 5.
            std::memcpy(p, &bytes, 4);
            std::memcpy(end - 4, &bytes, 4);
        } else {  // one pixel
            std::memcpy(p, &bytes, 2);
            p[2] = colour.b;
        }
        return;
    }
    for (std::int32_t i = 0; i < count; ++i, p += 3) {
        p[0] = colour.b;
        p[1] = colour.g;
        p[2] = colour.r;
    }
}

}  // namespace

void paint(DibSection& target, const Coverage& coverage, const ClipRects& clip, const Ink& ink,
           std::uint32_t rop2Mode, std::int32_t shiftX, std::int32_t shiftY) {
    const Bgr fore = bgr_of(ink.color);
    const Bgr back = bgr_of(ink.background.value_or(0));
    const PixelRect placed{coverage.box.left + shiftX, coverage.box.top + shiftY,
                           coverage.box.right + shiftX, coverage.box.bottom + shiftY};
    // A solid ink copied (text, most figures) needs neither the hatch nor the operation per pixel.
    const bool solidCopy = ink.hatch < 0 && rop2Mode == R2_COPYPEN;
    // Runs stay as they were made and the shift is added on the way, so one const coverage serves
    // any number of positions.
    auto fill_runs = [&](const PixelRect& part) {
        if (part.left <= placed.left && part.top <= placed.top && part.right >= placed.right &&
            part.bottom >= placed.bottom) {
            // All of it visible, as a glyph mostly is: no run needs cutting.
            for (const Coverage::Run& run : coverage.runs) {
                fill_pixels(target.row(run.y + shiftY) + 3 * (run.left + shiftX),
                            run.right - run.left, fore);
            }
            return;
        }
        for (const Coverage::Run& run : coverage.runs) {
            const std::int32_t y = run.y + shiftY;
            if (y < part.top || y >= part.bottom) continue;
            // A run [10, 16) shifted by 5 is [15, 21); a part spanning [18, 20) cuts it to two
            // pixels. A run wholly outside ends with left >= right and is skipped.
            const std::int32_t left = std::max(run.left + shiftX, part.left);
            const std::int32_t right = std::min(run.right + shiftX, part.right);
            if (left < right) fill_pixels(target.row(y) + 3 * left, right - left, fore);
        }
    };
    // The part must lie within both the placed box and the bitmap, since the mask and row offsets
    // are taken from it unchecked.
    auto paint_part = [&](const PixelRect& part) {
        // Empty runs may just mean that keep_runs was not called, so the mask decides in that
        // case.
        if (solidCopy && !coverage.runs.empty()) {
            fill_runs(part);
            return;
        }
        for (std::int32_t y = part.top; y < part.bottom; ++y) {
            const std::uint8_t* mask = coverage.mask.data() +
                                       static_cast<std::size_t>(y - placed.top) * coverage.stride +
                                       (part.left - placed.left);
            std::uint8_t* row = target.row(y);
            auto put = [&](std::int32_t x) {
                std::uint8_t* pixel = row + 3 * x;
                if (solidCopy) {
                    pixel[0] = fore.b;
                    pixel[1] = fore.g;
                    pixel[2] = fore.r;
                } else if (ink.hatch < 0 || hatch_bit(ink.hatch, x, y)) {
                    combine(pixel, fore, rop2Mode);
                } else if (ink.background) {
                    // Gaps of the hatch take the background through the same raster operation;
                    // without a background they keep their pixels.
                    combine(pixel, back, rop2Mode);
                }
            };
            std::int32_t x = part.left;
            // Most of a figure's box is uncovered: eight mask bytes at once, skipped when empty.
            for (; x + 8 <= part.right; x += 8, mask += 8) {
                std::uint64_t eight;
                // memcpy because the mask pointer may have any alignment.
                std::memcpy(&eight, mask, 8);
                if (eight == 0) continue;
                for (int k = 0; k < 8; ++k) {
                    if (mask[k]) put(x + k);
                }
            }
            for (; x < part.right; ++x, ++mask) {
                if (*mask) put(x);
            }
        }
    };
    // The visible parts, as visible_parts gives them, without a list for every figure.
    const PixelRect inside = intersect(placed, PixelRect{0, 0, target.width(), target.height()});
    if (inside.empty()) return;
    if (!clip) {
        paint_part(inside);
        return;
    }
    for (const PixelRect& r : *clip) {
        const PixelRect part = intersect(inside, r);
        if (!part.empty()) paint_part(part);
    }
}

void paint_pixel(DibSection& target, std::int32_t x, std::int32_t y, const ClipRects& clip,
                 const Ink& ink, std::uint32_t rop2Mode) {
    // Tested before the row is touched, as the clip may be absent or reach beyond the bitmap.
    if (x < 0 || y < 0 || x >= target.width() || y >= target.height()) return;
    if (!in_clip(x, y, clip)) return;
    std::uint8_t* pixel = target.row(y) + 3 * x;
    if (ink.hatch < 0 || hatch_bit(ink.hatch, x, y)) {
        combine(pixel, bgr_of(ink.color), rop2Mode);
    } else if (ink.background) {
        combine(pixel, bgr_of(*ink.background), rop2Mode);
    }
}

}  // namespace platform::raster
