#pragma once
// Sample pictures for the post-pass tests and benchmark: a smooth photo-like RGB picture and a
// scan-like 1-bit page with text-like marks.

#include <cstdint>
#include <vector>

namespace postpass_test {

// Rows of 3 x width bytes, top row first.
std::vector<std::uint8_t> photo_rgb(int width, int height);
// Rows of (width + 7) / 8 bytes, most significant bit first, 1 = ink.
std::vector<std::uint8_t> scan_bits(int width, int height);
// Rows of width bytes (8 bits) or (width + 1) / 2 bytes (4 bits) of palette indices.
std::vector<std::uint8_t> palette_indices(int width, int height, int bits);

}  // namespace postpass_test
