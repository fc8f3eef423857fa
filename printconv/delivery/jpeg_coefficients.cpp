#include "printconv/delivery/jpeg_coefficients.h"

// SSE2 is part of every x86-64 machine. Elsewhere the portable code below each SIMD part does
// the same; a test builds it with BREVILO_JPEG_PORTABLE to hold it to the library as well.
#if defined(__SSE2__) && !defined(BREVILO_JPEG_PORTABLE)
#define JPEG_COEFFICIENTS_SSE2
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>

namespace printconv {

namespace {

// The integer DCT's constants: cosines scaled by 2^13.
constexpr int CONST_BITS = 13;
constexpr int PASS1_BITS = 2;
constexpr std::int32_t FIX_0_298631336 = 2446;
constexpr std::int32_t FIX_0_390180644 = 3196;
constexpr std::int32_t FIX_0_541196100 = 4433;
constexpr std::int32_t FIX_0_765366865 = 6270;
constexpr std::int32_t FIX_0_899976223 = 7373;
constexpr std::int32_t FIX_1_175875602 = 9633;
constexpr std::int32_t FIX_1_501321110 = 12299;
constexpr std::int32_t FIX_1_847759065 = 15137;
constexpr std::int32_t FIX_1_961570560 = 16069;
constexpr std::int32_t FIX_2_053119869 = 16819;
constexpr std::int32_t FIX_2_562915447 = 20995;
constexpr std::int32_t FIX_3_072711026 = 25172;

// Rounds half up, shifting arithmetically.
constexpr std::int32_t descale(std::int32_t x, int n) {
    return (x + (std::int32_t{1} << (n - 1))) >> n;
}

// RGB to YCbCr in 16-bit fixed point: FIX(x) = x * 65536 rounded. Cb and Cr round with one half
// less a little, so that the largest value stays 255.
constexpr std::int32_t FIX_0_29900 = 19595;
constexpr std::int32_t FIX_0_58700 = 38470;
constexpr std::int32_t FIX_0_11400 = 7471;
constexpr std::int32_t FIX_0_16874 = 11059;
constexpr std::int32_t FIX_0_33126 = 21709;
constexpr std::int32_t FIX_0_50000 = 32768;
constexpr std::int32_t FIX_0_41869 = 27439;
constexpr std::int32_t FIX_0_08131 = 5329;
constexpr std::int32_t ONE_HALF = 1 << 15;
constexpr std::int32_t CBCR_OFFSET = 128 << 16;

}  // namespace

JpegQuantizer::JpegQuantizer(const std::uint16_t* quantval) {
    for (int k = 0; k < 64; ++k) {
        // The reciprocal 2^r / divisor in 16 bits, r = 16 + the divisor's top bit. Rounded down
        // it is made good by adding one to the dividend, rounded up it is exact as it stands
        // (for dividends below 2^16); a power of two is a plain shift.
        const std::uint32_t divisor = std::uint32_t{std::max<std::uint16_t>(quantval[k], 1)} * 8;
        int r = 16 + (std::bit_width(divisor) - 1);
        std::uint32_t q = (std::uint32_t{1} << r) / divisor;
        const std::uint32_t rest = (std::uint32_t{1} << r) % divisor;
        std::uint32_t c = divisor / 2;
        if (rest == 0) {
            q >>= 1;
            --r;
        } else if (rest <= divisor / 2) {
            ++c;
        } else {
            ++q;
        }
        reciprocal_[k] = static_cast<std::uint16_t>(q);
        correction_[k] = static_cast<std::uint16_t>(c);
        scale_[k] = static_cast<std::uint16_t>(std::uint32_t{1} << (32 - r));
        shift_[k] = static_cast<std::uint8_t>(r);
    }
    // A block of one sample value s - 128 transforms to 64 (s - 128) at DC and nothing else.
    for (int s = 0; s < 256; ++s)
        uniformDc_[s] = quantize(0, 64 * (s - 128));
}

std::int16_t JpegQuantizer::quantize(int k, std::int32_t value) const {
    const std::uint32_t magnitude = static_cast<std::uint32_t>(value < 0 ? -value : value);
    const std::uint32_t q = ((magnitude + correction_[k]) * reciprocal_[k]) >> shift_[k];
    return static_cast<std::int16_t>(value < 0 ? -static_cast<std::int32_t>(q) : q);
}

void JpegQuantizer::quantize_block(const std::int16_t* dct, std::int16_t* out) const {
#ifdef JPEG_COEFFICIENTS_SSE2
    for (int k = 0; k < 64; k += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dct + k));
        const __m128i sign = _mm_srai_epi16(v, 15);
        __m128i m = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);  // |v|, unsigned
        m = _mm_add_epi16(m, _mm_load_si128(reinterpret_cast<const __m128i*>(&correction_[k])));
        // (m x reciprocal) >> 16, then x 2^(32 - r) >> 16: (m x reciprocal) >> r in all.
        m = _mm_mulhi_epu16(m, _mm_load_si128(reinterpret_cast<const __m128i*>(&reciprocal_[k])));
        m = _mm_mulhi_epu16(m, _mm_load_si128(reinterpret_cast<const __m128i*>(&scale_[k])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         _mm_sub_epi16(_mm_xor_si128(m, sign), sign));
    }
