// libFuzzer target: any bytes as an AFM file, read as the writer loads a font's metrics for a
// built-in and for a WinAnsiEncoding request (widths placed by the file's codes and by glyph
// name). Loading must succeed or fail with a warning; it must never read outside the input,
// crash, leak, loop or let a width leave what an int holds.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "pdfwriter/fonts.h"
#include "pdfwriter/pdf.h"
#include "pdfwriter/pdf_internal.h"

namespace {

struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void handler(PdfWriter*, int errorClass, const char* message) {
    if (errorClass != PDF_WARNING) throw Refused(message);
}

PdfWriter* writer() {
    static PdfWriter* pdf = [] {
        PdfWriter* made = PDF_new2(handler, nullptr, nullptr, nullptr, nullptr);
        if (made == nullptr) __builtin_trap();
        return made;
    }();
    return pdf;
}

std::FILE* open_input(const std::uint8_t* data, std::size_t size) {
    return ::fmemopen(const_cast<std::uint8_t*>(data), size, "r");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    PdfWriter* pdf = writer();
    // The parse alone, which also gives the font name the loads below ask for.
    std::string fontName;
    {
        std::FILE* file = open_input(data, size);
        if (file == nullptr) return 0;
        pdfwriter::FontSlot slot{};
        (void)pdfwriter::pdf_parse_afm(pdf, file, &slot, &fontName);
        std::fclose(file);
        const bool parsed = slot.afm != nullptr;
        pdfwriter::release_font_slot(pdf, slot);
        if (!parsed) return 0;
    }
    for (int encoding : {pdfwriter::ENCODING_BUILTIN, pdfwriter::ENCODING_WINANSI}) {
        std::FILE* file = open_input(data, size);
        if (file == nullptr) return 0;
        pdfwriter::FontSlot slot{};
        try {
            (void)pdfwriter::pdf_load_afm_stream(pdf, &slot, fontName.c_str(), encoding, file,
                                                 "fuzz.afm");
        } catch (const Refused&) {
        }
        std::fclose(file);
        pdfwriter::release_font_slot(pdf, slot);
    }
    return 0;
}
