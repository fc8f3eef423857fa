#pragma once
// Shared test support: a writer on a file in a fresh temporary directory, an error handler that
// records warnings and throws on everything else, and the outside judges (qpdf, pdftoppm).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pdfwriter/pdf.h"

namespace pdftest {

struct Raised {
    int errorClass;
    std::string message;
};

// Receives the writer's errors through the handle's opaque value.
struct ErrorLog {
    std::vector<Raised> raised;
    std::vector<std::string> warnings() const;
};

// Records every call; throws PdfError for every class but warnings.
void recording_handler(PdfWriter* pdf, int errorClass, const char* message);

std::string read_file(const std::filesystem::path& path);

// Runs a program with an argv (no shell); returns its exit status, or -1 when it could not be
// started or did not exit normally. Standard output and error go to outputFile.
int run_program(const std::vector<std::string>& argv, const std::filesystem::path& outputFile);

// The creation date's fourteen digits replaced by zeros (after checking they are digits).
std::string normalise_creation_date(const std::string& file);

class WriterTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A writer with the recording handler on a new file; PDF_create_file already succeeded.
    PdfWriter* open(const std::string& name = "out.pdf");
    // PDF_close; the file's bytes.
    std::string close();
    // The text of object `number` in the closed file, from its offset up to "endobj\n"
    // inclusive, checked to start with "<number> 0 obj\n".
    std::string object(long number) const;
    // The data of the stream object `number` (between "stream\n" and "endstream").
    std::string stream(long number) const;
    // qpdf --check on the closed file passes with exit status 0.
    void expect_qpdf_accepts() const;

    std::filesystem::path dir;
    std::filesystem::path file;
    std::string bytes;
    ErrorLog log;
    PdfWriter* pdf = nullptr;
};

}  // namespace pdftest
