// Number text: every real number in the file is written the way "%.4g" prints it, with the
// exponent form replaced by fixed notation ("%1.5f" below 1, "%1.2f" up to 32767, "%1.0f"
// above), and values below 0.000015 in magnitude written as 0.
//
// The digits are computed here with exact integer arithmetic on the float's binary value,
// rounding ties to even exactly as the C library's printf does. That makes the text
// independent of the process locale (no decimal comma) and keeps it off the slow printf path.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pdfwriter/pdf_internal.h"

namespace pdfwriter {
namespace {

constexpr std::uint64_t POW10[] = {1,      10,      100,      1000,      10000,
                                   100000, 1000000, 10000000, 100000000, 1000000000};

// The value as an integer mantissa and a binary exponent: ax = mantissa * 2^exponent.
struct Binary {
    std::uint64_t mantissa;  // < 2^24: a float widened to double keeps 24 significant bits
    int exponent;
};

// Only called for normal floats: everything below 0.000015 is written as 0 beforehand.
Binary decompose(float ax) {
    std::uint32_t bits;
    std::memcpy(&bits, &ax, sizeof bits);
    int biased = static_cast<int>(bits >> 23 & 0xFF);
    return {(bits & 0x7FFFFFu) | 0x800000u, biased - 127 - 23};
}

// round(ax * 10^decimals), ties to even. Requires the result below 2^63 and decimals <= 9.
std::uint64_t round_scaled(Binary b, int decimals) {
    std::uint64_t scaled = b.mantissa * POW10[decimals];  // < 2^24 * 10^9 < 2^54
    if (b.exponent >= 0) return scaled << b.exponent;
    int shift = -b.exponent;
    if (shift >= 64) return 0;  // far below one unit (not reached for values >= 0.000015)
    std::uint64_t whole = scaled >> shift;
    std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
    std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
    return whole;
}

char* put_digits(char* at, std::uint64_t value) {
    if (value < 10000) {
        // Most numbers in a content stream: written in place from the last digit back.
        const auto small = static_cast<std::uint32_t>(value);
        const int count = small < 10 ? 1 : small < 100 ? 2 : small < 1000 ? 3 : 4;
        char* digit = at + count;
        std::uint32_t rest = small;
        do {
            *--digit = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        return at + count;
    }
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        *at++ = digits[--count];
    return at;
}

// value / 10^decimals with exactly that many decimals; with trim, trailing zeros and a bare
// point are dropped as "%g" does. The digits come out lowest first, by constant divisions.
char* put_fixed(char* at, std::uint64_t value, int decimals, bool trim) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count <= decimals)
        digits[count++] = '0';
    int lowest = 0;  // the lowest fraction digit that is written
    if (trim) {
        while (lowest < decimals && digits[lowest] == '0')
            ++lowest;
    }
    for (int i = count - 1; i >= decimals; --i)
        *at++ = digits[i];
    if (lowest < decimals) {
        *at++ = '.';
        for (int i = decimals - 1; i >= lowest; --i)
            *at++ = digits[i];
    }
    return at;
}

// Decimal exponent of the value rounded to four significant digits, for 0.000015 <= ax < 10000.
// Sets rounded to the four digits (1000..9999).
int significant_exponent(Binary b, double ax, std::uint64_t& rounded) {
    // A first guess from the nearest doubles to the powers of ten; the loop below settles it
    // on the exact value.
    static constexpr double POWERS[] = {1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1.0, 1e1, 1e2, 1e3};
    int e = 3;
    while (e > -5 && ax < POWERS[e + 5])
        --e;
    for (;;) {
        std::uint64_t r = round_scaled(b, 3 - e);
        if (r < 1000 && e > -5) {
            --e;
        } else if (r > 10000) {
            ++e;
        } else if (r == 10000) {
            rounded = 1000;
            return e + 1;
        } else {
            rounded = r;
            return e;
        }
    }
}

}  // namespace

char* put_real(char* at, float value) {
    double x = value;
    double ax = std::fabs(x);
    // Whole numbers below 10000 are most of what a page writes (matrices, line ends, font
    // sizes): "%.4g" prints them as plain digits.
    if (ax >= 1.0 && ax < 10000.0) {
        const auto whole = static_cast<std::uint32_t>(ax);
        if (static_cast<double>(whole) == ax) {
            if (x < 0) *at++ = '-';
            return put_digits(at, whole);
        }
    }
    // Not-a-number and infinity have no PDF form; 0 keeps the content stream valid.
    if (!(ax < 1.5e-05) && std::isfinite(ax)) {
        if (x < 0) *at++ = '-';
        Binary b = decompose(std::fabs(value));
        if (ax < 10000.0) {
            std::uint64_t rounded = 0;
            int exponent = significant_exponent(b, ax, rounded);
            if (exponent < -4) return put_fixed(at, round_scaled(b, 5), 5, false);
            if (exponent < 4) return put_fixed(at, rounded, 3 - exponent, true);
            // 9999.5 and above round to 1.000e+04: exponent form, so "%1.2f".
        }
        if (ax <= 32767.0) return put_fixed(at, round_scaled(b, 2), 2, false);
        if (ax < 9.2e18) return put_digits(at, round_scaled(b, 0));
        // Precision 0 prints no decimal point, so the locale cannot change these digits.
        char text[PDF_REAL_BUFFER];
        int length = std::snprintf(text, sizeof text, "%1.0f", ax);
        std::memcpy(at, text, static_cast<std::size_t>(length));
        return at + length;
    }
    *at++ = '0';
    return at;
}

char* put_long(char* at, long value) {
    if (value < 0) {
        *at++ = '-';
        return put_digits(at, static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(value));
    }
    return put_digits(at, static_cast<std::uint64_t>(value));
}

char* put_text(char* at, const char* text, std::size_t length) {
    std::memcpy(at, text, length);
    return at + length;
}

}  // namespace pdfwriter

char* pdf_format_real(char* buffer, float value) {
    *pdfwriter::put_real(buffer, value) = '\0';
    return buffer;
}
