#pragma once
// The bilevel rows of TIFF pages: a row of 24-bit pixels (either colour order) as bits, most
// significant first, set for black. A pixel is black when its lightness
// (200 (max + min) + 255) / 510 is below 100, that is when max + min of its three values is at
// most 253.

#include <cstdint>

namespace printconv {

// Packs width pixels into (width + 7) / 8 bytes of bits. Takes the widest way the processor
// offers; every way gives the same bits.
void pack_row(const std::uint8_t* pixels, std::uint32_t width, std::uint8_t* bits);

// The way every x86-64 processor has (SSE2), or plain code elsewhere: the judge of the others.
void pack_row_portable(const std::uint8_t* pixels, std::uint32_t width, std::uint8_t* bits);

}  // namespace printconv
