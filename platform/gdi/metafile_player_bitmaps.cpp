// Bitmaps of the metafile player (StretchDIBits, BitBlt with a source): every depth of an
// uncompressed device-independent bitmap, stretched by the stretch mode and combined with the
// ternary raster operation.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/emf/dib_layout.h"
#include "platform/gdi/metafile_playback.h"

namespace platform::player {

namespace {

// The four bytes are joined lowest first, so the result does not depend on the host's byte order
// or on alignment. Nothing is checked here: at + 3 must lie inside the span.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
           std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

// Decodes source rows into 0x00BBGGRR colours.
class RowDecoder {
  public:
    // The colour table or the masks are read out of info once, here, while bits is kept as a view
    // that decode reads later. The pixel data must therefore outlive the decoder; info need not.
    RowDecoder(const emf::DibLayout& layout, std::span<const std::uint8_t> info,
               std::span<const std::uint8_t> bits)
        : layout_(layout), bits_(bits) {
        const std::size_t tableAt = layout.headerSize;
        // With BI_BITFIELDS the three 32-bit values after the header are channel masks, not
        // colours. They are kept in the order red, green, blue, which pixel() relies on when it
        // places the channels.
        if (layout.compression == BI_BITFIELDS && layout.colorTableBytes >= 12) {
            masks_[0] = read_u32(info, tableAt);
            masks_[1] = read_u32(info, tableAt + 4);
            masks_[2] = read_u32(info, tableAt + 8);
        } else if (layout.bitCount == 16) {
            // Without masks of its own a 16-bit pixel has five bits per channel: red in bits 10 to
            // 14, green in 5 to 9, blue in 0 to 4.
            masks_[0] = 0x7C00, masks_[1] = 0x03E0, masks_[2] = 0x001F;
        } else {
            masks_[0] = 0xFF0000, masks_[1] = 0x00FF00, masks_[2] = 0x0000FF;
            // Table entries lie in memory as blue, green, red and a fourth byte that is dropped.
            // The bytes 10 20 30 00 (hex) become 0x00102030, with red lowest. An incomplete entry
            // at the end of the table is left out.
            for (std::size_t at = tableAt; at + 4 <= tableAt + layout.colorTableBytes; at += 4) {
                palette_.push_back(std::uint32_t{info[at + 2]} | std::uint32_t{info[at + 1]} << 8 |
                                   std::uint32_t{info[at]} << 16);
            }
        }
    }

    // The colours of columns [first, last) of the row at memory index `memoryRow`.
    void decode(std::int32_t memoryRow, std::int32_t first, std::int32_t last,
                std::vector<ColorRef>& out) const {
        // Needs first <= last, since a negative difference would turn into a huge size. The buffer
        // is reused from call to call, and out[0] is column first, not column 0.
        out.resize(static_cast<std::size_t>(last - first));
        const std::uint8_t* row =
            bits_.data() + layout_.stride * static_cast<std::size_t>(memoryRow);
        for (std::int32_t x = first; x < last; ++x)
            out[x - first] = pixel(row, x);
    }

