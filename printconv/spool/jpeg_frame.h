#pragma once
// What the bits of a JPEG bitmap say about its picture, read from the JPEG's own markers. Both
// sides of the spool file use it: the converter puts a document's JPEG data into a bitmap record
// only when a PDF page can carry it unchanged, and printconv checks the record against it before
// it embeds or decodes anything.

#include <cstdint>
#include <optional>
#include <span>

namespace printconv::spool {

struct JpegFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int components = 0;  // 1 (grey) or 3 (colour)
};

// The frame of a sequential (baseline or extended) JPEG of 8-bit samples and 1 or 3 components,
// which every PDF reader decodes; nullopt for anything else (progressive, lossless, arithmetic
// coding, 12 bits, CMYK) and for data that is cut short or not a JPEG. Only the markers up to the
// frame header are read, every length checked against the data.
std::optional<JpegFrame> sequential_jpeg_frame(std::span<const std::uint8_t> data);

}  // namespace printconv::spool
