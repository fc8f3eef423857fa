#include "printconv/delivery/row_packing.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>

namespace printconv {

namespace {

bool black(const std::uint8_t* p) {
    const int high = std::max({p[0], p[1], p[2]});
    const int low = std::min({p[0], p[1], p[2]});
    return high + low <= 253;
}

// Eight white pixels (24 bytes of 0xFF): most of a page is paper.
bool white_eight(const std::uint8_t* pixels) {
    std::uint64_t a, b, c;
    std::memcpy(&a, pixels, 8);
    std::memcpy(&b, pixels + 8, 8);
    std::memcpy(&c, pixels + 16, 8);
    return (a & b & c) == ~std::uint64_t{0};
}

#if defined(__SSE2__)
// Bits 0, 3, 6 and 9 of the index as four bits, bit 0 the most significant.
constexpr auto STRIDE_THREE = [] {
    std::array<std::uint8_t, 4096> table{};
    for (unsigned v = 0; v < table.size(); ++v) {
        for (unsigned k = 0; k < 4; ++k)
            table[v] |= static_cast<std::uint8_t>(((v >> (3 * k)) & 1u) << (3 - k));
    }
    return table;
}();

// The rule for sixteen pixels at once, as two bytes of bits. Reads two bytes beyond the
// sixteenth pixel.
void pack_sixteen(const std::uint8_t* pixels, std::uint8_t* bits) {
    const __m128i limit = _mm_set1_epi8(static_cast<char>(253));
    std::uint64_t blacks = 0;  // one bit per byte; byte 3k stands for pixel k
    for (int part = 0; part < 3; ++part) {
        const std::uint8_t* q = pixels + 16 * part;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2));
        // At byte 3k: max and min of pixel k's three values.
        const __m128i high = _mm_max_epu8(a, _mm_max_epu8(b, c));
        const __m128i low = _mm_min_epu8(a, _mm_min_epu8(b, c));
        // max + min <= 253 as max <= 253 and min <= 253 - max, without leaving a byte.
        const __m128i room = _mm_subs_epu8(limit, high);
        const __m128i black = _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(high, limit), high),
                                            _mm_cmpeq_epi8(_mm_max_epu8(low, room), room));
        blacks |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(black)))
                  << (16 * part);
    }
    // Every third bit, four pixels a look-up.
    auto nibble = [blacks](int chunk) {
        return static_cast<unsigned>(STRIDE_THREE[(blacks >> (12 * chunk)) & 0xFFF]);
    };
    bits[0] = static_cast<std::uint8_t>(nibble(0) << 4 | nibble(1));
    bits[1] = static_cast<std::uint8_t>(nibble(2) << 4 | nibble(3));
}
#endif

#if defined(__x86_64__)
// The bits of a byte in the opposite order.
constexpr auto REVERSED = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned v = 0; v < table.size(); ++v) {
        for (unsigned k = 0; k < 8; ++k)
            table[v] |= static_cast<std::uint8_t>(((v >> k) & 1u) << (7 - k));
    }
    return table;
}();

// 32 pixels at a time with AVX2, every third mask bit gathered with BMI2's pext; the rest of the
// row the portable way. Reads two bytes beyond the 32nd pixel.
__attribute__((target("avx2,bmi2"))) void pack_row_avx2(const std::uint8_t* pixels,
                                                        std::uint32_t width, std::uint8_t* bits) {
    const __m256i limit = _mm256_set1_epi8(static_cast<char>(253));
    const __m256i white = _mm256_set1_epi8(-1);
    std::uint32_t x = 0;
    for (; x + 33 <= width; x += 32, pixels += 96) {
        const __m256i paper = _mm256_and_si256(
            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels)),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 32))),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 64)));
        std::uint32_t packed = 0;
        if (!_mm256_testc_si256(paper, white)) {
            std::uint32_t blacks[3];  // one bit per byte; byte 3k stands for pixel k
            for (int part = 0; part < 3; ++part) {
                const std::uint8_t* q = pixels + 32 * part;
                const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
                const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
                const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 2));
                const __m256i high = _mm256_max_epu8(a, _mm256_max_epu8(b, c));
                const __m256i low = _mm256_min_epu8(a, _mm256_min_epu8(b, c));
                const __m256i room = _mm256_subs_epu8(limit, high);
                const __m256i black =
                    _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(high, limit), high),
                                     _mm256_cmpeq_epi8(_mm256_max_epu8(low, room), room));
                blacks[part] = static_cast<std::uint32_t>(_mm256_movemask_epi8(black));
            }
            // Pixels 0..21 are bits 0, 3, ..., 63 of the first 64 bytes' mask, pixels 22..31
            // bits 2, 5, ..., 29 of the last 32 bytes'.
            const std::uint64_t first = blacks[0] | std::uint64_t{blacks[1]} << 32;
            const auto low = static_cast<std::uint32_t>(_pext_u64(first, 0x9249249249249249ull));
            const std::uint32_t high = _pext_u32(blacks[2], 0x24924924u);
            const std::uint32_t order = low | high << 22;  // bit k: pixel k
            const std::uint8_t bytes[4] = {REVERSED[order & 0xFF], REVERSED[(order >> 8) & 0xFF],
                                           REVERSED[(order >> 16) & 0xFF], REVERSED[order >> 24]};
            std::memcpy(&packed, bytes, 4);
        }
        std::memcpy(bits + (x >> 3), &packed, 4);
    }
    pack_row_portable(pixels, width - x, bits + (x >> 3));
}

bool wide_way() {
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
    return supported;
}
#endif

}  // namespace

void pack_row_portable(const std::uint8_t* pixels, std::uint32_t width, std::uint8_t* bits) {
    std::uint32_t x = 0;
#if defined(__SSE2__)
    // Sixteen at a time while the two bytes read beyond them are still the row's pixels.
    for (; x + 17 <= width; x += 16, pixels += 48) {
        if (white_eight(pixels) && white_eight(pixels + 24)) {
            bits[x >> 3] = 0;
            bits[(x >> 3) + 1] = 0;
        } else {
            pack_sixteen(pixels, bits + (x >> 3));
        }
    }
#endif
    for (; x + 8 <= width; x += 8, pixels += 24) {
        std::uint8_t byte = 0;
        if (!white_eight(pixels)) {
            for (int k = 0; k < 8; ++k) {
                if (black(pixels + 3 * k)) byte |= static_cast<std::uint8_t>(0x80u >> k);
            }
        }
        bits[x >> 3] = byte;
    }
    if (x < width) {
        std::uint8_t byte = 0;
        for (int k = 0; x < width; ++x, ++k, pixels += 3) {
            if (black(pixels)) byte |= static_cast<std::uint8_t>(0x80u >> k);
        }
        bits[(width - 1) >> 3] = byte;
    }
}

void pack_row(const std::uint8_t* pixels, std::uint32_t width, std::uint8_t* bits) {
#if defined(__x86_64__)
    if (wide_way()) {
        pack_row_avx2(pixels, width, bits);
        return;
    }
#endif
    pack_row_portable(pixels, width, bits);
}

}  // namespace printconv
