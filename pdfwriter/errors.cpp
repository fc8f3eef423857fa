// Error reporting: message formatting, the default and the throwing handler.

#include <locale.h>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "pdfwriter/pdf_internal.h"

namespace {

// Looked up with the class minus 1, so the order must follow the PDF_ error constants.
constexpr const char* CLASS_TEXTS[] = {
    "memory error",           "I/O error",      "runtime error", "index error", "type error",
    "division by zero error", "overflow error", "syntax error",  "value error", "system error",
    "warning (ignored)",      "unknown error",
};

// Messages and their numbers read the same whatever locale the process runs in.
locale_t c_locale() {
    // Created once and kept for the life of the process. If creation fails, messages are formatted
    // in the current locale instead.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

void format_message(char (&message)[PDF_MAX_MESSAGE + 1], const char* format, va_list args) {
    locale_t c = c_locale();
    // uselocale switches only the calling thread, so other threads keep their locale while the
    // message is formatted.
    locale_t previous = c != static_cast<locale_t>(0) ? uselocale(c) : static_cast<locale_t>(0);
    std::vsnprintf(message, sizeof message, format, args);
    if (previous != static_cast<locale_t>(0)) uselocale(previous);
}

void raise(PdfWriter* pdf, int errorClass, const char* format, va_list args) {
    // Switched-off warnings stop before any formatting; fatal classes ignore the switch.
    if (errorClass == PDF_WARNING && pdf != nullptr && !pdf->warnings) return;
    // The text lives on this stack frame, so a handler that wants to keep it must copy it.
    char message[PDF_MAX_MESSAGE + 1];
    format_message(message, format, args);
    // Errors raised before a handle exists go to the default handler.
    ErrorHandler handler = pdf != nullptr ? pdf->errorHandler : pdf_default_error_handler;
    handler(pdf, errorClass, message);
    // A handler has to leave a fatal error by throwing or by ending the process; only a warning
    // may return to the caller.
    if (errorClass != PDF_WARNING) {
        // The writer cannot go on from the point of a fatal error.
        std::fputs("Papyra: error handler returned from a fatal error\n", stderr);
        std::abort();
    }
}

}  // namespace

const char* pdf_error_class_text(int errorClass) {
    if (errorClass < PDF_MEMORY_ERROR || errorClass > PDF_UNKNOWN_ERROR) {
        return CLASS_TEXTS[PDF_UNKNOWN_ERROR - 1];
    }
    return CLASS_TEXTS[errorClass - 1];
}

void pdf_raise_error(PdfWriter* pdf, int errorClass, const char* format, ...) {
    va_list args;
    va_start(args, format);
    raise(pdf, errorClass, format, args);
    va_end(args);
}

void pdf_default_error_handler(PdfWriter* pdf, int errorClass, const char* message) {
    char text[PDF_MAX_MESSAGE + 1];
    std::snprintf(text, sizeof text, "Papyra %s: %s\n", pdf_error_class_text(errorClass),
                  message != nullptr ? message : "");
    std::fputs(text, stderr);
    if (errorClass == PDF_WARNING) return;
    // Releasing the handle also closes its output file before the process ends.
    PDF_free_handle(pdf);
    std::exit(99);
}

void pdf_throwing_error_handler(PdfWriter*, int errorClass, const char* message) {
    if (errorClass == PDF_WARNING) return;
    throw PdfError(errorClass, message);
}

namespace pdfwriter {

void raise_fatal(PdfWriter* pdf, int errorClass, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // raise() returns after a warning, so that class is turned into a system error to keep this
    // call from coming back.
    raise(pdf, errorClass == PDF_WARNING ? PDF_SYSTEM_ERROR : errorClass, format, args);
    va_end(args);
    std::abort();  // not reached: raise() does not return from a fatal class
}

void warn(PdfWriter* pdf, const char* format, ...) {
    va_list args;
    va_start(args, format);
    raise(pdf, PDF_WARNING, format, args);
    va_end(args);
}

}  // namespace pdfwriter
