// brevilo-pdf2spool PDF SPOOLFILE [--printer NAME] [--document NAME]: the printer driver's part
// for Linux. Reads a PDF document (what Linux print dialogs and print servers send) and writes the
// spool file a Windows driver would have written for it, for printconv to convert and deliver.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "pdf2spool/converter.h"
#include "pdf2spool/printer_setup.h"
#include "platform/debug/debug.h"
#include "platform/file/file.h"
#include "platform/stop/stop_cleanup.h"

namespace {

constexpr const char* USAGE =
    "usage: brevilo-pdf2spool PDF SPOOLFILE [--printer NAME] [--document NAME]\n"
    "                         [--job-field CODEVALUE]... [--stats]\n";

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
    "Exit status: 0 when the spool file was written, 1 when the document could not be\n"
    "converted (the reason on standard error), 2 for a wrong command line.\n";

// A PDF larger than this is not read at all.
constexpr std::uintmax_t MAX_PDF_BYTES = std::uintmax_t{1} << 30;

int fail(const std::string& message) {
    std::fprintf(stderr, "brevilo-pdf2spool: %s\n", message.c_str());
    return 1;
}

bool write_whole(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out) && platform::sync_file(path);
}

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
    // A stop signal removes the temporary file that is being written.
    platform::install_stop_cleanup(1);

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
    std::vector<std::uint8_t> pdf;
    {
        std::ifstream in(pdfPath, std::ios::binary);
        if (!in) return fail("cannot read " + pdfPath.string());
        pdf.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return fail("cannot read " + pdfPath.string());
    }

    pdf2spool::ConversionOptions options;
    options.printerName = printer->name;
    options.documentName = documentName.value_or(pdfPath.filename().string());
    options.dpi = printer->dpi;
    options.maskGroups = printer->pdfOutput;
    options.jobFields = jobFields;
    pdf2spool::ConversionResult result;
    try {
        result = pdf2spool::convert_pdf(pdf, options);
    } catch (const pdf2spool::ConversionError& e) {
        return fail(pdfPath.string() + ": " + e.what());
    } catch (const std::bad_alloc&) {
        return fail(pdfPath.string() + ": out of memory");
    } catch (const std::exception& e) {
        return fail(pdfPath.string() + ": " + e.what());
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

    // Written under a temporary name beside the target and renamed when whole, so a reader of
    // SPOOLFILE never sees a half-written job.
    std::filesystem::path dir = spoolPath.parent_path();
    if (dir.empty()) dir = ".";
    const auto temp = platform::make_temp_file(dir, "~pdf2spool");
    if (!temp) return fail("cannot create a file in " + dir.string());
    if (!write_whole(*temp, result.spool)) {
        platform::delete_file(*temp);
        return fail("cannot write " + temp->string());
    }
    std::filesystem::rename(*temp, spoolPath, error);
    if (error) {
        platform::delete_file(*temp);
        return fail("cannot write " + spoolPath.string() + ": " + error.message());
    }
    platform::sync_directory(dir);
    return 0;
}
