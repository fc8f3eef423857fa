// The font table and the page's font resources. Slots are created by font registration; the
// font objects themselves are written at document close.

#include <cstring>

#include "pdfwriter/pdf_internal.h"

using namespace pdfwriter;

namespace pdfwriter {

void init_fonts(PdfWriter* pdf) {
    table_init(pdf, pdf->fonts, INITIAL_FONTS, "PDF_init_fonts");
    std::memset(static_cast<void*>(pdf->fonts.items), 0, pdf->fonts.capacity * sizeof(FontSlot));
    pdf->fontCount = 0;
    pdf->currentFont = -1;
    pdf->currentFontSize = 0;
}

void release_fonts(PdfWriter* pdf) {
    for (int font = 0; font < pdf->fontCount; ++font) {
        FontSlot& slot = pdf->fonts.items[font];
        char* owned[] = {slot.fontFile, slot.fullName, slot.encodingScheme, slot.familyName,
                         slot.weight};
        for (char* text : owned) {
            if (text != nullptr) pdf_release(pdf, text);
        }
        if (slot.sideBearings != nullptr) pdf_release(pdf, slot.sideBearings);
        // Core fonts keep the built-in record's name; every other name is a copy.
        if (slot.kind == FONT_TRUETYPE && slot.name != nullptr) {
            pdf_release(pdf, const_cast<char*>(slot.name));
        }
    }
    table_release(pdf, pdf->fonts);
    pdf->fontCount = 0;
}

}  // namespace pdfwriter

void pdf_write_font_resources(PdfWriter* pdf) {
    bool any = false;
    for (int font = 0; font < pdf->fontCount && !any; ++font) {
        any = pdf->fonts.items[font].usedOnPage != 0;
    }
    if (!any) return;
    pdf->out.put("/Font <<");
    for (int font = 0; font < pdf->fontCount; ++font) {
        FontSlot& slot = pdf->fonts.items[font];
        if (slot.usedOnPage == 0) continue;
        slot.usedOnPage = 0;
        char* p = pdf->out.reserve();
        p = put_text(p, "/F");
        p = put_long(p, font);
        *p++ = ' ';
        p = put_long(p, slot.fontObject);
        p = put_text(p, " 0 R\n");
        pdf->out.commit(p);
    }
    pdf->out.put(">>\n");
}

void pdf_write_fonts(PdfWriter* pdf) {
    // Font dictionaries, descriptors and embedded programs are written by the font output,
    // which joins the table together with font registration; until then the table is empty.
    (void)pdf;
}
