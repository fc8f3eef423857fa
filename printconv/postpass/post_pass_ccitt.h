#pragma once
// CCITT fax coding of 1-bit images for the post-pass, by libtiff's encoder (libtiff is loaded when
// the first image is coded, codec_libraries.h).

#include <cstdint>
#include <span>
#include <string>

#include "printconv/postpass/post_pass_output.h"

namespace printconv {

// Loads libtiff, once; false, with the reason in `error`, when it cannot be loaded.
bool ccitt_ready(std::string& error);

// Writes the CCITT coding of width x height 1-bit samples (rows of (width + 7) / 8 bytes, top row
// first, 1 bits coded as black) into out, every row starting on a byte boundary: Group 3
// one-dimensional with an end-of-line code before each row for swartz 0 and any value other than
// 1, modified Huffman run lengths without end-of-line codes for swartz 1. A libtiff error ends
// the rows early and returns false; what was written stays written.
//
// Without libtiff (ccitt_ready) nothing is written and the result is false.
bool write_ccitt(PdfOutput& out, std::span<const std::uint8_t> samples, long width, long height,
                 int swartz);

}  // namespace printconv
