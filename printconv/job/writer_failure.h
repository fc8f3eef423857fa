#pragma once
// The converter's answer to PDF writer errors: warnings go to the debug output and the writer
// goes on; every other error class throws PdfWriterFailure, which page begin, page end, writer
// start and delivery catch, so a writer failure on one page does not end the job.

#include <stdexcept>

struct PdfWriter;

namespace printconv {

class PdfWriterFailure : public std::runtime_error {
  public:
    static constexpr unsigned CODE = 0xFFFF;

    PdfWriterFailure(int errorClass, const char* message)
        : std::runtime_error(message), errorClass_(errorClass) {}
    unsigned code() const noexcept { return CODE; }
    int error_class() const noexcept { return errorClass_; }

  private:
    int errorClass_;
};

// The error handler the job gives to PDF_new2.
void job_pdf_error_handler(PdfWriter* pdf, int errorClass, const char* message);

}  // namespace printconv
