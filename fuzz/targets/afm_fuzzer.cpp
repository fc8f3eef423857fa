// libFuzzer target: any bytes as an AFM file, read as the writer loads a font's metrics for a
// built-in or a WinAnsiEncoding request (widths placed by the file's codes or by glyph name).
// Loading must succeed or fail with a warning; it must never read outside the input, crash, leak,
// loop or let a width leave what an int holds.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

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

// The token after the first "FontName", the way the reader splits tokens, so that the loads below
// ask for the font the file names and get past the name check. A cheap scan, not a second parse.
std::string font_name(std::string_view text) {
    constexpr std::string_view KEY = "FontName";
    constexpr std::string_view SKIPPED = " \t\r\n,;";
    constexpr std::string_view ENDING = " \t\r\n:;";
    const std::size_t key = text.find(KEY);
    if (key == std::string_view::npos) return {};
    std::size_t start = key + KEY.size();
    while (start < text.size() && SKIPPED.find(text[start]) != std::string_view::npos)
        ++start;
    std::size_t end = start;
    while (end < text.size() && ENDING.find(text[end]) == std::string_view::npos)
        ++end;
    return std::string(text.substr(start, end - start));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    PdfWriter* pdf = writer();
    const std::string fontName =
        font_name(std::string_view(reinterpret_cast<const char*>(data), size));
    // Widths by the file's codes or by glyph name: one of the two per input (the length decides,
    // which every mutation may change), so each input costs one parse.
    const int encoding = size % 2 == 0 ? pdfwriter::ENCODING_BUILTIN : pdfwriter::ENCODING_WINANSI;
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
    return 0;
}
