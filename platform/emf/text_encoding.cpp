// UTF-8 and UTF-16 for face names and descriptions, which the file keeps in UTF-16.

#include <string>

#include "platform/emf/text_encoding.h"

namespace platform::emf::detail {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Expects a code point that is no surrogate; utf8_from_utf16 replaces those before it calls. The
// lead byte's high bits tell the length and each later byte carries six bits: U+20AC takes the
// three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::u16string utf16_from_utf8(std::string_view text) {
    std::u16string out;
    // Enough for the whole result: one to three bytes give one unit, four bytes give two, and a
    // bad byte gives one.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Continuation bytes that follow the lead byte; -1 for a byte that cannot lead.
        int extra = -1;
        // C0 and C1 could only start overlong forms of ASCII, and F5 upward would pass U+10FFFF,
        // so they stay at -1 like stray continuation bytes.
        if (lead < 0x80) {
            extra = 0;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            extra = 1;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            extra = 2;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            extra = 3;
        }
        // Holds unless a whole sequence proves valid. Only one byte is then skipped, so decoding
        // resumes at the very next one: a text ending in E2 82 yields two U+FFFD.
        char32_t c = REPLACEMENT;
        std::size_t used = 1;
        if (extra == 0) {
            c = lead;
        } else if (extra > 0 && text.size() - i > static_cast<std::size_t>(extra)) {
            // Keeps the payload bits of the lead byte: the mask is 1F, 0F or 07 for one, two or
            // three continuation bytes.
            char32_t value = lead & (0x3F >> extra);
            bool ok = true;
            for (int k = 1; k <= extra; ++k) {
                const auto next = static_cast<unsigned char>(text[i + k]);
                if ((next & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                value = (value << 6) | (next & 0x3F);
            }
            // Smallest value that needs each length. E0 80 80 decodes to 0, below 0x800, and is
            // refused as overlong.
            constexpr char32_t MIN_FOR[] = {0, 0x80, 0x800, 0x10000};
            if (ok && value >= MIN_FOR[extra] && value <= 0x10FFFF &&
                (value < 0xD800 || value > 0xDFFF)) {
                c = value;
                used = static_cast<std::size_t>(extra) + 1;
            }
        }
        i += used;
        if (c >= 0x10000) {
            // Splits the value into two ten-bit halves: U+1F600 leaves F600, which gives D83D
            // DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string utf8_from_utf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Undoes the split, so D83D DE00 gives 1F600 again; the extra step of i passes over
            // the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = REPLACEMENT;
        }
        append_utf8(out, c);
    }
    return out;
}

}  // namespace platform::emf::detail
