#pragma once
// The row coding of bilevel TIFF pages (compression 2, CCITT modified Huffman run-length): each
// row coded alone as alternating white and black run lengths, starting with white, each run a
// make-up code for its multiple of 64 (where it has one) and a terminating code for the rest;
// the row padded with zero bits to a whole byte, bits from the most significant end.

#include <cstddef>
#include <cstdint>

namespace printconv {

// The most bytes a row of this many pixels can take: a one-pixel white run is the dearest, six
// bits a pixel; a row that starts black begins with an eight-bit white run of zero.
constexpr std::size_t ccitt_rle_max_bytes(std::uint32_t width) {
    return (std::size_t{width} * 6 + 8 + 7) / 8;
}

// Codes one row of width pixels, packed 1 bit a pixel, most significant bit first, 1 black
// (bits past width in the last byte are not read as pixels). Writes at most
// ccitt_rle_max_bytes(width) bytes to out and returns their count.
std::size_t ccitt_rle_code_row(const std::uint8_t* bits, std::uint32_t width, std::uint8_t* out);

}  // namespace printconv
