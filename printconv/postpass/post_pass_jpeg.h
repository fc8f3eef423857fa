#pragma once
// JPEG (DCT) coding of RGB images for the post-pass: one compression object for the whole pass.

#include <cstdint>
#include <memory>
#include <span>

#include "printconv/postpass/post_pass_output.h"

namespace printconv {

class JpegEncoder {
  public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // Whether a JPEG can hold an image of this size at all.
    static bool can_encode(long width, long height);

    // Writes a baseline JPEG of width x height RGB samples (rows of 3 x width bytes, top row
    // first) into out. farb selects the quality: 0, 1, 2, 3 give 95, 80, 65, 50, other values the
    // library's default. A library error is sent to the debug output and ends the data early:
    // the result is then false, and what was written stays written.
    bool encode(PdfOutput& out, std::span<const std::uint8_t> rgb, long width, long height,
                int farb);

    // The library's objects and what its callbacks reach (defined where they are used).
    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace printconv
