#pragma once
// Rows of device-independent bitmaps turned into the sample rows of PDF images: one bit count at
// a time, one row at a time, into a buffer the caller owns. Nothing here allocates or reads
// outside the spans it is given.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace printconv {

// Bytes per row of a device-independent bitmap: bitCount × width bits in whole bytes, padded to
// a multiple of 4. Widths up to 2^31 and bit counts up to 32 cannot overflow.
constexpr std::uint64_t dib_row_length(unsigned bitCount, std::uint64_t width) {
    return ((bitCount * width + 7) / 8 + 3) / 4 * 4;
}

// How the rows of one bit count are written as an image.
struct ImageFormat {
    unsigned outputBits = 0;  // bits per pixel of an output row
    int components = 0;       // 1 (palette indices of 1 bit) or 3
    int bitsPerComponent = 0;
    int paletteEntries = 0;  // 0: no palette (RGB samples)
};

// The image form of a bit count: 1, 4 and 8 become palette images of 2, 16 and 256 entries;
// 16, 24 and 32 become RGB images of 8 bits per component. Other bit counts have none.
std::optional<ImageFormat> image_format(unsigned bitCount);

// Bytes of one output row of width pixels, not padded.
constexpr std::size_t image_row_length(const ImageFormat& format, std::uint64_t width) {
    return static_cast<std::size_t>((format.outputBits * width + 7) / 8);
}

// Where a 16- or 32-bit pixel keeps its red, green and blue: the three masks of a BI_BITFIELDS
// bitmap (5-6-5 is the common 16-bit one), or the plain layouts, 5-5-5 and 8-8-8.
struct ChannelMasks {
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
    bool operator==(const ChannelMasks&) const = default;
};
constexpr ChannelMasks MASKS_555{0x7C00, 0x03E0, 0x001F};
constexpr ChannelMasks MASKS_888{0xFF0000, 0x00FF00, 0x0000FF};

// The masks of a bitmap: a BI_BITFIELDS colour table's three (at least 12 bytes), else the plain
// layout of its bit count.
ChannelMasks channel_masks(unsigned bitCount, bool bitFields,
                           std::span<const std::uint8_t> colourTable);

// Converts count pixels from pixel x on of one bitmap row into out (image_row_length bytes):
// rows that start inside a byte are shifted to the byte boundary; 16- and 32-bit pixels become
// R, G, B through their masks (each field scaled to 0..255, truncated, as the page images
// scale it); 24-bit pixels have blue and red swapped. The row must hold the bytes up to pixel
// x + count (the caller checks); bits beyond them are never read.
void convert_bitmap_row(std::span<const std::uint8_t> row, unsigned bitCount, std::uint64_t x,
                        std::uint64_t count, std::uint8_t* out);
void convert_bitmap_row(std::span<const std::uint8_t> row, unsigned bitCount, std::uint64_t x,
                        std::uint64_t count, std::uint8_t* out, const ChannelMasks& masks);

// The same for the rows of a bitmap file drawn whole: 24-bit pixels swapped to R, G, B, every
// other bit count copied (palette indices stay as they are).
void convert_file_row(std::span<const std::uint8_t> row, unsigned bitCount, std::uint64_t width,
                      std::uint8_t* out);

// A palette for PDF images: RGB triples.
using RgbPalette = std::array<std::uint8_t, 256 * 3>;

// entries RGB triples from a colour table of BGRX quads. Entries that the table does not hold
// are black, so a bitmap that stores fewer colours than its bit count allows still draws.
RgbPalette palette_from_colour_table(std::span<const std::uint8_t> colourTable, int entries);

}  // namespace printconv
