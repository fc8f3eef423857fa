#pragma once
// The geometry of a device-independent bitmap from its BITMAPINFOHEADER: how long the header and
// colour table are and how many bytes of pixel bits the bitmap needs. The recorder checks the
// bitmaps it is given with it, the reader the bitmaps it finds, and the player walks rows by it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace platform::emf {

struct DibLayout {
    std::int32_t width = 0;
    std::int32_t height = 0;  // positive: bottom-up rows; negative: top-down
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::size_t headerSize = 0;       // biSize
    std::size_t colorTableBytes = 0;  // bit-field masks included
    std::size_t stride = 0;           // bytes per row, a multiple of 4 (uncompressed bitmaps)
    std::size_t imageBytes = 0;       // pixel bits the bitmap needs
    std::size_t info_bytes() const { return headerSize + colorTableBytes; }
};

// Reads the header at the start of bitmapInfo. Usage is DIB_RGB_COLORS (4-byte colour entries) or
// DIB_PAL_COLORS (1: 2-byte palette indices). nullopt when the header does not fit, is shorter
// than a BITMAPINFOHEADER, has a zero or absurd geometry, or its colour table does not fit in
// bitmapInfo. For BI_RGB and BI_BITFIELDS imageBytes is stride × |height|; for other
// compressions it is biSizeImage.
std::optional<DibLayout> dib_layout(std::span<const std::uint8_t> bitmapInfo,
                                    std::uint32_t usage = 0);

// One colour channel of a 16- or 32-bit pixel: its field under a bit-field mask scaled to 0..255,
// truncated (a 5-bit field v gives trunc(v * 255 / 31)); 0 for an empty mask. The player and the
// PDF's image rows both read pixels with it, so the two outputs show the same colours.
std::uint8_t bit_field_channel(std::uint32_t pixel, std::uint32_t mask);

}  // namespace platform::emf
