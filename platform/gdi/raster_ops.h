#pragma once
// Raster operations of the graphics engine on 24-bit pixels, and the clip and coverage types the
// metafile player paints with. A binary operation (SetROP2) combines pen or brush P with the
// destination D; a ternary one (blits) combines pattern P, source S and destination D. Both work
// bit by bit on every colour byte: the operation's code is its truth table.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/gdi/dib_section.h"

namespace platform::raster {

// R2_BLACK (1) .. R2_WHITE (16): bit (2P + D) of (mode - 1) is the result for bits P and D.
inline std::uint8_t rop2(std::uint32_t mode, std::uint8_t p, std::uint8_t d) {
    const unsigned table = (mode - 1) & 0xF;
    std::uint8_t result = 0;
    if (table & 0x8) result |= p & d;
    if (table & 0x4) result |= p & ~d;
    if (table & 0x2) result |= ~p & d;
    if (table & 0x1) result |= ~p & ~d;
    return result;
}

// The ternary operation index (bits 16..23 of the ROP code): bit (4P + 2S + D) is the result.
inline std::uint8_t rop3(std::uint8_t index, std::uint8_t p, std::uint8_t s, std::uint8_t d) {
    std::uint8_t result = 0;
    for (unsigned k = 0; k < 8; ++k) {
        if (!(index & (1u << k))) continue;
        const std::uint8_t pp = (k & 4) ? p : static_cast<std::uint8_t>(~p);
        const std::uint8_t ss = (k & 2) ? s : static_cast<std::uint8_t>(~s);
        const std::uint8_t dd = (k & 1) ? d : static_cast<std::uint8_t>(~d);
        result |= pp & ss & dd;
    }
    return result;
}

// Whether a ternary operation reads the source, the pattern.
inline bool rop3_uses_source(std::uint8_t index) {
    return ((index >> 2) & 0x33) != (index & 0x33);
}
inline bool rop3_uses_pattern(std::uint8_t index) {
    return ((index >> 4) & 0x0F) != (index & 0x0F);
}

// Pixels x in [left, right), y in [top, bottom) of the bitmap, y from the top.
struct PixelRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

inline PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    return {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
            a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
}

// The clip region as a list of rectangles; nullopt: no clip (the whole bitmap).
using ClipRects = std::optional<std::vector<PixelRect>>;

// The parts of `box` that the clip lets through, inside the bitmap.
std::vector<PixelRect> visible_parts(const PixelRect& box, const ClipRects& clip,
                                     const DibSection& target);

// Which pixels of a box a figure covers: one byte per pixel, non-zero for covered.
struct Coverage {
    PixelRect box;
    std::size_t stride = 0;
    std::vector<std::uint8_t> mask;
    // The covered pixels once more as runs along the rows (right exclusive), where keep_runs made
    // them: a glyph is laid down many times, and a solid copy then fills its runs instead of
    // testing each byte of the mask.
    struct Run {
        std::int32_t y, left, right;
    };
    std::vector<Run> runs;
    bool covered(std::int32_t x, std::int32_t y) const {
        return mask[static_cast<std::size_t>(y - box.top) * stride +
                    static_cast<std::size_t>(x - box.left)] != 0;
    }
};

// Fills the coverage's runs from its mask.
void keep_runs(Coverage& coverage);

// What a pen or brush lays down: a solid colour, or a hatch (8 × 8 pixel pattern) whose gaps
// take the background colour when the background mode is opaque and stay untouched otherwise.
struct Ink {
    std::uint32_t color = 0;  // 0x00BBGGRR
    int hatch = -1;           // HS_* or -1 for solid
    std::optional<std::uint32_t> background;
};

// Combines the ink into every covered, visible pixel with the binary raster operation. The
// coverage may be placed moved by (shiftX, shiftY) pixels: a glyph drawn once, laid down
// wherever the text puts it.
void paint(DibSection& target, const Coverage& coverage, const ClipRects& clip, const Ink& ink,
           std::uint32_t rop2Mode, std::int32_t shiftX = 0, std::int32_t shiftY = 0);

// Combines the ink into a single pixel (the player's own line stepping); outside the bitmap or
// the clip nothing happens.
void paint_pixel(DibSection& target, std::int32_t x, std::int32_t y, const ClipRects& clip,
                 const Ink& ink, std::uint32_t rop2Mode);

// Whether the hatch pattern sets the pixel (x, y) of the bitmap.
bool hatch_bit(int hatch, std::int32_t x, std::int32_t y);

}  // namespace platform::raster