  private:
    // A pixel may name an entry beyond a short colour table, such as index 200 with 16 entries; it
    // comes out black instead of reading past the palette.
    ColorRef indexed(std::uint32_t index) const {
        return index < palette_.size() ? palette_[index] : 0;
    }
    ColorRef pixel(const std::uint8_t* row, std::int32_t x) const {
        switch (layout_.bitCount) {
            case 1:
                // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 and
                // shifts by 7 - 2 = 5.
                return indexed((row[x >> 3] >> (7 - (x & 7))) & 1);
            case 4:
                // Two pixels share a byte, the even column in the high half: x = 4 takes the high
                // four bits of byte 2, x = 5 the low four.
                return indexed((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF);
            case 8:
                return indexed(row[x]);
            case 16: {
                const std::uint32_t v = std::uint32_t{row[2 * x]} | std::uint32_t{row[2 * x + 1]}
                                                                        << 8;
                return emf::bit_field_channel(v, masks_[0]) |
                       emf::bit_field_channel(v, masks_[1]) << 8 |
                       std::uint32_t{emf::bit_field_channel(v, masks_[2])} << 16;
            }
            case 24:
                return std::uint32_t{row[3 * x + 2]} | std::uint32_t{row[3 * x + 1]} << 8 |
                       std::uint32_t{row[3 * x]} << 16;
            case 32: {
                const std::uint8_t* p = row + 4 * x;
                // All four bytes are joined because masks from the header may select any of the 32
                // bits. With the default masks the top byte has no influence.
                const std::uint32_t v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                        std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
                return emf::bit_field_channel(v, masks_[0]) |
                       emf::bit_field_channel(v, masks_[1]) << 8 |
                       std::uint32_t{emf::bit_field_channel(v, masks_[2])} << 16;
            }
            default:
                return 0;
        }
    }

    emf::DibLayout layout_;
    std::span<const std::uint8_t> bits_;
    std::vector<ColorRef> palette_;
    std::uint32_t masks_[3] = {};
};

// For every destination pixel of a span, the source pixels [first, last) it stands for and the
// one it samples.
struct SourceRange {
    // As source_ranges fills it, 0 <= first < last <= count and 0 <= sample < count, counted from
    // the start of the source rectangle, so users index without further checks.
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::int32_t sample = 0;
};

// Destination pixel i in [span.first, span.last) covers [i, i + 1), which the mapping
// source = (position - a) * count / (b - a) turns into a range of source pixels.
std::vector<SourceRange> source_ranges(PixelSpan span, double a, double b, std::int32_t count) {
    std::vector<SourceRange> ranges;
    ranges.reserve(static_cast<std::size_t>(std::max(0, span.last - span.first)));
    // Needs a != b and count >= 1. If b < a the factor is negative and the picture is mirrored.
    // With count 8, a = 0 and b = 4 it is 2, and pixel 1 covers source pixels [2, 4) and samples
    // 3; with a = 4 and b = 0, pixel 0 covers [6, 8) and samples 7.
    const double per = count / (b - a);
    for (std::int32_t i = span.first; i < span.last; ++i) {
        double u0 = (i - a) * per;
        double u1 = (i + 1 - a) * per;
        if (u0 > u1) std::swap(u0, u1);
        const double centre = (i + 0.5 - a) * per;
        SourceRange r;
        r.sample = std::clamp(static_cast<std::int32_t>(std::floor(centre)), 0, count - 1);
        // The small tolerance keeps rounding noise from pulling in a neighbour: an end of
        // 3.0000000001 still gives last = 3, not 4. The lower bound first + 1 leaves at least one
        // pixel in the range when enlarging, where a destination pixel covers less than one source
        // pixel.
        r.first = std::clamp(static_cast<std::int32_t>(std::floor(u0 + 1e-9)), 0, count - 1);
        r.last = std::clamp(static_cast<std::int32_t>(std::ceil(u1 - 1e-9)), r.first + 1, count);
        ranges.push_back(r);
    }
    return ranges;
}

// Stretches the source rectangle onto entry.area (inside the destination box of xs × ys,
// whose edges the key holds) by the stretch mode: BLACKONWHITE keeps the dark pixels of what is
// shrunk (AND), WHITEONBLACK the light ones (OR), HALFTONE averages, the others sample.
void stretch_area(const emf::DibLayout& layout, std::span<const std::uint8_t> info,
                  std::span<const std::uint8_t> bits, PixelSpan xs, PixelSpan ys,
                  const StretchKey& key, StretchedBitmap& entry) {
    // The caller must have set entry.area and sized entry.pixels already; rows are written through
    // a raw pointer, which does not grow the vector.
    const raster::PixelRect& area = entry.area;
    if (area.empty()) return;
    const std::vector<SourceRange> columns = source_ranges(xs, key.left, key.right, key.srcSize.cx);
    const std::vector<SourceRange> rows = source_ranges(ys, key.top, key.bottom, key.srcSize.cy);
    const RowDecoder decoder(layout, info, bits);
    const bool bottomUp = layout.height > 0;
    // Source row r of the rectangle (0: its top) in memory order. The rectangle's y counts from
    // the bitmap's first row in memory, as the engine counts it for both row orders.
    auto memory_row = [&](std::int32_t r) {
        // In a bottom-up bitmap the top row of the rectangle comes last in memory: with src.y = 2
        // and three rows, r = 0 reads memory row 4 and r = 2 reads row 2.
        return bottomUp ? key.src.y + (key.srcSize.cy - 1 - r) : key.src.y + r;
    };
    std::vector<ColorRef> line(static_cast<std::size_t>(key.srcSize.cx));
    std::int32_t decodedRow = -1;
    // One decoded row is remembered, so neighbouring destination rows that need the same source
    // row decode it once. The returned reference is to the shared buffer, which the next call with
    // another row overwrites.
    auto source_line = [&](std::int32_t r) -> const std::vector<ColorRef>& {
        if (r != decodedRow) {
            decoder.decode(memory_row(r), key.src.x, key.src.x + key.srcSize.cx, line);
            decodedRow = r;
        }
        return line;
    };

    const std::uint32_t mode = key.stretchMode;
    // The ranges were built for the whole span, whereas the area may start further in; this offset
    // leads from an area column to its range. Rows are shifted in the same way by ys.first.
    const std::size_t first = static_cast<std::size_t>(area.left - xs.first);
    const std::size_t width = static_cast<std::size_t>(area.right - area.left);
    std::vector<ColorRef> result(width);
    // Averaging needs four slots per pixel, three channel sums and the number of pixels added; the
    // bitwise modes need one packed colour.
    std::vector<std::uint32_t> acc(mode == HALFTONE ? width * 4 : width);
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        const SourceRange& rr = rows[static_cast<std::size_t>(y - ys.first)];
        if (mode == BLACKONWHITE || mode == WHITEONBLACK || mode == HALFTONE) {
            const bool andMode = mode == BLACKONWHITE;
            // The start value must be neutral for the operation: all ones for AND, zero for OR and
            // for the sums.
            std::fill(acc.begin(), acc.end(), andMode ? 0xFFFFFFu : 0u);
            for (std::int32_t r = rr.first; r < rr.last; ++r) {
                const std::vector<ColorRef>& s = source_line(r);
                for (std::size_t i = 0; i < width; ++i) {
                    const SourceRange& cr = columns[first + i];
                    for (std::int32_t c = cr.first; c < cr.last; ++c) {
                        const ColorRef v = s[static_cast<std::size_t>(c)];
                        if (mode == HALFTONE) {
                            acc[4 * i] += v & 0xFF;
                            acc[4 * i + 1] += (v >> 8) & 0xFF;
                            acc[4 * i + 2] += (v >> 16) & 0xFF;
                            acc[4 * i + 3] += 1;
                        } else if (andMode) {
                            // AND and OR work on the bits of the packed colour, not on brightness:
                            // pure blue and pure green combine to black under AND and to cyan
                            // under OR.
                            acc[i] &= v;
                        } else {
                            acc[i] |= v;
                        }
                    }
                }
            }
            for (std::size_t i = 0; i < width; ++i) {
                if (mode == HALFTONE) {
                    // Adding n / 2 rounds to the nearest value: 0 and 255 sum to 255, and (255 +
                    // 1) / 2 gives 128.
                    const std::uint32_t n = std::max<std::uint32_t>(acc[4 * i + 3], 1);
                    result[i] = (acc[4 * i] + n / 2) / n | ((acc[4 * i + 1] + n / 2) / n) << 8 |
                                ((acc[4 * i + 2] + n / 2) / n) << 16;
                } else {
                    result[i] = acc[i];
                }
            }
        } else {
            const std::vector<ColorRef>& s = source_line(rr.sample);
            for (std::size_t i = 0; i < width; ++i)
                result[i] = s[static_cast<std::size_t>(columns[first + i].sample)];
        }
        std::uint8_t* out =
            entry.pixels.data() + static_cast<std::size_t>(y - area.top) * 3 * width;
        for (std::size_t i = 0; i < width; ++i) {
            // Stored as blue, green, red, the byte order of the target's rows, so that a plain
            // copy can later move whole runs.
            out[3 * i] = static_cast<std::uint8_t>(result[i] >> 16);
            out[3 * i + 1] = static_cast<std::uint8_t>(result[i] >> 8);
            out[3 * i + 2] = static_cast<std::uint8_t>(result[i]);
        }
    }
}

}  // namespace

// Checks the source, maps the destination to pixels, takes the stretched picture from the cache or
// makes it, and then combines it with the target inside the clip. Input that fails a check draws
// nothing and reports nothing.
void Playback::stretch_bits(Point dest, Size destSize, Point src, Size srcSize,
                            std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits,
                            std::uint32_t usage, std::uint32_t rop) {
    const std::optional<emf::DibLayout> layout = emf::dib_layout(info, usage);
    if (!layout || usage != DIB_RGB_COLORS) return;
    if (layout->compression != BI_RGB && layout->compression != BI_BITFIELDS) return;
    // The decoder does not check its reads against the size of bits, so the data must be complete
    // before any row is decoded.
    if (bits.size() < layout->imageBytes) return;
    // A negative destination size is let through, since source_ranges can run backwards; a source
    // size must be positive, as it becomes the pixel count there.
    if (destSize.cx == 0 || destSize.cy == 0 || srcSize.cx <= 0 || srcSize.cy <= 0) return;
    const std::int32_t bitmapHeight = std::abs(layout->height);
    // The source rectangle inside the bitmap; the engine draws nothing of what lies outside.
    if (src.x < 0 || src.y < 0 || std::int64_t{src.x} + srcSize.cx > layout->width ||
        std::int64_t{src.y} + srcSize.cy > bitmapHeight) {
        return;
    }

    const double ax = edge_x(dx(dest.x));
    const double bx = edge_x(dx(dest.x) + length_x(destSize.cx));
    const double ay = edge_y(dy(dest.y));
    const double by = edge_y(dy(dest.y) + length_y(destSize.cy));
    const PixelSpan xs = centre_span(ax, bx);
    const PixelSpan ys = centre_span(ay, by);
    const raster::PixelRect box{xs.first, ys.first, xs.last, ys.last};
    // Clipping comes before any stretching, so a picture that is wholly hidden costs no decoding.
    const std::vector<raster::PixelRect> parts = raster::visible_parts(box, state_.clip, target_);
    if (parts.empty()) return;

    // Every visible part lies inside the page bitmap: only that much of the box is stretched.
    const raster::PixelRect area =
        raster::intersect(box, raster::PixelRect{0, 0, target_.width(), target_.height()});
    const std::uint32_t mode = state_.stretchMode;
    const StretchKey key{ax, bx, ay, by, src, srcSize, mode};
    // The key holds placement, source rectangle and mode but nothing of the picture itself, so the
    // header and pixel bytes go along with it. The clip is not part of it: the area is cut to the
    // page bitmap alone, and one entry can serve under different clips.
    const StretchedBitmap* stretched = stretched_.find(key, info, bits);
    if (stretched == nullptr) {
        StretchedBitmap entry;
        entry.key = key;
        entry.area = area;
        entry.pixels.resize(entry.stride() * static_cast<std::size_t>(area.bottom - area.top));
        stretch_area(*layout, info, bits, xs, ys, key, entry);
        // The source bytes are copied because the spans do not own them. An entry too large to be
        // keepable skips these copies but is still used for this drawing.
        if (StretchCache::keepable(info.size() + bits.size() + entry.pixels.size())) {
            entry.info.assign(info.begin(), info.end());
            entry.bits.assign(bits.begin(), bits.end());
        }
        // The local entry has been moved from after this, so drawing goes on through the reference
        // that the cache returns.
        stretched = &stretched_.keep(std::move(entry));
    }

    // Bits 16 to 23 of the code are the truth table of the ternary operation: 0x00CC0020 gives
    // 0xCC.
    const std::uint8_t index = static_cast<std::uint8_t>(rop >> 16);
    const std::optional<raster::Ink> brush = brush_ink();
    // Without a brush the pattern operand is zero, that is black.
    const ColorRef pattern = brush ? brush->color : 0;
    const std::uint8_t pb = static_cast<std::uint8_t>(pattern >> 16);
    const std::uint8_t pg = static_cast<std::uint8_t>(pattern >> 8);
    const std::uint8_t pr = static_cast<std::uint8_t>(pattern);
    for (const raster::PixelRect& part : parts) {
        const std::size_t bytes = 3 * static_cast<std::size_t>(part.right - part.left);
        for (std::int32_t y = part.top; y < part.bottom; ++y) {
            std::uint8_t* to = target_.row(y) + 3 * static_cast<std::size_t>(part.left);
            // The stretched rows start at area.left, not at the part's own left edge, hence the
            // offset; y is passed as a page row.
            const std::uint8_t* from =
                stretched->row(y) + 3 * static_cast<std::size_t>(part.left - area.left);
            if (index == 0xCC) {  // SRCCOPY
                std::memcpy(to, from, bytes);
                continue;
            }
            for (std::size_t i = 0; i < bytes; i += 3) {
                // The operation is bitwise, so the channels can be handled separately as long as
                // pattern, source and target bytes are of the same channel: blue, green, then red.
                to[i] = raster::rop3(index, pb, from[i], to[i]);
                to[i + 1] = raster::rop3(index, pg, from[i + 1], to[i + 1]);
                to[i + 2] = raster::rop3(index, pr, from[i + 2], to[i + 2]);
            }
        }
    }
}

}  // namespace platform::player
