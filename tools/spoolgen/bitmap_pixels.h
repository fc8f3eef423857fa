#pragma once
// The colour table and pixel bits of a bitmap record, from their description in a job: given as
// they are (hex), row by row, one fill value, or a character picture with a legend.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "json_values.h"
#include "printconv/spool/drawing_records.h"

namespace spoolgen {

// Bytes of one DIB row: bitCount x width bits, padded to a multiple of 4 bytes.
std::uint64_t dib_row_bytes(std::int32_t width, std::uint16_t bitCount);

// The colour table: "colourTable" (hex) or "palette" (colours, the table filled with black up
// to "paletteEntries" entries when that is given); without either, a grey ramp of
// 2^bits entries for 1..8 bits per pixel, the three 5-5-5 or 8-8-8 masks for BI_BITFIELDS, else
// nothing.
std::vector<std::uint8_t> build_colour_table(const json& bitmap,
                                             const printconv::spool::BitmapInfoHeader& info);

// The pixel bits: "bits" (hex, as they are), "rows" (hex per stored row, padded to the row
// length), "fill" (every pixel) or "picture" with "legend" (top line first); zero rows without
// any of them.
std::vector<std::uint8_t> build_pixel_bits(const json& bitmap,
                                           const printconv::spool::BitmapInfoHeader& info);

}  // namespace spoolgen
