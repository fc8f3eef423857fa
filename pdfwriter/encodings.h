#pragma once
// The glyph names of the standard encodings, and the code page of the text: where the caller's
// single-byte code page differs from WinAnsiEncoding, every font registered with "winansi" (or
// "default") says so with /Differences, so that readers draw and extract the right characters.

struct PdfWriter;

namespace pdfwriter {

struct FontSlot;

// The glyph name of code (0..255) in encoding (ENCODING_PDFDOC, ENCODING_MACROMAN or
// ENCODING_WINANSI), or null: no glyph there, or an encoding without a table.
const char* encoding_glyph_name(int encoding, int code);

// Whether the slot's codes follow the text code page where it differs from WinAnsiEncoding.
bool has_code_page_differences(const PdfWriter* pdf, const FontSlot& slot);
// The core record's widths (placed by WinAnsiEncoding) moved to the codes of the text code page
// by glyph name; a glyph that WinAnsiEncoding lacks gets 250, like any code without a glyph.
void place_core_widths_by_code_page(const PdfWriter* pdf, FontSlot& slot, const int* winAnsiWidths);
// "/Encoding /Name\n", the dictionary with /Differences for a slot that has them, or nothing for
// the built-in encoding.
void write_font_encoding(PdfWriter* pdf, const FontSlot& slot);

void release_code_page(PdfWriter* pdf);

}  // namespace pdfwriter
