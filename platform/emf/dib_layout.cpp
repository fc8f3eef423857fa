// Geometry of a device-independent bitmap from its header.

#include "platform/emf/dib_layout.h"

#include <bit>
#include <cstdlib>
#include <limits>

#include "platform/bytes/bytes.h"
#include "platform/emf/emf_format.h"

namespace platform::emf {

namespace {

// Bitmaps beyond this many pixel bytes are refused rather than trusted: the whole metafile is
// limited to 4 GiB by its 32-bit size fields anyway.
constexpr std::uint64_t MAX_IMAGE_BYTES = std::numeric_limits<std::uint32_t>::max();

}  // namespace

// Works from the header fields to the colour table and then to the rows, and returns at the first
// value that does not hold. Only the info bytes are seen here, so a caller still has to compare
// imageBytes with the bits it has.
std::optional<DibLayout> dib_layout(std::span<const std::uint8_t> bitmapInfo, std::uint32_t usage) {
    using platform::read_le;
    const auto size = read_le<std::uint32_t>(bitmapInfo, 0);
    // With 40 bytes declared and present, the fixed reads below, which end at byte 36, find their
    // bytes and are dereferenced unchecked.
    if (!size || *size < BITMAPINFOHEADER_SIZE || *size > bitmapInfo.size()) return std::nullopt;
    DibLayout dib;
    dib.headerSize = *size;
    dib.width = *read_le<std::int32_t>(bitmapInfo, 4);
    dib.height = *read_le<std::int32_t>(bitmapInfo, 8);
    dib.bitCount = *read_le<std::uint16_t>(bitmapInfo, 14);
    dib.compression = *read_le<std::uint32_t>(bitmapInfo, 16);
    const std::uint32_t sizeImage = *read_le<std::uint32_t>(bitmapInfo, 20);
    const std::uint32_t colorsUsed = *read_le<std::uint32_t>(bitmapInfo, 32);
    if (dib.width <= 0 || dib.height == 0 || dib.height == std::numeric_limits<std::int32_t>::min())
        return std::nullopt;
    switch (dib.bitCount) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            return std::nullopt;
    }

    const std::uint64_t entrySize = usage == DIB_RGB_COLORS ? 4 : 2;
    std::uint64_t entries = colorsUsed;
    // A count of 0 or one above 2^bitCount means the full table: 4 bits with 300 colours gives 16
    // entries. Deeper bitmaps keep their count, so there 0 means no table.
    if (dib.bitCount <= 8) {
        const std::uint64_t full = 1u << dib.bitCount;
        if (entries == 0 || entries > full) entries = full;
    }
    std::uint64_t tableBytes = entries * entrySize;
    // Bit-field masks follow a plain 40-byte header; longer headers hold them inside.
    if (dib.compression == BI_BITFIELDS && dib.headerSize == BITMAPINFOHEADER_SIZE)
        tableBytes += 12;
    if (tableBytes > bitmapInfo.size() - dib.headerSize) return std::nullopt;
    dib.colorTableBytes = static_cast<std::size_t>(tableBytes);

    const std::uint64_t rowBits = static_cast<std::uint64_t>(dib.width) * dib.bitCount;
    // 5 pixels of 24 bits are 120 bits, rounded up to 4 words or 16 bytes.
    const std::uint64_t stride = (rowBits + 31) / 32 * 4;
    std::uint64_t image = sizeImage;
    if (dib.compression == BI_RGB || dib.compression == BI_BITFIELDS)
        image = stride * static_cast<std::uint64_t>(std::llabs(dib.height));
    // Even the largest width and height at 32 bits multiply to just under 2^64, so image cannot
    // have wrapped before this test.
    if (stride > MAX_IMAGE_BYTES || image > MAX_IMAGE_BYTES) return std::nullopt;
    dib.stride = static_cast<std::size_t>(stride);
    dib.imageBytes = static_cast<std::size_t>(image);
    return dib;
}

std::uint8_t bit_field_channel(std::uint32_t pixel, std::uint32_t mask) {
    // countr_zero(0) is 32, and shifting a 32-bit value that far is undefined.
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const std::uint32_t field = mask >> shift;
    // Mask 0x07E0 and pixel 0x0400 give 32 * 255 / 63 = 129.
    return static_cast<std::uint8_t>(static_cast<std::uint64_t>((pixel & mask) >> shift) * 255 /
                                     field);
}

}  // namespace platform::emf
