/*
 * Logs PDF writer errors, returns after a warning so that writing goes on, and throws
 * PdfWriterFailure for every other class.
 */
#include "printconv/job/writer_failure.h"

#include <string>

#include "pdfwriter/pdf.h"
#include "platform/debug/debug.h"

namespace printconv {

void job_pdf_error_handler(PdfWriter* /*pdf*/, int errorClass, const char* message) {
    // A std::string cannot be built from a null pointer.
    const std::string text = message ? message : "";
    if (errorClass == PDF_WARNING) {
        platform::debug_output("PDF_NonfatalError:" + text);
        return;
    }
    platform::debug_output("PDF_FatalError:" + text);
    throw PdfWriterFailure(errorClass, text.c_str());
}

}  // namespace printconv
