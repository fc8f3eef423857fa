// libFuzzer target: any bytes as the PDF writer's font resource file. Reading must either take
// the entries or refuse the file through the writer's error handler (an unknown category); it
// must never read outside the input, crash, leak or loop. The entries it took are found again by
// their category and key.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "pdfwriter/pdf.h"
#include "pdfwriter/pdf_internal.h"

namespace {

struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Warnings return (the writer goes on); every other class ends the read.
void handler(PdfWriter*, int errorClass, const char* message) {
    if (errorClass != PDF_WARNING) throw Refused(message);
}

// One writer for the whole run: a handle carries a large output buffer, and the resource list
// is emptied after every input.
PdfWriter* writer() {
    static PdfWriter* pdf = [] {
        PdfWriter* made = PDF_new2(handler, nullptr, nullptr, nullptr, nullptr);
        if (made == nullptr) __builtin_trap();
        return made;
    }();
    return pdf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;  // fmemopen needs a byte; an empty file has no entries anyway
    PdfWriter* pdf = writer();
    std::FILE* file = ::fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (file == nullptr) return 0;
    try {
        pdfwriter::pdf_read_resource_stream(pdf, file);
    } catch (const Refused&) {
    }
    std::fclose(file);
    pdf->resourceFileRead = true;  // lookups below must not go looking for a file on disk
    for (const pdfwriter::ResourceCategory* c = pdf->resources; c != nullptr; c = c->next) {
        // The first few entries of each category and its last one: a lookup walks the list, so
        // looking up every entry would cost the square of a long file's entries.
        int looked = 0;
        for (const pdfwriter::ResourceEntry* e = c->entries; e != nullptr; e = e->next) {
            if (looked++ >= 16 && e->next != nullptr) continue;
            const char* path = pdfwriter::pdf_find_resource(pdf, c->name, e->key);
            // The first entry of a key wins; it is this one or an earlier one.
            if (path == nullptr) __builtin_trap();
        }
    }
    pdfwriter::release_resources(pdf);
    return 0;
}
