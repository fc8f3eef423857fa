#pragma once
// Papyra, the sequential PDF 1.3 writer: a C-style procedural interface over a PdfWriter handle.
//
// One handle writes one document, front to back, through one buffered output stream. Object
// numbers are handed out when an object is first referenced; the closing structures (Info,
// open action, fonts, Pages root, Catalog, cross-reference table, trailer) are written by
// PDF_close. Content streams and image samples are written uncompressed; the converter's
// post-pass compresses them later, reading this file object by object, so the byte layout is
// fixed and the closed handle keeps its tables readable (see "Reading a closed document").
//
// Errors go to the handler given to PDF_new2. Class PDF_WARNING returns and the writer goes on
// (usually skipping the operator); for every other class the handler must not return: the
// default handler ends the process, a C++ handler throws. After such a throw the handle stays
// consistent: PDF_free_handle releases everything, and further calls are safe (they may raise
// again). A handler that returns from a fatal class ends the process with std::abort.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

struct PdfWriter;

// Error classes: the number the handler receives.
enum : int {
    PDF_MEMORY_ERROR = 1,
    PDF_IO_ERROR = 2,
    PDF_RUNTIME_ERROR = 3,
    PDF_INDEX_ERROR = 4,
    PDF_TYPE_ERROR = 5,
    PDF_ZERO_DIVISION_ERROR = 6,
    PDF_OVERFLOW_ERROR = 7,
    PDF_SYNTAX_ERROR = 8,
    PDF_VALUE_ERROR = 9,
    PDF_SYSTEM_ERROR = 10,
    PDF_WARNING = 11,
    PDF_UNKNOWN_ERROR = 12,
};

// Messages reach the handler cut to this many characters.
constexpr std::size_t PDF_MAX_MESSAGE = 255;

using ErrorHandler = void (*)(PdfWriter* pdf, int errorClass, const char* message);
using PdfAllocate = void* (*)(PdfWriter* pdf, std::size_t size, const char* tag);
using PdfReallocate = void* (*)(PdfWriter* pdf, void* block, std::size_t size, const char* tag);
using PdfRelease = void (*)(PdfWriter* pdf, void* block);

// ---- Creation, output, lifetime ---------------------------------------------------------------

// A null handler selects pdf_default_error_handler; a null allocate callback selects the default
// allocate, reallocate and release callbacks together. Returns null when the handle cannot be
// allocated (after the handler has seen class 1 "Couldn't allocate PDF object").
PdfWriter* PDF_new2(ErrorHandler handler, PdfAllocate allocate, PdfReallocate reallocate,
                    PdfRelease release, void* opaque);
// Sets up the document tables, opens the file (created or truncated) and writes the header.
// Returns 1, or -1 when the file cannot be opened (no error is raised; free the handle).
int PDF_create_file(PdfWriter* pdf, const char* fileName);
// Finishes the document (repairing an open last page and an empty document with warnings) and
// closes the file. A write failure of the file is reported as class 2 after it is closed.
void PDF_close(PdfWriter* pdf);
// Closes an open output without finishing it and releases everything. Null is ignored.
void PDF_free_handle(PdfWriter* pdf);

void* PDF_get_opaque(const PdfWriter* pdf);

// ---- Errors and memory ------------------------------------------------------------------------

