// Font metrics and programs named by the resource file. The resource file is not read yet:
// every lookup finds nothing, so only the built-in standard fonts and TrueType slots filled by
// the caller can be registered.

#include "pdfwriter/pdf_internal.h"

namespace pdfwriter {

const char* pdf_find_resource(PdfWriter*, const char*, const char*) {
    return nullptr;
}

int pdf_load_afm_metrics(PdfWriter*, FontSlot*, const char*, int, const char*) {
    return 0;
}

}  // namespace pdfwriter
