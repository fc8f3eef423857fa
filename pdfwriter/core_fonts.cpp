// The 14 standard font records. Widths come from the generated table; the header values are
// those of the same AFM files (Adobe Core 14, 1997). Symbol and ZapfDingbats have no cap height,
// x-height, ascender or descender in their files, so they carry what an AFM without them reads
// as: cap height 700, ascender 800, descender -200, x-height 0.

#include "pdfwriter/core_fonts.h"

#include <cstring>

namespace pdfwriter {
namespace {

struct WidthRow {
    const char* name;
    int widths[256];
};

constexpr WidthRow WIDTHS[] = {
#include "pdfwriter/core14_widths.inc"
};
constexpr int CORE_FONT_COUNT = 14;
static_assert(sizeof WIDTHS / sizeof WIDTHS[0] == CORE_FONT_COUNT);

constexpr const char* TEXT = "AdobeStandardEncoding";
constexpr const char* SYMBOLIC = "FontSpecific";

// clang-format off
constexpr CoreFont CORE_FONTS[CORE_FONT_COUNT] = {
    // name, encoding, full name, family, weight, scheme,
    // {angle, fixed, bbox, underline position and thickness, cap height, x-height, ascender,
    //  descender, StdHW, StdVW}, widths
    {"Courier", ENCODING_WINANSI, "Courier", "Courier", "Medium", TEXT,
     {0, 1, {-23, -250, 715, 805}, -100, 50, 562, 426, 629, -157, 51, 51}, WIDTHS[0].widths},
    {"Courier-Bold", ENCODING_WINANSI, "Courier Bold", "Courier", "Bold", TEXT,
     {0, 1, {-113, -250, 749, 801}, -100, 50, 562, 439, 629, -157, 84, 106}, WIDTHS[1].widths},
    {"Courier-Oblique", ENCODING_WINANSI, "Courier Oblique", "Courier", "Medium", TEXT,
     {-12, 1, {-27, -250, 849, 805}, -100, 50, 562, 426, 629, -157, 51, 51}, WIDTHS[2].widths},
    {"Courier-BoldOblique", ENCODING_WINANSI, "Courier Bold Oblique", "Courier", "Bold", TEXT,
     {-12, 1, {-57, -250, 869, 801}, -100, 50, 562, 439, 629, -157, 84, 106}, WIDTHS[3].widths},
    {"Helvetica", ENCODING_WINANSI, "Helvetica", "Helvetica", "Medium", TEXT,
     {0, 0, {-166, -225, 1000, 931}, -100, 50, 718, 523, 718, -207, 76, 88}, WIDTHS[4].widths},
    {"Helvetica-Bold", ENCODING_WINANSI, "Helvetica Bold", "Helvetica", "Bold", TEXT,
     {0, 0, {-170, -228, 1003, 962}, -100, 50, 718, 532, 718, -207, 118, 140}, WIDTHS[5].widths},
    {"Helvetica-Oblique", ENCODING_WINANSI, "Helvetica Oblique", "Helvetica", "Medium", TEXT,
     {-12, 0, {-170, -225, 1116, 931}, -100, 50, 718, 523, 718, -207, 76, 88}, WIDTHS[6].widths},
    {"Helvetica-BoldOblique", ENCODING_WINANSI, "Helvetica Bold Oblique", "Helvetica", "Bold", TEXT,
     {-12, 0, {-174, -228, 1114, 962}, -100, 50, 718, 532, 718, -207, 118, 140}, WIDTHS[7].widths},
    {"Times-Roman", ENCODING_WINANSI, "Times Roman", "Times", "Roman", TEXT,
     {0, 0, {-168, -218, 1000, 898}, -100, 50, 662, 450, 683, -217, 28, 84}, WIDTHS[8].widths},
    {"Times-Bold", ENCODING_WINANSI, "Times Bold", "Times", "Bold", TEXT,
     {0, 0, {-168, -218, 1000, 935}, -100, 50, 676, 461, 683, -217, 44, 139}, WIDTHS[9].widths},
    {"Times-Italic", ENCODING_WINANSI, "Times Italic", "Times", "Medium", TEXT,
     {-15.5f, 0, {-169, -217, 1010, 883}, -100, 50, 653, 441, 683, -217, 32, 76},
     WIDTHS[10].widths},
    {"Times-BoldItalic", ENCODING_WINANSI, "Times Bold Italic", "Times", "Bold", TEXT,
     {-15, 0, {-200, -218, 996, 921}, -100, 50, 669, 462, 683, -217, 42, 121}, WIDTHS[11].widths},
    {"Symbol", ENCODING_BUILTIN, "Symbol", "Symbol", "Medium", SYMBOLIC,
     {0, 0, {-180, -293, 1090, 1010}, -100, 50, 700, 0, 800, -200, 92, 85}, WIDTHS[12].widths},
    {"ZapfDingbats", ENCODING_BUILTIN, "ITC Zapf Dingbats", "ZapfDingbats", "Medium", SYMBOLIC,
     {0, 0, {-1, -143, 981, 820}, -100, 50, 700, 0, 800, -200, 28, 90}, WIDTHS[13].widths},
};
// clang-format on

// The width rows and the records must name the same fonts in the same order.
constexpr bool same_text(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}
constexpr bool rows_match() {
    for (int font = 0; font < CORE_FONT_COUNT; ++font) {
        if (!same_text(CORE_FONTS[font].name, WIDTHS[font].name)) return false;
    }
    return true;
}
static_assert(rows_match(), "core14_widths.inc and the records disagree");

}  // namespace

const CoreFont* find_core_font(const char* name, int encoding) {
    for (const CoreFont& font : CORE_FONTS) {
        if (font.encoding == encoding && std::strcmp(font.name, name) == 0) return &font;
    }
    return nullptr;
}

bool is_core_font_name(const char* name) {
    for (const CoreFont& font : CORE_FONTS) {
        if (std::strcmp(font.name, name) == 0) return true;
    }
    return false;
}

bool is_core_font_name_pointer(const char* name) {
    for (const CoreFont& font : CORE_FONTS) {
        if (font.name == name) return true;
    }
    return false;
}

}  // namespace pdfwriter