// Formats the message (printf style, C locale) cut to 255 characters and calls the handler;
// warnings are dropped while the warnings flag is clear.
void pdf_raise_error(PdfWriter* pdf, int errorClass, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Writes "Papyra <class text>: <message>\n" to standard error; for every class but warnings it
// then frees the handle (if any) and ends the process with exit code 99.
void pdf_default_error_handler(PdfWriter* pdf, int errorClass, const char* message);
// The text of an error class ("memory error", ..., "unknown error" for numbers out of range).
const char* pdf_error_class_text(int errorClass);

// A ready-made C++ handler: ignores warnings, throws PdfError for every other class.
struct PdfError : std::runtime_error {
    PdfError(int errorClass, const char* message)
        : std::runtime_error(message), errorClass(errorClass) {}
    int errorClass;
};
void pdf_throwing_error_handler(PdfWriter* pdf, int errorClass, const char* message);

void* pdf_default_malloc(PdfWriter* pdf, std::size_t size, const char* tag);
void* pdf_default_realloc(PdfWriter* pdf, void* block, std::size_t size, const char* tag);
void pdf_default_free(PdfWriter* pdf, void* block);
// Through the handle's callbacks; never return null (failure goes to the handler).
void* pdf_allocate(PdfWriter* pdf, std::size_t size, const char* tag);
void* pdf_callocate(PdfWriter* pdf, std::size_t size, const char* tag);
void* pdf_reallocate(PdfWriter* pdf, void* block, std::size_t size, const char* tag);
void pdf_release(PdfWriter* pdf, void* block);
// Copies a text through the allocate callback; a text starting with FE FF is UTF-16 and copied
// up to and including its double zero. Release the copy with pdf_release.
char* pdf_strdup(PdfWriter* pdf, const char* text);

// ---- Objects ----------------------------------------------------------------------------------

long pdf_alloc_id(PdfWriter* pdf);
// Records the output offset for the object (0: a new number first) and writes its first line.
long pdf_begin_obj(PdfWriter* pdf, long number);

// ---- Raw output (for content lines written by the caller, e.g. "[...] TJ\n") ------------------

void pdf_write(PdfWriter* pdf, const char* data, std::size_t length);
void pdf_puts(PdfWriter* pdf, const char* text);
// The literal string "(...)" with "(", ")" and "\\" escaped and a tab as four blanks; a text
// starting with FE FF is taken as UTF-16 up to its double zero. Null is written as "()".
void pdf_put_literal(PdfWriter* pdf, const char* text);
// The same for exactly length bytes.
void pdf_put_literal_bytes(PdfWriter* pdf, const char* bytes, std::size_t length);
long pdf_tell(const PdfWriter* pdf);

// ---- Numbers ----------------------------------------------------------------------------------

// Enough for the longest text of a float: 39 digits, a sign and the terminating zero.
constexpr std::size_t PDF_REAL_BUFFER = 48;
// Formats a float the way every real number in the file is written ("%.4g", with the exponent
// form replaced). Independent of the process locale. Returns buffer.
char* pdf_format_real(char* buffer, float value);

// ---- Pages and content sections ---------------------------------------------------------------

void PDF_begin_page(PdfWriter* pdf, float width, float height);
void PDF_end_page(PdfWriter* pdf);
void pdf_begin_contents_section(PdfWriter* pdf);
void pdf_end_contents_section(PdfWriter* pdf);
void pdf_begin_text_object(PdfWriter* pdf);
void PDF_end_text_object(PdfWriter* pdf);

// ---- Graphics operators -----------------------------------------------------------------------

void PDF_save_state(PdfWriter* pdf);
void PDF_restore_state(PdfWriter* pdf);
void PDF_concat_matrix(PdfWriter* pdf, float a, float b, float c, float d, float e, float f);
void PDF_move_origin(PdfWriter* pdf, float tx, float ty);
void PDF_scale_axes(PdfWriter* pdf, float sx, float sy);
void PDF_set_dash_pair(PdfWriter* pdf, float on, float off);
void PDF_set_dash_array(PdfWriter* pdf, const float* values, int count);
void PDF_set_line_width(PdfWriter* pdf, float width);
// Round line ends and round corners ("1 J 1 j"), as wide pens draw them.
void PDF_set_round_caps_and_joins(PdfWriter* pdf);
void PDF_set_fill_rule(PdfWriter* pdf, const char* name);  // "winding" or "evenodd"
void PDF_path_move(PdfWriter* pdf, float x, float y);
void PDF_path_line(PdfWriter* pdf, float x, float y);
void PDF_path_curve(PdfWriter* pdf, float x1, float y1, float x2, float y2, float x3, float y3);
void PDF_path_rect(PdfWriter* pdf, float x, float y, float width, float height);
void PDF_path_rect_inline(PdfWriter* pdf, float x, float y, float width, float height);
void PDF_path_close(PdfWriter* pdf);
void PDF_path_end(PdfWriter* pdf);
void PDF_stroke_path(PdfWriter* pdf);
void PDF_fill(PdfWriter* pdf);
void PDF_fill_stroke(PdfWriter* pdf);
void PDF_clip(PdfWriter* pdf);
void PDF_clip_end(PdfWriter* pdf);
void PDF_setgray_fill(PdfWriter* pdf, float gray);
void PDF_setgray_stroke(PdfWriter* pdf, float gray);
void PDF_setgray(PdfWriter* pdf, float gray);
void PDF_setrgbcolor_fill(PdfWriter* pdf, float red, float green, float blue);
void PDF_setrgbcolor_stroke(PdfWriter* pdf, float red, float green, float blue);
void PDF_setrgbcolor(PdfWriter* pdf, float red, float green, float blue);

// ---- Fonts and text ---------------------------------------------------------------------------

// Enters the font (name, encoding keyword: "builtin", "pdfdoc", "macroman", "macexpert",
// "winansi" or "default") into the font table once and returns its slot number, the n of its
// resource name /Fn. kind 1 makes an empty TrueType slot for the caller to fill; kind 0 takes
// the built-in record of a standard font (or AFM metrics through the resource file). Returns -1
// when the metrics cannot be found (no error is raised); the table is then unchanged. A standard
// font is never embedded.
int PDF_register_font(PdfWriter* pdf, const char* name, const char* encoding, int embed, int kind);
// Selects the font for the following text: "/Fn size Tf". A size of 0 is accepted.
void PDF_use_font(PdfWriter* pdf, int slot, float size);
// The size given to the last PDF_use_font (0 before it); class 3 while no font is registered.
float PDF_query_font_size(PdfWriter* pdf);
// Records 16-bit character codes used with the current font, for the subset of an embedded
// TrueType font; ignored for every other font.
void PDF_note_glyphs(PdfWriter* pdf, const std::uint16_t* codes, int count);

// Text operators; each opens a text object ("BT") first.
void PDF_set_render_mode(PdfWriter* pdf, int mode);  // 0..7, else a warning and nothing
void PDF_set_text_transform(PdfWriter* pdf, float a, float b, float c, float d, float e, float f);
// Shows the text's bytes (up to the terminating zero) as character codes of the current font.
void PDF_show_text(PdfWriter* pdf, const char* text);
void PDF_show_text_at(PdfWriter* pdf, const char* text, float x, float y);
void PDF_set_letter_gap(PdfWriter* pdf, float value);  // "Tc"
void PDF_set_word_gap(PdfWriter* pdf, float value);    // "Tw"

// Builds the font program embedded for a TrueType font from the file's bytes (fontFile mapped
// read-only at font, fontSize bytes) and the used codes (ascending, no duplicates): it fills
// subset and returns true, or returns false and the whole file is embedded instead. It runs at
// document close, once per embedded TrueType font, and must not call the writer.
using PdfFontSubsetter = bool (*)(void* opaque, const char* fontFile, const std::uint8_t* font,
                                  std::size_t fontSize, const std::uint16_t* usedCodes,
                                  std::size_t usedCount, std::vector<std::uint8_t>& subset);
// Without a subsetter (the default) every embedded TrueType font is embedded whole.
void PDF_set_font_subsetter(PdfWriter* pdf, PdfFontSubsetter subsetter, void* opaque);
// The characters each code (0..255) of a TrueType slot stands for, UTF-16, at most 8 units a
// code (empty: unknown). An embedded font that has them carries a /ToUnicode map of its used
// codes, so that readers extract the right text from codes that are not the code page's (a
// document's own re-encoded font, its ligatures and symbols). False for another kind of slot.
bool PDF_set_font_characters(PdfWriter* pdf, int slot,
                             std::span<const std::u16string, 256> characters);
// Subset tags ("ABCDEF+Name") are drawn from a generator seeded at document close with the
// millisecond clock; a fixed seed makes them repeatable.
void PDF_set_subset_tag_seed(PdfWriter* pdf, unsigned seed);

// ---- Images -----------------------------------------------------------------------------------

// type "raw", "jpeg" or "ccitt"; source "memory" (data = the samples, length bytes), "fileref"
// (data = file name) or "url" (data = URL). The XObject is written at once; the caller may free
// its block on return. Returns the image number (a table slot).
int PDF_open_image(PdfWriter* pdf, const char* type, const char* source, const char* data,
                   long length, int width, int height, int components, int bitsPerComponent,
                   const char* parameters);
// The same with a palette of paletteEntries (1..256) RGB triples.
int PDF_open_image_indexed(PdfWriter* pdf, const char* type, const char* source, const char* data,
                           long length, int width, int height, int components, int bitsPerComponent,
                           const char* parameters, int paletteEntries,
                           const unsigned char* palette);
// Draws the image into (x, y) .. (x + width * scaleX, y + height * scaleY).
void PDF_place_imageStretch(PdfWriter* pdf, int image, float x, float y, float scaleX,
                            float scaleY);
void PDF_close_image(PdfWriter* pdf, int image);

// ---- Reading a closed document (valid after PDF_close until PDF_free_handle) -------------------

long PDF_get_object_count(const PdfWriter* pdf);  // highest object number
// Offsets in the file indexed by object number; entry 0 is unused, so count + 1 entries.
const long* PDF_get_object_offsets(const PdfWriter* pdf);
long PDF_get_xref_offset(const PdfWriter* pdf);
long PDF_get_catalog_object(const PdfWriter* pdf);
long PDF_get_info_object(const PdfWriter* pdf);
int PDF_get_xobject_count(const PdfWriter* pdf);
long PDF_get_xobject_object(const PdfWriter* pdf, int xobject);  // 0 when out of range
int PDF_get_page_count(const PdfWriter* pdf);

// The object numbers of the content streams of the page ended last, in the order they were
// opened; valid from PDF_end_page until the next PDF_begin_page.
int PDF_get_page_contents_count(const PdfWriter* pdf);
const long* PDF_get_page_contents(const PdfWriter* pdf);