#else
    for (int k = 0; k < 64; ++k)
        out[k] = quantize(k, dct[k]);
#endif
}

void jpeg_forward_dct_scalar(std::int16_t* block) {
    std::int32_t data[64];
    for (int i = 0; i < 64; ++i)
        data[i] = block[i];
    // The rows, then the columns: the even part by the rotation of tmp12 and tmp13, the odd
    // part by the four rotations through z1..z5. The rows' results keep PASS1_BITS more bits.
    for (int pass = 0; pass < 2; ++pass) {
        const int step = pass == 0 ? 1 : 8;  // between the eight values of one transform
        const int next = pass == 0 ? 8 : 1;  // between one transform and the next
        const int shift = pass == 0 ? CONST_BITS - PASS1_BITS : CONST_BITS + PASS1_BITS;
        for (int t = 0; t < 8; ++t) {
            std::int32_t* d = data + t * next;
            auto at = [d, step](int n) -> std::int32_t& { return d[n * step]; };
            const std::int32_t tmp0 = at(0) + at(7), tmp7 = at(0) - at(7);
            const std::int32_t tmp1 = at(1) + at(6), tmp6 = at(1) - at(6);
            const std::int32_t tmp2 = at(2) + at(5), tmp5 = at(2) - at(5);
            const std::int32_t tmp3 = at(3) + at(4), tmp4 = at(3) - at(4);
            const std::int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
            const std::int32_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
            if (pass == 0) {
                at(0) = (tmp10 + tmp11) * (1 << PASS1_BITS);
                at(4) = (tmp10 - tmp11) * (1 << PASS1_BITS);
            } else {
                at(0) = descale(tmp10 + tmp11, PASS1_BITS);
                at(4) = descale(tmp10 - tmp11, PASS1_BITS);
            }
            std::int32_t z1 = (tmp12 + tmp13) * FIX_0_541196100;
            at(2) = descale(z1 + tmp13 * FIX_0_765366865, shift);
            at(6) = descale(z1 - tmp12 * FIX_1_847759065, shift);

            z1 = tmp4 + tmp7;
            std::int32_t z2 = tmp5 + tmp6;
            std::int32_t z3 = tmp4 + tmp6;
            std::int32_t z4 = tmp5 + tmp7;
            const std::int32_t z5 = (z3 + z4) * FIX_1_175875602;
            z1 *= -FIX_0_899976223;
            z2 *= -FIX_2_562915447;
            z3 = z3 * -FIX_1_961570560 + z5;
            z4 = z4 * -FIX_0_390180644 + z5;
            at(7) = descale(tmp4 * FIX_0_298631336 + z1 + z3, shift);
            at(5) = descale(tmp5 * FIX_2_053119869 + z2 + z4, shift);
            at(3) = descale(tmp6 * FIX_3_072711026 + z2 + z3, shift);
            at(1) = descale(tmp7 * FIX_1_501321110 + z1 + z4, shift);
        }
    }
    for (int i = 0; i < 64; ++i)
        block[i] = static_cast<std::int16_t>(data[i]);
}

