// Output for callers that write content lines themselves, and PDF literal strings.

#include <cstring>

#include "pdfwriter/pdf_internal.h"

void pdf_write(PdfWriter* pdf, const char* data, std::size_t length) {
    pdf->out.write(data, length);
}

void pdf_puts(PdfWriter* pdf, const char* text) {
    pdf->out.write(text, std::strlen(text));
}

long pdf_tell(const PdfWriter* pdf) {
    return pdf->out.tell();
}

void pdf_put_literal(PdfWriter* pdf, const char* text) {
    if (text == nullptr) {
        pdf_put_literal_bytes(pdf, "", 0);
        return;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t length;
    if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
        // UTF-16: every byte up to the first zero code unit, zero bytes included.
        length = 2;
        while (bytes[length] != 0 || bytes[length + 1] != 0)
            length += 2;
    } else {
        length = std::strlen(text);
    }
    pdf_put_literal_bytes(pdf, text, length);
}

void pdf_put_literal_bytes(PdfWriter* pdf, const char* bytes, std::size_t length) {
    pdfwriter::OutputStream& out = pdf->out;
    char* p = out.reserve();
    char* limit = p + pdfwriter::OutputStream::MAX_LINE - 4;
    *p++ = '(';
    for (std::size_t i = 0; i < length; ++i) {
        if (p >= limit) {
            out.commit(p);
            p = out.reserve();
            limit = p + pdfwriter::OutputStream::MAX_LINE - 4;
        }
        char c = bytes[i];
        if (c == '\t') {
            std::memcpy(p, "    ", 4);
            p += 4;
            continue;
        }
        if (c == '(' || c == ')' || c == '\\') *p++ = '\\';
        *p++ = c;
    }
    *p++ = ')';
    out.commit(p);
}
