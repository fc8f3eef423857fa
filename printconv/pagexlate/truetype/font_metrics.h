#pragma once
// What a TrueType font slot of the PDF writer needs from the font file: widths, side bearings,
// bounding box and descriptor values for the 256 codes of a single-byte font. A pure computation
// over the parsed font; the text font selection copies the result into the writer's slot and adds
// what comes from the device context (ascent, descent) and the embedding decision.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "printconv/pagexlate/truetype/truetype_font.h"

namespace printconv {

// The UTF-16 character of each single-byte code in the system code page; nullopt for a byte that
// does not convert, which keeps the character of the previous code (code 0 starts from 0).
using CodeToUnicode = std::array<std::optional<std::uint16_t>, 256>;

// Left bearing, ink width and right bearing of one code, in thousandths of the em.
struct SideBearing {
    std::int16_t left = 0;
    std::int16_t ink = 0;
    std::int16_t right = 0;
};

inline constexpr std::string_view ENCODING_SCHEME_TEXT = "AdobeStandardEncoding";
inline constexpr std::string_view ENCODING_SCHEME_SYMBOL = "FontSpecific";

struct FontSlotMetrics {
    std::array<int, 256> widths{};  // advance of each code, thousandths of the em
    int missingWidth = 0;           // advance of glyph 0
    std::array<SideBearing, 256> sideBearings{};
    std::array<int, 4> fontBBox{};  // llx, lly, urx, ury
    bool symbolic = false;          // symbolic fonts use the built-in encoding: bytes are codes
    float italicAngle = 0.0f;
    int stemV = 0;
    int stemH = 0;
    int capHeight = 0;
    int firstChar = 32;
    int lastChar = 255;
    std::string_view encodingScheme = ENCODING_SCHEME_TEXT;
};

// The metrics of the font for a text record of character set charset, whose selected font has the
// real italic and bold styles given.
FontSlotMetrics compute_font_slot_metrics(const TrueTypeFont& font, const CodeToUnicode& unicode,
                                          int charset, bool realItalic, bool realBold);

// Whether the slot gets its font file embedded: never for a standard font; otherwise for symbolic
// fonts and, with the setting TtfEmbeding 1, for every TrueType font.
bool should_embed_font_file(bool standardFont, bool symbolic, std::uint32_t ttfEmbeding);

}  // namespace printconv