#ifdef JPEG_COEFFICIENTS_SSE2
namespace {

// Eight vectors of eight 16-bit values transposed: lane j of r[i] goes to lane i of r[j].
void transpose(__m128i* r) {
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]);
    const __m128i a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]);
    const __m128i a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]);
    const __m128i a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
    const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
    const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
    const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
    const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// x * a + y * b for each of the eight lanes, as 32-bit sums (lanes 0..3, lanes 4..7).
struct Wide {
    __m128i lo, hi;
};
Wide rotate(__m128i x, __m128i y, std::int16_t a, std::int16_t b) {
    const __m128i k = _mm_set1_epi32(static_cast<std::int32_t>(
        static_cast<std::uint16_t>(a) |
        (static_cast<std::uint32_t>(static_cast<std::uint16_t>(b)) << 16)));
    return {_mm_madd_epi16(_mm_unpacklo_epi16(x, y), k),
            _mm_madd_epi16(_mm_unpackhi_epi16(x, y), k)};
}
Wide operator+(Wide a, Wide b) {
    return {_mm_add_epi32(a.lo, b.lo), _mm_add_epi32(a.hi, b.hi)};
}
template <int N>
__m128i descale(Wide w) {
    const __m128i round = _mm_set1_epi32(1 << (N - 1));
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(w.lo, round), N),
                           _mm_srai_epi32(_mm_add_epi32(w.hi, round), N));
}

// One pass of eight transforms side by side, lane by lane: x[n] holds value n of each. The sums
// of the rotations are those of the scalar code regrouped, exact in 32 bits; every 16-bit sum
// stays within 16 bits for 8-bit samples.
template <bool ROWS>
void dct_pass(__m128i* x) {
    constexpr int SHIFT = ROWS ? CONST_BITS - PASS1_BITS : CONST_BITS + PASS1_BITS;
    const __m128i tmp0 = _mm_add_epi16(x[0], x[7]), tmp7 = _mm_sub_epi16(x[0], x[7]);
    const __m128i tmp1 = _mm_add_epi16(x[1], x[6]), tmp6 = _mm_sub_epi16(x[1], x[6]);
    const __m128i tmp2 = _mm_add_epi16(x[2], x[5]), tmp5 = _mm_sub_epi16(x[2], x[5]);
    const __m128i tmp3 = _mm_add_epi16(x[3], x[4]), tmp4 = _mm_sub_epi16(x[3], x[4]);
    const __m128i tmp10 = _mm_add_epi16(tmp0, tmp3), tmp13 = _mm_sub_epi16(tmp0, tmp3);
    const __m128i tmp11 = _mm_add_epi16(tmp1, tmp2), tmp12 = _mm_sub_epi16(tmp1, tmp2);
    if constexpr (ROWS) {
        x[0] = _mm_slli_epi16(_mm_add_epi16(tmp10, tmp11), PASS1_BITS);
        x[4] = _mm_slli_epi16(_mm_sub_epi16(tmp10, tmp11), PASS1_BITS);
    } else {
        const __m128i round = _mm_set1_epi16(1 << (PASS1_BITS - 1));
        x[0] = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(tmp10, tmp11), round), PASS1_BITS);
        x[4] = _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(tmp10, tmp11), round), PASS1_BITS);
    }
    x[2] = descale<SHIFT>(rotate(tmp13, tmp12, FIX_0_541196100 + FIX_0_765366865, FIX_0_541196100));
    x[6] = descale<SHIFT>(rotate(tmp13, tmp12, FIX_0_541196100, FIX_0_541196100 - FIX_1_847759065));

    const __m128i z3 = _mm_add_epi16(tmp4, tmp6);
    const __m128i z4 = _mm_add_epi16(tmp5, tmp7);
    const Wide w3 = rotate(z3, z4, FIX_1_175875602 - FIX_1_961570560, FIX_1_175875602);
    const Wide w4 = rotate(z3, z4, FIX_1_175875602, FIX_1_175875602 - FIX_0_390180644);
    x[7] = descale<SHIFT>(rotate(tmp4, tmp7, FIX_0_298631336 - FIX_0_899976223, -FIX_0_899976223) +
                          w3);
    x[1] = descale<SHIFT>(rotate(tmp4, tmp7, -FIX_0_899976223, FIX_1_501321110 - FIX_0_899976223) +
                          w4);
    x[5] = descale<SHIFT>(rotate(tmp5, tmp6, FIX_2_053119869 - FIX_2_562915447, -FIX_2_562915447) +
                          w4);
    x[3] = descale<SHIFT>(rotate(tmp5, tmp6, -FIX_2_562915447, FIX_3_072711026 - FIX_2_562915447) +
                          w3);
}

}  // namespace
#endif

