#pragma once
// Windows bitmap files as the overlay images use them: checked, mapped read-only, and read
// through bounds-checked views.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/file/file.h"

namespace printconv {

// What a bitmap file holds, as spans into its bytes.
struct BmpView {
    std::int32_t width = 0;
    std::int32_t height = 0;  // negative: rows stored top-down
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    // The info header and everything up to the pixel data (colour table included).
    std::span<const std::uint8_t> bitmapInfo;
    // The colour table: from the end of the info header up to the pixel data.
    std::span<const std::uint8_t> colourTable;
    // From the pixel data offset to the end of the file.
    std::span<const std::uint8_t> pixels;
};

// Checks a bitmap file's bytes: more than 53 bytes, "BM", a file-size field equal to the real
// size, an info header of at least 40 bytes that lies within the file, and a pixel data offset
// behind it and within the file. nullopt otherwise.
std::optional<BmpView> read_bmp(std::span<const std::uint8_t> file);

// A bitmap file mapped read-only, with its view.
struct MappedBmp {
    platform::FileMapping mapping;
    BmpView view;
};
std::optional<MappedBmp> map_bmp(const std::filesystem::path& path);

// The rows of an uncompressed bitmap of a bit count the image writer takes (1, 4, 8, 24),
// checked against the pixel data: the top line first, each of the file's padded row length. nullopt
// when the bit count is another, the bits are compressed or the pixel data is short.
struct BmpRows {
    std::span<const std::uint8_t> pixels;
    std::uint64_t rowLength = 0;
    std::uint64_t rows = 0;
    bool topDown = false;
    // File row of output row i (top line first).
    std::span<const std::uint8_t> row(std::uint64_t i) const {
        const std::uint64_t fileRow = topDown ? i : rows - 1 - i;
        return pixels.subspan(static_cast<std::size_t>(fileRow * rowLength),
                              static_cast<std::size_t>(rowLength));
    }
};
std::optional<BmpRows> bmp_rows(const BmpView& bmp);

}  // namespace printconv
