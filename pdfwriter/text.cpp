// The text operators: each opens a text object first ("BT", which also sets the Text ProcSet)
// and writes one content line. Font selection ("Tf", fonts.cpp) leaves the mode as it is.

#include <cstring>
#include <initializer_list>

#include "pdfwriter/pdf_internal.h"

using namespace pdfwriter;

namespace {

constexpr int MAX_RENDER_MODE = 7;

void write_reals(PdfWriter* pdf, std::initializer_list<float> values, const char* op,
                 std::size_t opLength) {
    char* p = pdf->out.reserve();
    for (float value : values) {
        p = put_real(p, value);
        *p++ = ' ';
    }
    p = put_text(p, op, opLength);
    pdf->out.commit(p);
}

// The bytes of the text up to its terminating zero, shown with "Tj". The text is a string of
// single-byte character codes: a text that happens to start with the bytes FE FF is not UTF-16
// here, and nothing past its terminating zero is read.
void show(PdfWriter* pdf, const char* text) {
    pdf_put_literal_bytes(pdf, text != nullptr ? text : "",
                          text != nullptr ? std::strlen(text) : 0);
    pdf->out.put("Tj\n");
}

}  // namespace

void PDF_set_render_mode(PdfWriter* pdf, int mode) {
    // Modes below 0 do not exist either; "-1 Tr" would make the content stream unreadable.
    if (mode < 0 || mode > MAX_RENDER_MODE) {
        warn(pdf, "Bogus text rendering mode %d", mode);
        return;
    }
    pdf_begin_text_object(pdf);
    char* p = pdf->out.reserve();
    p = put_long(p, mode);
    p = put_text(p, " Tr\n");
    pdf->out.commit(p);
}

void PDF_set_text_transform(PdfWriter* pdf, float a, float b, float c, float d, float e, float f) {
    pdf_begin_text_object(pdf);
    write_reals(pdf, {a, b, c, d, e, f}, "Tm\n", 3);
}

void PDF_show_text(PdfWriter* pdf, const char* text) {
    pdf_begin_text_object(pdf);
    show(pdf, text);
}

void PDF_show_text_at(PdfWriter* pdf, const char* text, float x, float y) {
    pdf_begin_text_object(pdf);
    char* p = pdf->out.reserve();
    p = put_text(p, "1 0 0 1 ");
    p = put_real(p, x);
    *p++ = ' ';
    p = put_real(p, y);
    p = put_text(p, " Tm\n");
    pdf->out.commit(p);
    show(pdf, text);
}

void PDF_set_letter_gap(PdfWriter* pdf, float value) {
    pdf_begin_text_object(pdf);
    write_reals(pdf, {value}, "Tc\n", 3);
}

void PDF_set_word_gap(PdfWriter* pdf, float value) {
    pdf_begin_text_object(pdf);
    write_reals(pdf, {value}, "Tw\n", 3);
}