void jpeg_forward_dct(std::int16_t* block) {
#ifdef JPEG_COEFFICIENTS_SSE2
    __m128i r[8];
    for (int i = 0; i < 8; ++i)
        r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
    transpose(r);  // r[n]: value n of every row
    dct_pass<true>(r);
    transpose(r);  // r[n]: row n, one column a lane
    dct_pass<false>(r);
    for (int i = 0; i < 8; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * i), r[i]);
#else
    jpeg_forward_dct_scalar(block);
#endif
}

namespace {

// Sixteen pixels (blue, green, red) to Y, Cb and Cr, exactly as the fixed-point formulas. True
// when all of them are grey (blue = green = red): then Y is that value and Cb = Cr = 128, and
// only y is written.
bool convert_sixteen(const std::uint8_t* pixels, std::uint8_t* y, std::uint8_t* cb,
                     std::uint8_t* cr) {
#ifdef JPEG_COEFFICIENTS_SSE2
    // The 48 bytes as 16-bit values, then four perfect shuffles of the 48 (value x to place
    // 2x mod 47 each), which take value 3i + c to place 16c + i: blue, green, red apart.
    const __m128i zero = _mm_setzero_si128();
    __m128i w[6];
    for (int k = 0; k < 3; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * k));
        w[2 * k] = _mm_unpacklo_epi8(v, zero);
        w[2 * k + 1] = _mm_unpackhi_epi8(v, zero);
    }
    for (int round = 0; round < 4; ++round) {
        const __m128i n0 = _mm_unpacklo_epi16(w[0], w[3]), n1 = _mm_unpackhi_epi16(w[0], w[3]);
        const __m128i n2 = _mm_unpacklo_epi16(w[1], w[4]), n3 = _mm_unpackhi_epi16(w[1], w[4]);
        const __m128i n4 = _mm_unpacklo_epi16(w[2], w[5]), n5 = _mm_unpackhi_epi16(w[2], w[5]);
        w[0] = n0;
        w[1] = n1;
        w[2] = n2;
        w[3] = n3;
        w[4] = n4;
        w[5] = n5;
    }
    const __m128i grey =
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi16(w[0], w[2]), _mm_cmpeq_epi16(w[2], w[4])),
                      _mm_and_si128(_mm_cmpeq_epi16(w[1], w[3]), _mm_cmpeq_epi16(w[3], w[5])));
    if (_mm_movemask_epi8(grey) == 0xFFFF) {
        _mm_store_si128(reinterpret_cast<__m128i*>(y), _mm_packus_epi16(w[2], w[3]));
        return true;
    }
    // FIX(0.587) does not fit a signed 16-bit factor: G is taken as 0.337 G + 0.25 G.
    const auto pair = [](std::int32_t a, std::int32_t c) {
        return _mm_set1_epi32(static_cast<std::int32_t>(
            static_cast<std::uint32_t>(static_cast<std::uint16_t>(a)) |
            (static_cast<std::uint32_t>(static_cast<std::uint16_t>(c)) << 16)));
    };
    const __m128i kYrg = pair(FIX_0_29900, FIX_0_58700 - (1 << 14));
    const __m128i kYbg = pair(FIX_0_11400, 1 << 14);
    const __m128i kCbrg = pair(-FIX_0_16874, -FIX_0_33126);
    const __m128i kCrgb = pair(-FIX_0_41869, -FIX_0_08131);
    const __m128i yRound = _mm_set1_epi32(ONE_HALF);
    const __m128i cRound = _mm_set1_epi32(CBCR_OFFSET + ONE_HALF - 1);
    __m128i ys[2], cbs[2], crs[2];
    for (int half = 0; half < 2; ++half) {
        const __m128i vb = w[half], vg = w[2 + half], vr = w[4 + half];
        __m128i out[3][2];
        for (int part = 0; part < 2; ++part) {
            const auto unpack = [part](__m128i x, __m128i z) {
                return part == 0 ? _mm_unpacklo_epi16(x, z) : _mm_unpackhi_epi16(x, z);
            };
            const __m128i rg = unpack(vr, vg), bg = unpack(vb, vg), gb = unpack(vg, vb);
            const __m128i b32 = unpack(vb, zero), r32 = unpack(vr, zero);
            out[0][part] = _mm_srli_epi32(
                _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rg, kYrg), _mm_madd_epi16(bg, kYbg)),
                              yRound),
                16);
            out[1][part] = _mm_srli_epi32(
                _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rg, kCbrg), _mm_slli_epi32(b32, 15)),
                              cRound),
                16);
            out[2][part] = _mm_srli_epi32(
                _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(gb, kCrgb), _mm_slli_epi32(r32, 15)),
                              cRound),
                16);
        }
        ys[half] = _mm_packs_epi32(out[0][0], out[0][1]);
        cbs[half] = _mm_packs_epi32(out[1][0], out[1][1]);
        crs[half] = _mm_packs_epi32(out[2][0], out[2][1]);
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(y), _mm_packus_epi16(ys[0], ys[1]));
    _mm_store_si128(reinterpret_cast<__m128i*>(cb), _mm_packus_epi16(cbs[0], cbs[1]));
    _mm_store_si128(reinterpret_cast<__m128i*>(cr), _mm_packus_epi16(crs[0], crs[1]));
    return false;
