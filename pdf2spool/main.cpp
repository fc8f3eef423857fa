// brevilo-pdf2spool PDF SPOOLFILE [--printer NAME] [--document NAME]: the printer driver's part
// for Linux. Reads a PDF document (what Linux print dialogs and print servers send) and writes the
// spool file a Windows driver would have written for it, for printconv to convert and deliver.

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pdf2spool/converter.h"
#include "pdf2spool/printer_setup.h"
#include "platform/debug/debug.h"
#include "platform/file/file.h"
#include "platform/stop/stop_cleanup.h"

namespace {

constexpr const char* USAGE =
    "Usage: brevilo-pdf2spool PDF SPOOLFILE [OPTION]...\n";

constexpr const char* HELP =
    "Converts a PDF document into the spool file the printer driver writes for printconv.\n"
    "\n"
    "  PDF              the document to print\n"
    "  SPOOLFILE        the spool file to write; it appears only when it is complete\n"
    "  --printer NAME   the printer queue of the platform store (BREVILO_ROOT) the job is for;\n"
    "                   its default device mode may set the resolution (600 dpi otherwise)\n"
    "                   and its \"PdfSelection\" setting the output kind. Default: the first\n"
    "                   printer of the store\n"
    "  --document NAME  the job's document name (default: the PDF's file name)\n"
    "  --job-field CODEVALUE\n"
    "                   a job field for the spool file: its two-letter code followed by the\n"
    "                   value, e.g. \"edInvoice 4711\" (repeatable; in the order given)\n"
    "  --stats          print how much text stayed text to standard error\n"
    "\n"
    "SPOOLFILE is written as SPOOLFILE.pdf2spool-XXXXXX.tmp beside it and renamed when whole;\n"
    "a stop signal or a failed write removes that file (a name longer than 200 bytes gives\n"
    ".pdf2spool-XXXXXX.tmp instead).\n"
    "\n"
    "Exit status: 0 when the spool file was written, 1 when the document could not be\n"
    "converted (the reason on standard error), 2 for a wrong command line.\n";

// The temporary spool file: SPOOLFILE's name, this, six characters and ".tmp"; for a longer
// name than this limit only this, six characters and ".tmp".
constexpr const char* TEMP_INFIX = ".pdf2spool-";
constexpr std::size_t MAX_NAME_IN_TEMP = 200;

// A PDF larger than this is not read at all.
constexpr std::uintmax_t MAX_PDF_BYTES = std::uintmax_t{1} << 30;

int fail(const std::string& message) {
    std::fprintf(stderr, "brevilo-pdf2spool: %s\n", message.c_str());
    return 1;
}

// The temporary spool file, written as the converter goes. A failed write (a full disk, the
// file-size limit) ends the conversion with the reason.
class FileSink : public pdf2spool::SpoolSink {
  public:
    FileSink(platform::File& file, const std::filesystem::path& target)
        : file_(file), target_(target) {}

    void append(std::span<const std::uint8_t> bytes) override {
        if (!file_.write_all(std::as_bytes(bytes))) fail_now();
    }
    void overwrite(std::size_t offset, std::span<const std::uint8_t> bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pwrite(file_.fd(), bytes.data() + done, bytes.size() - done,
                                       static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fail_now();
            done += static_cast<std::size_t>(n);
        }
    }
    bool failed() const { return failed_; }

  private:
    [[noreturn]] void fail_now() {
        const int error = errno;
        failed_ = true;
        throw pdf2spool::ConversionError("cannot write " + target_.string() + ": " +
                                         std::strerror(error));
    }

