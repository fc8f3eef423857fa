#pragma once
// The font table: one slot per (name, encoding) pair; slot n is the resource /Fn on every page
// that uses it. The slots are written at document close (pdf_write_fonts); pages carry only
// /Font references (pdf_write_font_resources).

#include <cstdint>

struct PdfWriter;

namespace pdfwriter {

// Encodings.
enum : int {
    ENCODING_BUILTIN = 0,
    ENCODING_PDFDOC = 1,
    ENCODING_MACROMAN = 2,
    ENCODING_MACEXPERT = 3,
    ENCODING_WINANSI = 4,
};
// Slot kinds.
enum : int { FONT_TYPE1 = 0, FONT_TRUETYPE = 1 };

// Left bearing, ink width and right bearing of one character code, in 1/1000 em.
struct SideBearing {
    std::int16_t left;
    std::int16_t ink;
    std::int16_t right;
};

struct AfmData;       // character metrics, kerning and composites read from an AFM file
struct UsedCharList;  // the 16-bit codes used with a TrueType font, ascending

struct FontSlot {
    const char* name;  // owned copy, except for core fonts (the built-in record's name)
    int encoding;
    int usedOnPage;
    int embed;
    char* fontFile;  // owned
    long fontObject;
    long flags;
    int metricsPending;
    char* fullName;  // owned, like the three below
    char* encodingScheme;
    char* familyName;
    char* weight;
    float italicAngle;
    int fixedPitch;
    int bbox[4];
    int underlinePosition;
    int underlineThickness;
    int capHeight;
    int xHeight;
    int ascender;
    int descender;
    int stdVW;
    int stdHW;
    AfmData* afm;
    UsedCharList* usedChars;
    int sharedSlot;
    char subsetTag[8];
    int kind;
    int firstChar;
    int lastChar;
    int missingWidth;
    SideBearing* sideBearings;  // 256 entries, TrueType only; filled by the caller
    int widths[256];
};

constexpr int INITIAL_FONTS = 16;

void init_fonts(PdfWriter* pdf);
void release_fonts(PdfWriter* pdf);

}  // namespace pdfwriter

// "/Font <<...>>" for the fonts used on the page just ended; nothing when none was used.
void pdf_write_font_resources(PdfWriter* pdf);
// Every font of the table, in slot order, at document close.
void pdf_write_fonts(PdfWriter* pdf);