#else
    bool grey = true;
    for (int i = 0; i < 16; ++i, pixels += 3) {
        const std::int32_t b = pixels[0], g = pixels[1], r = pixels[2];
        y[i] = static_cast<std::uint8_t>(
            (FIX_0_29900 * r + FIX_0_58700 * g + FIX_0_11400 * b + ONE_HALF) >> 16);
        cb[i] = static_cast<std::uint8_t>(
            (-FIX_0_16874 * r - FIX_0_33126 * g + FIX_0_50000 * b + CBCR_OFFSET + ONE_HALF - 1) >>
            16);
        cr[i] = static_cast<std::uint8_t>(
            (FIX_0_50000 * r - FIX_0_41869 * g - FIX_0_08131 * b + CBCR_OFFSET + ONE_HALF - 1) >>
            16);
        grey = grey && b == g && g == r;
    }
    return grey;
#endif
}

// Eight chroma samples from two rows of sixteen: the mean of each two by two, rounded
// alternately down and up (bias 1, 2, 1, 2, ...).
void downsample_eight(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out) {
#ifdef JPEG_COEFFICIENTS_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i va = _mm_load_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i vb = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i lo = _mm_madd_epi16(
        _mm_add_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero)), ones);
    const __m128i hi = _mm_madd_epi16(
        _mm_add_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero)), ones);
    const __m128i sums =
        _mm_add_epi16(_mm_packs_epi32(lo, hi), _mm_set_epi16(2, 1, 2, 1, 2, 1, 2, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                     _mm_packus_epi16(_mm_srli_epi16(sums, 2), zero));
#else
    for (int x = 0; x < 8; ++x) {
        out[x] = static_cast<std::uint8_t>(
            (a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 1 + (x & 1)) >> 2);
    }
#endif
}

// True when the count bytes are all 0xFF.
bool bytes_white(const std::uint8_t* p, std::size_t count) {
#ifdef JPEG_COEFFICIENTS_SSE2
    if (count == 48) {
        const auto at = [p](int k) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        };
        const __m128i all = _mm_and_si128(_mm_and_si128(at(0), at(1)), at(2));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_set1_epi8(-1))) == 0xFFFF;
    }
#endif
    std::uint64_t all = ~std::uint64_t{0};
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, p + i, 8);
        all &= v;
    }
    for (; i < count; ++i)
        all &= 0xFFFFFFFFFFFFFF00u | p[i];
    return all == ~std::uint64_t{0};
}

}  // namespace

