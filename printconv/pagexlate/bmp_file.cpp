/*
 * Opens a bitmap file in two steps, headers first and rows later. map_bmp maps the file and has
 * read_bmp check its headers and cut it into spans; bmp_rows then decides from that view whether
 * the pixel data can be read as plain rows. No pixels are copied, so a BmpView or BmpRows is
 * usable only while the bytes it points into stay mapped.
 */
#include "printconv/pagexlate/bmp_file.h"

#include <cstdlib>

#include "platform/bytes/bytes.h"
#include "printconv/pagexlate/bitmap_rows.h"

namespace printconv {

namespace {

constexpr std::size_t MIN_FILE_SIZE = 54;  // more than 53 bytes
constexpr std::size_t FILE_HEADER_SIZE = 14;
constexpr std::uint32_t MIN_INFO_HEADER_SIZE = 40;
constexpr std::uint32_t BI_RGB = 0;

}  // namespace

std::optional<BmpView> read_bmp(std::span<const std::uint8_t> file) {
    if (file.size() < MIN_FILE_SIZE || file[0] != 'B' || file[1] != 'M') return std::nullopt;
    const auto fileSize = platform::read_le<std::uint32_t>(file, 2);
    if (!fileSize || *fileSize != file.size()) return std::nullopt;
    const auto pixelOffset = platform::read_le<std::uint32_t>(file, 10);
    const auto infoSize = platform::read_le<std::uint32_t>(file, 14);
    if (!pixelOffset || !infoSize || *infoSize < MIN_INFO_HEADER_SIZE) return std::nullopt;
    // Summed in 64 bits, so a header size near 4 GB cannot wrap round and pass the next test. A
    // 40-byte header ends at 54; with pixels at 1078 that leaves a 1024-byte colour table.
    const std::uint64_t infoEnd = FILE_HEADER_SIZE + static_cast<std::uint64_t>(*infoSize);
    if (infoEnd > *pixelOffset || *pixelOffset > file.size()) return std::nullopt;

    BmpView bmp;
    bmp.width = platform::read_le<std::int32_t>(file, 18).value_or(0);
    bmp.height = platform::read_le<std::int32_t>(file, 22).value_or(0);
    bmp.bitCount = platform::read_le<std::uint16_t>(file, 28).value_or(0);
    bmp.compression = platform::read_le<std::uint32_t>(file, 30).value_or(0);
    bmp.bitmapInfo = file.subspan(FILE_HEADER_SIZE, *pixelOffset - FILE_HEADER_SIZE);
    bmp.colourTable = file.subspan(infoEnd, *pixelOffset - infoEnd);
    bmp.pixels = file.subspan(*pixelOffset);
    return bmp;
}

std::optional<MappedBmp> map_bmp(const std::filesystem::path& path) {
    std::optional<platform::FileMapping> mapping = platform::FileMapping::map(path);
    if (!mapping) return std::nullopt;
    std::optional<BmpView> view = read_bmp(mapping->bytes());
    if (!view) return std::nullopt;
    // The view's spans were taken before this move, so they rely on the moved mapping keeping its
    // bytes at the same address.
    return MappedBmp{std::move(*mapping), *view};
}

std::optional<BmpRows> bmp_rows(const BmpView& bmp) {
    if (bmp.bitCount != 1 && bmp.bitCount != 4 && bmp.bitCount != 8 && bmp.bitCount != 24) {
        return std::nullopt;
    }
    if (bmp.compression != BI_RGB || bmp.width <= 0 || bmp.height == 0) return std::nullopt;
    BmpRows rows;
    rows.rowLength = dib_row_length(bmp.bitCount, static_cast<std::uint64_t>(bmp.width));
    rows.rows = static_cast<std::uint64_t>(std::llabs(bmp.height));
    rows.topDown = bmp.height < 0;
    // Dividing avoids the overflow that rows times rowLength could bring; the width test above
    // keeps the divisor from being zero.
    if (rows.rows > bmp.pixels.size() / rows.rowLength) return std::nullopt;
    rows.pixels = bmp.pixels.first(static_cast<std::size_t>(rows.rows * rows.rowLength));
    return rows;
}

}  // namespace printconv
