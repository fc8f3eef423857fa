#pragma once
// Flate coding for the post-pass: zlib streams (header, deflate data, Adler-32 checksum).

#include <cstdint>
#include <memory>
#include <span>

#include "printconv/postpass/post_pass_output.h"

namespace printconv {

// One compressor for the whole pass: a document has a content stream per page and more, and the
// compressor's working memory is better set up once than for each of them.
//
// Streams up to WHOLE_BUFFER_LIMIT bytes (every content stream, logos, small palette images) are
// compressed in one piece by libdeflate at FLATE_LEVEL: on the writer's content streams that
// gives slightly smaller data than zlib's default level in well under half the time. Larger
// streams go through zlib piece by piece at its default level, so that no buffer of their size is
// ever held.
class FlateEncoder {
  public:
    // Chosen by measurement on the 200 content streams of the benchmark invoice (1.64 MB):
    // level 4 383,360 bytes in 9.1 ms, 5 372,736 in 10.5 ms, 6 370,977 in 12.6 ms, 9 369,234 in
    // 22.5 ms (zlib's default about 380,000 in several times that). Above 5 each step costs more
    // time than its bytes are worth; below it the size grows.
    static constexpr int FLATE_LEVEL = 5;
    static constexpr std::size_t WHOLE_BUFFER_LIMIT = 2u << 20;

    FlateEncoder();
    ~FlateEncoder();
    FlateEncoder(const FlateEncoder&) = delete;
    FlateEncoder& operator=(const FlateEncoder&) = delete;

    // Writes the zlib stream of data into out. A compressor failure ends the data early and
    // returns false; what was written stays written, so the caller's length counts the bytes that
    // are there.
    bool encode(PdfOutput& out, std::span<const std::uint8_t> data);

    struct State;  // the compressors (defined where they are used)

  private:
    bool encode_whole(PdfOutput& out, std::span<const std::uint8_t> data);
    bool encode_in_pieces(PdfOutput& out, std::span<const std::uint8_t> data);

    std::unique_ptr<State> state_;
};

}  // namespace printconv
