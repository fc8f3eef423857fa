#include "printconv/postpass/post_pass_flate.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <array>

namespace printconv {
namespace {

constexpr std::size_t OUTPUT_BLOCK = 1024;
// zlib counts input in unsigned int; larger data are fed in pieces.
constexpr std::size_t INPUT_PIECE = 1u << 30;

}  // namespace

struct FlateEncoder::State {
    z_stream stream{};
    bool ready = false;  // deflateInit succeeded
    bool used = false;   // a stream was coded since, so the next one needs a reset
};

FlateEncoder::FlateEncoder() : state_(std::make_unique<State>()) {
    state_->ready = deflateInit(&state_->stream, Z_DEFAULT_COMPRESSION) == Z_OK;
}

FlateEncoder::~FlateEncoder() {
    if (state_->ready) deflateEnd(&state_->stream);
}

bool FlateEncoder::encode(PdfOutput& out, std::span<const std::uint8_t> data) {
    State& s = *state_;
    if (!s.ready) return false;
    z_stream& z = s.stream;
    if (s.used && deflateReset(&z) != Z_OK) return false;
    s.used = true;
    std::array<std::uint8_t, OUTPUT_BLOCK> block;
    std::size_t fed = 0;
    z.avail_in = 0;
    for (;;) {
        if (z.avail_in == 0 && fed < data.size()) {
            std::size_t piece = std::min(INPUT_PIECE, data.size() - fed);
            z.next_in = data.data() + fed;
            z.avail_in = static_cast<uInt>(piece);
            fed += piece;
        }
        int flush = fed == data.size() ? Z_FINISH : Z_NO_FLUSH;
        z.next_out = block.data();
        z.avail_out = static_cast<uInt>(block.size());
        int rc = deflate(&z, flush);
        out.write(std::span(block.data(), block.size() - z.avail_out));
        if (rc == Z_STREAM_END) return true;
        // Z_BUF_ERROR only means no progress this round; with input and room given, it is final.
        if (rc != Z_OK) return false;
    }
}

}  // namespace printconv
