#pragma once
// The font table: one slot per (name, encoding) pair; slot n is the resource /Fn on every page
// that uses it. The slots are written at document close (pdf_write_fonts); pages carry only
// /Font references (pdf_write_font_resources).
//
// The page translator reads and fills slots directly: the text output reads the current slot's
// widths and side bearings, the TrueType front end fills a new TrueType slot (kind 1) with its
// metrics, side-bearing table (allocated with pdf_allocate, tag "QxSelectFont"), font file name
// (a pdf_strdup copy) and embed flag, then calls pdf_make_font_flags and clears metricsPending.
//
// Ownership: every pointer field is released by PDF_free_handle through the handle's release
// callback, except the name of a core font, which points into the built-in records. For an
// embedded TrueType slot the font file itself is deleted too: it is the front end's temporary
// copy of the font program, never the installed font.

#include <cstddef>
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

// Font descriptor flags.
enum : long {
    FLAG_FIXED_PITCH = 1,
    FLAG_SYMBOLIC = 4,
    FLAG_NONSYMBOLIC = 32,
    FLAG_ITALIC = 64,
    FLAG_SMALL_CAP = 131072,
    FLAG_FORCE_BOLD = 262144,
};

// The header metrics of a font in 1/1000 em (the angle in degrees), as the built-in records of
// the standard fonts carry them and a slot writes them into its font descriptor.
struct FontHeaderMetrics {
    float italicAngle;
    int fixedPitch;
    int bbox[4];
    int underlinePosition;
    int underlineThickness;
    int capHeight;
    int xHeight;
    int ascender;
    int descender;
    int stdHW;
    int stdVW;
};

// Left bearing, ink width and right bearing of one character code, in 1/1000 em.
struct SideBearing {
    std::int16_t left;
    std::int16_t ink;
    std::int16_t right;
};
constexpr int SIDE_BEARING_ENTRIES = 256;

// The metrics of one AFM character; ligatures are a list of (successor, ligature) glyph names.
struct AfmLigature {
    char* successor;
    char* ligature;
    AfmLigature* next;
};
struct AfmCharMetric {
    int code;  // -1 for an unencoded glyph
    float wx;
    float wy;
    char* name;
    int bbox[4];
    AfmLigature* ligatures;
};
// Character metrics read from an AFM file; every block is allocated through the handle.
struct AfmData {
    int metricCount;
    AfmCharMetric* metrics;
};

// The characters each code of a font stands for, for readers that extract text (/ToUnicode):
// count[c] UTF-16 units of units[c]; 0 where the code stands for nothing known.
constexpr int FONT_CHARACTER_UNITS = 8;
struct FontCharacters {
    std::uint8_t count[256];
    char16_t units[256][FONT_CHARACTER_UNITS];
};

// The 16-bit codes used with a TrueType font, ascending and without duplicates.
struct UsedChars {
    std::uint16_t* codes;
    std::size_t count;
    std::size_t capacity;
};

struct FontSlot {
    const char* name;  // owned copy, except for core fonts (the built-in record's name)
    int encoding;
    int usedOnPage;
    int inLastResources;  // named in the resources object written last
    int embed;
    char* fontFile;  // owned
    long fontObject;
    long flags;
    int metricsPending;  // TrueType: metrics not filled yet; Type 1: the slot owns AFM data
    char* fullName;      // owned, like the three below
    char* encodingScheme;
    char* familyName;
    char* weight;
    FontHeaderMetrics metrics;
    AfmData* afm;  // owned
    UsedChars usedChars;
    int sharedSlot;
    char subsetTag[8];
    int kind;
    int firstChar;
    int lastChar;
    int missingWidth;
    SideBearing* sideBearings;  // SIDE_BEARING_ENTRIES entries, TrueType only; owned
    FontCharacters* characters;  // embedded TrueType only, when known; owned
    int widths[256];
};

// The resource file's entries: a category's name and its (key, path) pairs in file order.
struct ResourceEntry {
    char* key;
    char* path;
    ResourceEntry* next;
};
struct ResourceCategory {
    char* name;
    ResourceEntry* entries;
    ResourceCategory* next;
};

constexpr int INITIAL_FONTS = 16;

void init_fonts(PdfWriter* pdf);
void release_fonts(PdfWriter* pdf);
// Releases a slot's owned fields (and deletes an embedded TrueType font file); the slot is
// zeroed afterwards.
void release_font_slot(PdfWriter* pdf, FontSlot& slot);
// Releases AFM data and everything it holds; null is ignored.
void release_afm_data(PdfWriter* pdf, AfmData* afm);

}  // namespace pdfwriter

// The slot `slot`, or null when no such slot exists. Valid until the next registration.
pdfwriter::FontSlot* PDF_get_font_slot(PdfWriter* pdf, int slot);
int PDF_get_font_count(const PdfWriter* pdf);
// The slot selected by the last PDF_use_font, -1 before the first.
int PDF_get_current_font(const PdfWriter* pdf);

// The glyph name of a code (0..255) in ENCODING_PDFDOC, ENCODING_MACROMAN or ENCODING_WINANSI, or
// null where the encoding has none.
const char* PDF_encoding_glyph_name(int encoding, int code);
// The single-byte code page that text shown in "winansi" (or "default") fonts is written in:
// names[c] is the glyph name of code c where the code page differs from WinAnsiEncoding, null
// (or empty) where it agrees; null names means WinAnsiEncoding itself. Such fonts are written with
// /Differences over /WinAnsiEncoding, and the standard fonts' widths move to the codes of their
// glyphs. Set it before the first font is registered.
void PDF_set_text_code_page(PdfWriter* pdf, const char* const names[256]);
bool PDF_has_text_code_page(const PdfWriter* pdf);
// The resource file read when the environment variable "PAPYRARESOURCE" is unset (null: the
// default "papyra.upr"). Takes effect for a file not read yet.
void PDF_set_resource_file(PdfWriter* pdf, const char* fileName);

// "/Font <<...>>" for the fonts used on the page just ended; nothing when none was used.
void pdf_write_font_resources(PdfWriter* pdf);
// Every font of the table, in slot order, at document close.
void pdf_write_fonts(PdfWriter* pdf);
// Computes and stores the slot's /Flags from its pitch, encoding scheme, angle, name and weight.
void pdf_make_font_flags(PdfWriter* pdf, int slot);
// Writes data deflated (zlib format, default level) to the output. False when the compressor
// failed; whatever it produced up to then has been written.
bool pdf_deflate_to_file(PdfWriter* pdf, const unsigned char* data, std::size_t size);
