/*
 * Looks up glyph names by code and writes the /Encoding entry of a font. PDF_set_text_code_page
 * copies the caller's names into the handle and counts them, and that count decides whether a
 * WinAnsi slot gets rearranged widths and a /Differences array. Widths and /Differences must be
 * made from the same code page, or a code would be drawn with one glyph and spaced for another.
 */
#include "pdfwriter/encodings.h"

#include <cstring>

#include "pdfwriter/pdf_internal.h"

using namespace pdfwriter;

namespace {

// PDFDocEncoding, MacRomanEncoding and WinAnsiEncoding, each by code.
constexpr const char* GLYPH_NAMES[3][256] = {
#include "pdfwriter/encoding_names.inc"
};

// Indexed with slot.encoding, so the order must follow the ENCODING_ values. The null entry is not
// reached, because write_font_encoding returns early for the built-in encoding.
constexpr const char* ENCODING_NAMES[] = {nullptr, "PDFDocEncoding", "MacRomanEncoding",
                                          "MacExpertEncoding", "WinAnsiEncoding"};
constexpr int NO_GLYPH_WIDTH = 250;
// Entries of /Differences per line.
constexpr int DIFFERENCES_PER_LINE = 8;

int table_of(int encoding) {
    switch (encoding) {
        case ENCODING_PDFDOC:
            return 0;
        case ENCODING_MACROMAN:
            return 1;
        case ENCODING_WINANSI:
            return 2;
        default:
            return -1;
    }
}

}  // namespace

namespace pdfwriter {

const char* encoding_glyph_name(int encoding, int code) {
    const int table = table_of(encoding);
    if (table < 0 || code < 0 || code > 255) return nullptr;
    return GLYPH_NAMES[table][code];
}

bool has_code_page_differences(const PdfWriter* pdf, const FontSlot& slot) {
    return slot.encoding == ENCODING_WINANSI && pdf->codePageDifferences > 0;
}

void place_core_widths_by_code_page(const PdfWriter* pdf, FontSlot& slot,
                                    const int* winAnsiWidths) {
    if (!has_code_page_differences(pdf, slot)) return;
    for (int code = 0; code < 256; ++code) {
        const char* name = pdf->codePageNames[code];
        // Codes that the code page leaves unnamed keep the width already in the slot.
        if (name == nullptr) continue;
        int width = NO_GLYPH_WIDTH;
        for (int from = 0; from < 256; ++from) {
            const char* winAnsi = GLYPH_NAMES[2][from];
            if (winAnsi != nullptr && std::strcmp(winAnsi, name) == 0) {
                // With "Euro" at code 136, the width comes from WinAnsi code 128. Reading from
                // slot.widths instead would pick up entries this loop has already overwritten.
                width = winAnsiWidths[from];
                break;
            }
        }
        slot.widths[code] = width;
    }
}

void write_font_encoding(PdfWriter* pdf, const FontSlot& slot) {
    if (slot.encoding <= ENCODING_BUILTIN || slot.encoding > ENCODING_WINANSI) return;
    if (!has_code_page_differences(pdf, slot)) {
        pdf->out.put("/Encoding /");
        pdf_puts(pdf, ENCODING_NAMES[slot.encoding]);
        pdf->out.put("\n");
        return;
    }
    pdf->out.put("/Encoding <</Type /Encoding /BaseEncoding /WinAnsiEncoding\n/Differences [");
    // Starting at -1 would make code 0 look like the continuation of a run and drop its number.
    // Names at 128, 129 and 131 give " 128 /a /b 131 /c".
    int previous = -2;
    int onLine = 0;
    for (int code = 0; code < 256; ++code) {
        const char* name = pdf->codePageNames[code];
        if (name == nullptr) continue;
        if (onLine == DIFFERENCES_PER_LINE) {
            pdf->out.put("\n");
            onLine = 0;
        }
        // A run of consecutive codes names its first code only.
        if (code != previous + 1) {
            char* p = pdf->out.reserve();
            p = put_text(p, " ");
            p = put_long(p, code);
            pdf->out.commit(p);
        }
        pdf->out.put(" /");
        write_name(pdf, name);
        previous = code;
        ++onLine;
    }
    pdf->out.put("]>>\n");
}

void release_code_page(PdfWriter* pdf) {
    for (char*& name : pdf->codePageNames) {
        if (name != nullptr) pdf_release(pdf, name);
        name = nullptr;
    }
    pdf->codePageDifferences = 0;
}

}  // namespace pdfwriter

const char* PDF_encoding_glyph_name(int encoding, int code) {
    return encoding_glyph_name(encoding, code);
}

// Replaces any earlier code page. Null names still mark the code page as set, but leave no
// differences, so the text is plain WinAnsi.
void PDF_set_text_code_page(PdfWriter* pdf, const char* const names[256]) {
    release_code_page(pdf);
    pdf->codePageSet = true;
    if (names == nullptr) return;
    for (int code = 0; code < 256; ++code) {
        // An empty name counts as no difference, just like null.
        if (names[code] == nullptr || names[code][0] == '\0') continue;
        pdf->codePageNames[code] = pdf_strdup(pdf, names[code]);
        ++pdf->codePageDifferences;
    }
}

bool PDF_has_text_code_page(const PdfWriter* pdf) {
    return pdf->codePageSet;
}
