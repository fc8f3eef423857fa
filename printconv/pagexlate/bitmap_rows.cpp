/*
 * Converts bitmap rows into PDF image samples and colour tables into RGB palettes. image_format
 * gives the output form of a bit count, channel_masks tells where 16- and 32-bit pixels keep their
 * colours, and convert_bitmap_row applies those masks to a stretch of one row. convert_file_row
 * handles whole rows without masks. The row functions check neither the bit count nor the buffer
 * sizes, so callers must settle both first.
 */
#include "printconv/pagexlate/bitmap_rows.h"

#include <algorithm>
#include <cstring>

#include "platform/emf/dib_layout.h"

namespace printconv {

namespace {

// A 5-bit channel scaled to 8 bits the way the bitmap's device does: truncated, not rounded.
constexpr std::uint8_t expand_channel(unsigned value) {
    // 31 gives 255 and 16 gives 131 (4080 / 31 = 131.6).
    return static_cast<std::uint8_t>(value * 255 / 31);
}

void swap_red_blue(std::uint8_t* rgb, std::uint64_t pixels) {
    for (std::uint64_t i = 0; i < pixels; ++i, rgb += 3)
        std::swap(rgb[0], rgb[2]);
}

}  // namespace

std::optional<ImageFormat> image_format(unsigned bitCount) {
    switch (bitCount) {
        case 1:
            return ImageFormat{1, 1, 1, 2};
        case 4:
            return ImageFormat{4, 3, 4, 16};
        case 8:
            return ImageFormat{8, 3, 8, 256};
        // Output pixels take three bytes whatever the input: a 16-bit row grows by half, and a
        // 32-bit row loses a quarter.
        case 16:
        case 32:
            return ImageFormat{24, 3, 8, 0};
        case 24:
            return ImageFormat{24, 3, 8, 0};
        default:
            return std::nullopt;
    }
}

ChannelMasks channel_masks(unsigned bitCount, bool bitFields,
                           std::span<const std::uint8_t> colourTable) {
    // A table too short for three masks falls back to the plain layout. Each mask is stored as
    // four bytes, lowest first.
    if (bitFields && colourTable.size() >= 12) {
        const auto mask = [&](std::size_t at) {
            return std::uint32_t{colourTable[at]} | std::uint32_t{colourTable[at + 1]} << 8 |
                   std::uint32_t{colourTable[at + 2]} << 16 |
                   std::uint32_t{colourTable[at + 3]} << 24;
        };
        return {mask(0), mask(4), mask(8)};
    }
    return bitCount == 16 ? MASKS_555 : MASKS_888;
}

void convert_bitmap_row(std::span<const std::uint8_t> row, unsigned bitCount, std::uint64_t x,
                        std::uint64_t count, std::uint8_t* out) {
    convert_bitmap_row(row, bitCount, x, count, out, bitCount == 16 ? MASKS_555 : MASKS_888);
}

void convert_bitmap_row(std::span<const std::uint8_t> row, unsigned bitCount, std::uint64_t x,
                        std::uint64_t count, std::uint8_t* out, const ChannelMasks& masks) {
    // With 4 bits per pixel, x = 3 and count = 2, firstBit is 12, so first is 1 and shift is 4.
    // The end is (4 * 5 + 7) / 8 = 3, which leaves two bytes available for one output byte.
    const std::uint64_t firstBit = bitCount * x;
    const std::size_t first = static_cast<std::size_t>(firstBit / 8);
    const unsigned shift = static_cast<unsigned>(firstBit % 8);
    // The bytes that hold the pixels x .. x + count - 1, the last one possibly in part.
    const std::size_t end = static_cast<std::size_t>((bitCount * (x + count) + 7) / 8);
    const std::uint8_t* in = row.data() + first;
    const std::size_t available = end - first;

    if (shift != 0) {
        // Only 1 and 4 bits per pixel start inside a byte: each output byte takes the low bits
        // of its own byte and the high bits of the next.
        const std::size_t outBytes = static_cast<std::size_t>((bitCount * count + 7) / 8);
        for (std::size_t k = 0; k < outBytes; ++k) {
            unsigned value = static_cast<unsigned>(in[k]) << shift;
            // The last output byte may need nothing from a following byte, which can lie outside
            // the row. With 1 bit per pixel, x = 3 and count = 2, one byte is available and the
            // low bits are filled with zeros.
            if (k + 1 < available) value |= in[k + 1] >> (8 - shift);
            out[k] = static_cast<std::uint8_t>(value);
        }
        return;
    }
    // Only layouts other than the plain ones take the route through the masks, for example 5-6-5.
    // Plain 5-5-5 and 8-8-8 pixels go on to the switch.
    if ((bitCount == 16 && masks != MASKS_555) || (bitCount == 32 && masks != MASKS_888)) {
        const unsigned bytes = bitCount / 8;
        for (std::uint64_t i = 0; i < count; ++i, in += bytes, out += 3) {
            std::uint32_t pixel = 0;
            // Pixels are stored lowest byte first, and the masks apply to the assembled number.
            for (unsigned b = 0; b < bytes; ++b)
                pixel |= std::uint32_t{in[b]} << (8 * b);
            out[0] = platform::emf::bit_field_channel(pixel, masks.red);
            out[1] = platform::emf::bit_field_channel(pixel, masks.green);
            out[2] = platform::emf::bit_field_channel(pixel, masks.blue);
        }
        return;
    }
    switch (bitCount) {
        case 16:
            for (std::uint64_t i = 0; i < count; ++i, in += 2, out += 3) {
                // The top bit belongs to no channel and is dropped: 0x7C00 has red 31 and becomes
                // 255, 0, 0.
                const unsigned pixel = in[0] | (in[1] << 8);
                out[0] = expand_channel((pixel >> 10) & 0x1F);
                out[1] = expand_channel((pixel >> 5) & 0x1F);
                out[2] = expand_channel(pixel & 0x1F);
            }
            break;
        case 32:
            for (std::uint64_t i = 0; i < count; ++i, in += 4, out += 3) {
                // The bytes are stored as blue, green, red and a fourth that is not copied.
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
            break;
        default:
            // The shift is 0 here, so the available bytes are exactly one unpadded output row. The
            // red and blue swap then works in place on the copy, leaving the source row unchanged.
            std::memcpy(out, in, available);
            if (bitCount == 24) swap_red_blue(out, count);
            break;
    }
}

void convert_file_row(std::span<const std::uint8_t> row, unsigned bitCount, std::uint64_t width,
                      std::uint8_t* out) {
    // Leaves out the row's padding: five pixels of 4 bits take 3 bytes, though the stored row has
    // 4.
    const std::size_t length = static_cast<std::size_t>((bitCount * width + 7) / 8);
    std::memcpy(out, row.data(), length);
    if (bitCount == 24) swap_red_blue(out, width);
}

RgbPalette palette_from_colour_table(std::span<const std::uint8_t> colourTable, int entries) {
    RgbPalette palette{};
    // Limited by the whole quads stored and by the 256 triples of the palette, so a larger entries
    // value cannot write past it. A 40-byte table with entries = 16 fills 10 colours, and the
    // other six keep the zeros set above.
    const std::size_t stored = std::min<std::size_t>(colourTable.size() / 4, palette.size() / 3);
    const std::size_t count = std::min<std::size_t>(stored, static_cast<std::size_t>(entries));
    for (std::size_t i = 0; i < count; ++i) {
        palette[3 * i] = colourTable[4 * i + 2];
        palette[3 * i + 1] = colourTable[4 * i + 1];
        palette[3 * i + 2] = colourTable[4 * i];
    }
    return palette;
}

}  // namespace printconv
