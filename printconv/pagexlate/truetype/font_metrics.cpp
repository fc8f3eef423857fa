#include "printconv/pagexlate/truetype/font_metrics.h"

#include <algorithm>

namespace printconv {
namespace {

constexpr int SYMBOL_CHARSET = 2;
constexpr std::size_t OS2_VERSION1_LENGTH = 86;
constexpr float REAL_ITALIC_ANGLE = -13.0f;
constexpr int STEM_BOLD = 162;
constexpr int STEM_REGULAR = 72;

// Font units to thousandths of the em, truncated toward zero like the widths the PDF carries.
int scale(int value, float unitsToThousandths) {
    return static_cast<int>(static_cast<float>(value) * unitsToThousandths);
}

bool is_symbolic(const TrueTypeFont& font, int charset) {
    // A version 1 OS/2 table describes the font well enough for the record's character set to
    // decide; otherwise only a symbol cmap makes the font symbolic.
    auto os2 = find_table(font, "OS/2");
    if (os2 && os2->length == OS2_VERSION1_LENGTH) return charset == SYMBOL_CHARSET;
    return font.cmap.platform == 3 && font.cmap.encoding == 0;
}

}  // namespace

FontSlotMetrics compute_font_slot_metrics(const TrueTypeFont& font, const CodeToUnicode& unicode,
                                          int charset, bool realItalic, bool realBold) {
    FontSlotMetrics m;
    const float s = 1000.0f / static_cast<float>(font.unitsPerEm);
    m.missingWidth = scale(advance_of(font, 0), s);

    // The font box starts from an empty box at (1000, 1000)-(0, 0), as the descriptor always has.
    int llx = 1000, lly = 1000, urx = 0, ury = 0;
    std::uint16_t character = 0;
    for (std::size_t code = 0; code < 256; ++code) {
        if (unicode[code]) character = *unicode[code];
        const std::uint16_t glyph = glyph_for_code(font, character);
        const int w = scale(advance_of(font, glyph), s);
        m.widths[code] = w;
        int xMin = 0, yMin = 0, xMax = w, yMax = w;
        if (auto box = bbox_of(font, glyph)) {
            xMin = scale(box->xMin, s);
            yMin = scale(box->yMin, s);
            xMax = scale(box->xMax, s);
            yMax = scale(box->yMax, s);
        }
        llx = std::min(llx, xMin);
        lly = std::min(lly, yMin);
        urx = std::max(urx, xMax);
        ury = std::max(ury, yMax);
        const int left = scale(left_bearing_of(font, glyph), s);
        const int ink = xMax - xMin;
        m.sideBearings[code] =
            SideBearing{static_cast<std::int16_t>(left), static_cast<std::int16_t>(ink),
                        static_cast<std::int16_t>(w - ink - left)};
    }
    m.fontBBox = {llx, lly, urx, ury};

    m.symbolic = is_symbolic(font, charset);
    m.italicAngle = (!m.symbolic && realItalic) ? REAL_ITALIC_ANGLE : 0.0f;
    m.stemV = m.stemH = realBold ? STEM_BOLD : STEM_REGULAR;
    m.encodingScheme = m.symbolic ? ENCODING_SCHEME_SYMBOL : ENCODING_SCHEME_TEXT;
    return m;
}

bool should_embed_font_file(bool standardFont, bool symbolic, std::uint32_t ttfEmbeding) {
    return !standardFont && (symbolic || ttfEmbeding == 1);
}

}  // namespace printconv