    platform::File& file_;
    std::filesystem::path target_;
    bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    std::optional<std::string> printerName;
    std::optional<std::string> documentName;
    bool stats = false;
    std::vector<std::string> jobFields;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(USAGE, stdout);
            std::fputs(HELP, stdout);
            return 0;
        }
        if ((arg == "--printer" || arg == "--document") && i + 1 < argc) {
            (arg == "--printer" ? printerName : documentName) = argv[++i];
        } else if (arg == "--job-field" && i + 1 < argc) {
            jobFields.push_back(argv[++i]);
            const std::string& field = jobFields.back();
            const std::size_t codeStart = !field.empty() && field[0] == '-' ? 1 : 0;
            if (field.size() < codeStart + 2) {
                std::fprintf(stderr, "brevilo-pdf2spool: a job field needs its two-letter code\n");
                return 2;
            }
        } else if (arg == "--stats") {
            stats = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fputs(USAGE, stderr);
            return 2;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    platform::set_debug_program_name("brevilo-pdf2spool");
    // A stop signal removes the temporary file that is being written. Past the file-size limit
    // a write fails (EFBIG) instead of ending the process, and the failed write removes it.
    platform::install_stop_cleanup(1);
    std::signal(SIGXFSZ, SIG_IGN);

    const std::filesystem::path pdfPath = positional[0];
    const std::filesystem::path spoolPath = positional[1];

    const auto printer = pdf2spool::read_printer_setup(printerName.value_or(""));
    if (!printer) {
        return fail(printerName ? "there is no printer \"" + *printerName + "\""
                                : std::string("no printer is set up (brevilo-admin printer add)"));
    }

    std::error_code error;
    const auto pdfSize = std::filesystem::file_size(pdfPath, error);
    if (error) return fail("cannot read " + pdfPath.string() + ": " + error.message());
    if (pdfSize > MAX_PDF_BYTES) return fail(pdfPath.string() + " is larger than 1 GiB");
    // Read in one piece: the size that was checked, and no more should the file grow meanwhile.
    std::vector<std::uint8_t> pdf(static_cast<std::size_t>(pdfSize));
    {
        std::ifstream in(pdfPath, std::ios::binary);
        if (!in) return fail("cannot read " + pdfPath.string());
        in.read(reinterpret_cast<char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
        if (in.bad()) return fail("cannot read " + pdfPath.string());
        pdf.resize(static_cast<std::size_t>(in.gcount()));
    }

    // Written under a temporary name beside the target, page by page, and renamed when whole,
    // so a reader of SPOOLFILE never sees a half-written job. The name starts with the
    // target's, so whoever kills the converter outright (no cleanup runs then) knows what to
    // remove.
    std::filesystem::path dir = spoolPath.parent_path();
    if (dir.empty()) dir = ".";
    const std::string target = spoolPath.filename().string();
    std::optional<platform::TempFile> temp = platform::create_temp_file(
        dir, target.size() <= MAX_NAME_IN_TEMP ? target + TEMP_INFIX : std::string(TEMP_INFIX));
    if (!temp) return fail("cannot create a file in " + dir.string());

    pdf2spool::ConversionOptions options;
    options.printerName = printer->name;
    options.documentName = documentName.value_or(pdfPath.filename().string());
    options.dpi = printer->dpi;
    options.maskGroups = printer->pdfOutput;
    options.jobFields = jobFields;
    pdf2spool::ConversionResult result;
    FileSink sink(temp->file, spoolPath);
    std::string failure;
    try {
        result = pdf2spool::convert_pdf(pdf, options, sink);
    } catch (const pdf2spool::ConversionError& e) {
        failure = sink.failed() ? e.what() : pdfPath.string() + ": " + e.what();
    } catch (const std::bad_alloc&) {
        failure = pdfPath.string() + ": out of memory";
    } catch (const std::exception& e) {
        failure = pdfPath.string() + ": " + e.what();
    }
    if (failure.empty() && !temp->file.sync()) failure = "cannot write " + spoolPath.string();
    temp->file.close();
    if (!failure.empty()) {
        platform::delete_file(temp->path);
        return fail(failure);
    }
    if (stats) {
        const auto& s = result.stats;
        const std::uint64_t all = s.textGlyphs + s.outlineGlyphs + s.bitmapGlyphs;
        std::fprintf(
            stderr,
            "brevilo-pdf2spool: %d pages, %llu glyphs: %llu as text (%.1f%%), %llu as "
            "outlines, %llu in %llu flattened areas\n",
            result.pages, static_cast<unsigned long long>(all),
            static_cast<unsigned long long>(s.textGlyphs),
            all ? 100.0 * static_cast<double>(s.textGlyphs) / static_cast<double>(all) : 100.0,
            static_cast<unsigned long long>(s.outlineGlyphs),
            static_cast<unsigned long long>(s.bitmapGlyphs),
            static_cast<unsigned long long>(s.flattenedAreas));
    }

    std::filesystem::rename(temp->path, spoolPath, error);
    if (error) {
        platform::delete_file(temp->path);
        return fail("cannot write " + spoolPath.string() + ": " + error.message());
    }
    // After the rename this only ends the temporary name's registration.
    platform::forget_temporary_for_stop(temp->path);
    platform::sync_directory(dir);
    return 0;
}
