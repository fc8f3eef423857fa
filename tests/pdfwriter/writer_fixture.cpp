/*
 * Gives each writer test its own temporary directory and a writer handle, and reads back what was
 * written. SetUp() makes the directory, open() creates handle and file, and close() finishes the
 * document and keeps its bytes. object() and stream() cut pieces out of those bytes by the offsets
 * in the handle, so they need a closed document and a handle not yet freed. Errors pass through
 * recording_handler into the log, and all but warnings become exceptions. Outside programs write
 * their output to a file that failure messages can quote.
 */
#include "writer_fixture.h"
#include "tests/support/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pdftest {

std::vector<std::string> ErrorLog::warnings() const {
    std::vector<std::string> texts;
    for (const Raised& r : raised) {
        if (r.errorClass == PDF_WARNING) texts.push_back(r.message);
    }
    return texts;
}

void recording_handler(PdfWriter* pdf, int errorClass, const char* message) {
    // Without a handle there is no log to reach, but an error is still thrown.
    if (pdf != nullptr) {
        auto* log = static_cast<ErrorLog*>(PDF_get_opaque(pdf));
        log->raised.push_back({errorClass, message});
    }
    if (errorClass != PDF_WARNING) throw PdfError(errorClass, message);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int run_program(const std::vector<std::string>& argv, const std::filesystem::path& outputFile) {
    test_support::ProgramLaunch launch;
    launch.argv = argv;
    launch.searchPath = true;
    launch.stdoutPath = outputFile;
    launch.stderrToStdout = true;
    return test_support::run_process(launch);
}

std::string normalise_creation_date(const std::string& file) {
    std::string text = file;
    std::size_t at = text.find("/CreationDate (D:");
    if (at == std::string::npos) return text;
    // Skips the 17 characters of the search text. The 14 digits after it, year to second, become
    // zeros so that files written at different times compare equal.
    at += 17;
    for (std::size_t i = 0; i < 14 && at + i < text.size(); ++i) {
        char& c = text[at + i];
        EXPECT_TRUE(c >= '0' && c <= '9') << "creation date: " << text.substr(at, 14);
        c = '0';
    }
    return text;
}

void WriterTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pdfwriter-XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself, so pattern then holds the real path.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
}

void WriterTest::TearDown() {
    // Comes before the directory is removed, since freeing may still delete a font file in it.
    PDF_free_handle(pdf);
    pdf = nullptr;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

PdfWriter* WriterTest::open(const std::string& name) {
    file = dir / name;
    pdf = PDF_new2(recording_handler, nullptr, nullptr, nullptr, &log);
    EXPECT_NE(pdf, nullptr);
    EXPECT_EQ(PDF_create_file(pdf, file.c_str()), 1);
    return pdf;
}

std::string WriterTest::close() {
    PDF_close(pdf);
    bytes = read_file(file);
    return bytes;
}

std::string WriterTest::object(long number) const {
    if (number < 1 || number > PDF_get_object_count(pdf)) return "";
    long offset = PDF_get_object_offsets(pdf)[number];
    if (offset < 0 || static_cast<std::size_t>(offset) >= bytes.size()) return "";
    std::size_t end = bytes.find("endobj\n", static_cast<std::size_t>(offset));
    if (end == std::string::npos) return "";
    // The 7 is the length of "endobj" with its line break.
    std::string text = bytes.substr(static_cast<std::size_t>(offset), end + 7 - offset);
    EXPECT_EQ(text.rfind(std::to_string(number) + " 0 obj\n", 0), 0u) << text;
    return text;
}

std::string WriterTest::stream(long number) const {
    std::string text = object(number);
    std::size_t start = text.find(">>\nstream\n");
    // Searched from the end, because the stream data may contain the same word.
    std::size_t end = text.rfind("endstream\n");
    if (start == std::string::npos || end == std::string::npos) return "";
    start += 10;
    return text.substr(start, end - start);
}

void WriterTest::expect_qpdf_accepts() const {
    std::filesystem::path report = dir / "qpdf.txt";
    int status = run_program({"qpdf", "--check", file.string()}, report);
    EXPECT_EQ(status, 0) << read_file(report);
}

}  // namespace pdftest
