#pragma once
// JPEG (DCT) coding of RGB images for the post-pass: one compression object for the whole pass,
// set up when the first image is coded (libjpeg is loaded only then, codec_libraries.h).

#include <cstdint>
#include <memory>
#include <span>
#include <string>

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

    // Loads libjpeg and sets up the compression object, once; false, with the reason in `error`,
    // when the library cannot be loaded (then no image can be coded).
    bool ready(std::string& error);

    // Writes a baseline JPEG of width x height RGB samples (rows of 3 x width bytes, top row
    // first) into out. farb selects the quality: 0, 1, 2, 3 give 95, 80, 65, 50, other values the
    // library's default. Without the library (ready) nothing is written and the result is false.
    // A library error is sent to the debug output and ends the data early:
    // the result is then false, and what was written stays written.
    bool encode(PdfOutput& out, std::span<const std::uint8_t> rgb, long width, long height,
                int farb);

    // The library's objects and what its callbacks reach (defined where they are used).
    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace printconv