JpegBlockCoder::JpegBlockCoder(const std::uint16_t* quantval)
    : quantizer_(quantval),
      recentMemory_(sizeof(Entry) << RECENT_BITS),
      recent_(reinterpret_cast<Entry*>(recentMemory_.data())) {
    std::copy(quantval, quantval + 64, quantval_.begin());
}

bool JpegBlockCoder::has_table(const std::uint16_t* quantval) const {
    return std::equal(quantval_.begin(), quantval_.end(), quantval);
}

void JpegBlockCoder::code(const std::uint8_t* p, std::size_t stride, std::int16_t* coefficients) {
    std::uint64_t rows[8];
    for (int i = 0; i < 8; ++i)
        std::memcpy(&rows[i], p + i * stride, 8);
    const std::uint64_t first = (rows[0] & 0xFF) * 0x0101010101010101u;
    std::uint64_t differ = 0;
    for (int i = 0; i < 8; ++i)
        differ |= rows[i] ^ first;
    if (differ == 0) {
        std::memset(coefficients, 0, sizeof(CoefficientBlock));
        coefficients[0] = quantizer_.uniform_dc(static_cast<std::uint8_t>(rows[0] & 0xFF));
        return;
    }
    std::uint64_t hash = 0;
    for (int i = 0; i < 8; ++i)
        hash = (hash ^ rows[i]) * 0x9E3779B97F4A7C15u;
    Entry& entry = recent_[hash >> (64 - RECENT_BITS)];
    if (std::memcmp(entry.rows, rows, sizeof rows) == 0) {
        std::memcpy(coefficients, entry.coefficients, sizeof(CoefficientBlock));
        return;
    }
    alignas(16) std::int16_t samples[64];
#ifdef JPEG_COEFFICIENTS_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i centre = _mm_set1_epi16(128);
    for (int i = 0; i < 8; ++i) {
        const __m128i row = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&rows[i]));
        _mm_store_si128(reinterpret_cast<__m128i*>(samples + 8 * i),
                        _mm_sub_epi16(_mm_unpacklo_epi8(row, zero), centre));
    }
#else
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j)
            samples[8 * i + j] = static_cast<std::int16_t>(p[i * stride + j] - 128);
    }
#endif
    jpeg_forward_dct(samples);
    quantizer_.quantize_block(samples, coefficients);
    std::memcpy(entry.rows, rows, sizeof rows);
    std::memcpy(entry.coefficients, coefficients, sizeof(CoefficientBlock));
}

JpegBandCoder::JpegBandCoder(std::int32_t width, JpegBlockCoder& luma, JpegBlockCoder& chroma)
    : width_(width),
      lumaBlocks_((width + 7) / 8),
      chromaBlocks_((width + 15) / 16),
      luma_(luma),
      chroma_(chroma),
      inked_(static_cast<std::size_t>(chromaBlocks_)) {
    // Paper is Y 255 and Cb = Cr = 128.
    whiteLuma_[0] = luma_.quantizer().uniform_dc(255);
    whiteChroma_[0] = chroma_.quantizer().uniform_dc(128);
}

void JpegBandCoder::code(const std::uint8_t* const* rows, int chromaRows, CoefficientBlock* luma0,
                         CoefficientBlock* luma1, CoefficientBlock* cb, CoefficientBlock* cr,
                         bool* white) {
    // The MCUs with ink in any of the band's rows; the others are paper through and through.
    std::fill(inked_.begin(), inked_.end(), false);
    for (int r = 0; r < 16; ++r) {
        if (r > 0 && rows[r] == rows[r - 1]) {
            white[r] = white[r - 1];
            continue;
        }
        if (white[r]) continue;
        bool rowWhite = true;
        for (std::int32_t m = 0; m < chromaBlocks_; ++m) {
            const std::int32_t columns = std::min(16, width_ - 16 * m);
            if (!bytes_white(rows[r] + 48 * static_cast<std::size_t>(m),
                             3 * static_cast<std::size_t>(columns))) {
                inked_[m] = true;
                rowWhite = false;
            }
        }
        white[r] = rowWhite;
    }
    for (std::int32_t m = 0; m < chromaBlocks_; ++m) {
        if (inked_[m]) {
            code_mcu(rows, white, chromaRows, m, luma0, luma1, cb, cr);
            continue;
        }
        for (CoefficientBlock* row : {luma0, luma1}) {
            if (row == nullptr) continue;
            std::memcpy(row[2 * m], whiteLuma_, sizeof whiteLuma_);
            if (2 * m + 1 < lumaBlocks_) std::memcpy(row[2 * m + 1], whiteLuma_, sizeof whiteLuma_);
        }
        std::memcpy(cb[m], whiteChroma_, sizeof whiteChroma_);
        std::memcpy(cr[m], whiteChroma_, sizeof whiteChroma_);
    }
}

