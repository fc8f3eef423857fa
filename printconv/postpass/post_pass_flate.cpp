#include "printconv/postpass/post_pass_flate.h"

#define ZLIB_CONST
#include <libdeflate.h>
#include <zlib.h>

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>
#include <vector>

namespace printconv {
namespace {

constexpr std::size_t OUTPUT_BLOCK = 1024;
// zlib counts input in unsigned int; larger data are fed in pieces.
constexpr std::size_t INPUT_PIECE = 1u << 30;

// libdeflate's working memory. The compressor's hash tables (about 200 KB at FLATE_LEVEL) are
// cleared at every stream, so all of their pages are written at the first one: mapped with
// MAP_POPULATE, they arrive in one call instead of one page fault per page, which is most of what
// the compressor costs a one-page job. Smaller blocks come from malloc. Each block starts with a
// header that says which it is and how long its mapping is.
constexpr std::size_t POPULATED_FROM = 64u << 10;
struct alignas(std::max_align_t) BlockHeader {
    std::size_t mapped;  // 0: from malloc
};

void* deflate_malloc(std::size_t size) {
    const std::size_t total = sizeof(BlockHeader) + size;
    if (total < size) return nullptr;
    void* block = nullptr;
    if (size >= POPULATED_FROM) {
        block = ::mmap(nullptr, total, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (block == MAP_FAILED) return nullptr;
        static_cast<BlockHeader*>(block)->mapped = total;
    } else {
        block = std::malloc(total);
        if (block == nullptr) return nullptr;
        static_cast<BlockHeader*>(block)->mapped = 0;
    }
    return static_cast<BlockHeader*>(block) + 1;
}

void deflate_free(void* pointer) {
    if (pointer == nullptr) return;
    BlockHeader* block = static_cast<BlockHeader*>(pointer) - 1;
    if (block->mapped != 0) {
        ::munmap(block, block->mapped);
    } else {
        std::free(block);
    }
}

libdeflate_compressor* alloc_compressor() {
    static const bool allocatorSet = [] {
        libdeflate_set_memory_allocator(deflate_malloc, deflate_free);
        return true;
    }();
    (void)allocatorSet;
    return libdeflate_alloc_compressor(FlateEncoder::FLATE_LEVEL);
}

}  // namespace

struct FlateEncoder::State {
    libdeflate_compressor* whole = nullptr;
    std::vector<std::uint8_t> compressed;  // reused for every whole-buffer stream
    // zlib's stream, set up on the first stream too large for the whole-buffer path.
    z_stream stream{};
    bool zlibReady = false;
    bool zlibTried = false;
    bool zlibUsed = false;  // a stream was coded since, so the next one needs a reset
};

FlateEncoder::FlateEncoder() : state_(std::make_unique<State>()) {
    state_->whole = alloc_compressor();
}

FlateEncoder::~FlateEncoder() {
    if (state_->whole != nullptr) libdeflate_free_compressor(state_->whole);
    if (state_->zlibReady) deflateEnd(&state_->stream);
}

bool FlateEncoder::encode(PdfOutput& out, std::span<const std::uint8_t> data) {
    if (data.size() <= WHOLE_BUFFER_LIMIT && state_->whole != nullptr) {
        return encode_whole(out, data);
    }
    return encode_in_pieces(out, data);
}

bool FlateEncoder::encode_whole(PdfOutput& out, std::span<const std::uint8_t> data) {
    State& s = *state_;
    const std::size_t bound = libdeflate_zlib_compress_bound(s.whole, data.size());
    try {
        if (s.compressed.size() < bound) s.compressed.resize(bound);
    } catch (const std::bad_alloc&) {
        return encode_in_pieces(out, data);
    }
    const std::size_t size = libdeflate_zlib_compress(s.whole, data.data(), data.size(),
                                                      s.compressed.data(), s.compressed.size());
    // With room for the bound the compressor cannot run short; should it, zlib does the stream.
    if (size == 0) return encode_in_pieces(out, data);
    out.write(std::span<const std::uint8_t>(s.compressed.data(), size));
    return true;
}

bool FlateEncoder::encode_in_pieces(PdfOutput& out, std::span<const std::uint8_t> data) {
    State& s = *state_;
    if (!s.zlibTried) {
        s.zlibTried = true;
        s.zlibReady = deflateInit(&s.stream, Z_DEFAULT_COMPRESSION) == Z_OK;
    }
    if (!s.zlibReady) return false;
    z_stream& z = s.stream;
    if (s.zlibUsed && deflateReset(&z) != Z_OK) return false;
    s.zlibUsed = true;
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
