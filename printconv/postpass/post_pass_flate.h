#pragma once
// Flate coding for the post-pass: zlib streams (header and checksum) at the default level.

#include <cstdint>
#include <memory>
#include <span>

#include "printconv/postpass/post_pass_output.h"

namespace printconv {

// One compressor for the whole pass, reset for every stream: a document has a content stream per
// page and more, and zlib's working memory is better set up once than for each of them.
class FlateEncoder {
  public:
    FlateEncoder();
    ~FlateEncoder();
    FlateEncoder(const FlateEncoder&) = delete;
    FlateEncoder& operator=(const FlateEncoder&) = delete;

    // Writes the zlib stream of data into out. A zlib failure ends the data early and returns
    // false; what was written stays written, so the caller's length counts the bytes that are
    // there.
    bool encode(PdfOutput& out, std::span<const std::uint8_t> data);

    struct State;  // zlib's stream (defined where it is used)

  private:
    std::unique_ptr<State> state_;
};

}  // namespace printconv