void JpegBandCoder::code_mcu(const std::uint8_t* const* rows, const bool* white, int chromaRows,
                             std::int32_t m, CoefficientBlock* luma0, CoefficientBlock* luma1,
                             CoefficientBlock* cb, CoefficientBlock* cr) {
    const std::int32_t columns = std::min(16, width_ - 16 * m);
    // Chroma is worked out only for an MCU with colour in it; grey and white have none.
    bool colour = false;
    bool converted[16] = {};
    for (int r = 0; r < 16; ++r) {
        std::uint8_t* y = y_ + 16 * r;
        std::uint8_t* cbRow = cbFull_ + 16 * r;
        std::uint8_t* crRow = crFull_ + 16 * r;
        if (r > 0 && rows[r] == rows[r - 1]) {  // the bottom edge: the last row again
            std::memcpy(y, y - 16, 16);
            std::memcpy(cbRow, cbRow - 16, 16);
            std::memcpy(crRow, crRow - 16, 16);
            converted[r] = converted[r - 1];
            continue;
        }
        if (white[r]) {
            std::memset(y, 255, 16);
            continue;
        }
        const std::uint8_t* pixels = rows[r] + 48 * static_cast<std::size_t>(m);
        bool grey;
        if (columns == 16) {
            grey = convert_sixteen(pixels, y, cbRow, crRow);
        } else {
            // The right edge: the last column repeated.
            std::uint8_t edge[48];
            for (int i = 0; i < 16; ++i)
                std::memcpy(edge + 3 * i, pixels + 3 * std::min(i, columns - 1), 3);
            grey = convert_sixteen(edge, y, cbRow, crRow);
        }
        converted[r] = !grey;
        colour = colour || !grey;
    }
    const bool second = 2 * m + 1 < lumaBlocks_;
    luma_.code(y_, 16, luma0[2 * m]);
    if (second) luma_.code(y_ + 8, 16, luma0[2 * m + 1]);
    if (luma1 != nullptr) {
        luma_.code(y_ + 128, 16, luma1[2 * m]);
        if (second) luma_.code(y_ + 136, 16, luma1[2 * m + 1]);
    }
    if (!colour) {
        std::memcpy(cb[m], whiteChroma_, sizeof whiteChroma_);
        std::memcpy(cr[m], whiteChroma_, sizeof whiteChroma_);
        return;
    }
    for (int r = 0; r < 16; ++r) {
        if (!converted[r]) {  // white or grey
            std::memset(cbFull_ + 16 * r, 128, 16);
            std::memset(crFull_ + 16 * r, 128, 16);
        }
    }
    for (int j = 0; j < 8; ++j) {
        if (j >= chromaRows) {  // past the page: the last chroma row again
            std::memcpy(cb_ + 8 * j, cb_ + 8 * (j - 1), 8);
            std::memcpy(cr_ + 8 * j, cr_ + 8 * (j - 1), 8);
            continue;
        }
        downsample_eight(cbFull_ + 32 * j, cbFull_ + 32 * j + 16, cb_ + 8 * j);
        downsample_eight(crFull_ + 32 * j, crFull_ + 32 * j + 16, cr_ + 8 * j);
    }
    chroma_.code(cb_, 8, cb[m]);
    chroma_.code(cr_, 8, cr[m]);
}

}  // namespace printconv
