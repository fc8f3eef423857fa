// Round trips of the committed corpus: brevilo-pdf2spool writes the spool file, printconv
// delivers the PDF, and pdftoppm and pdftotext judge it against the original. Renders are
// compared forgiving one-pixel shifts (a pixel differs only when no pixel of the other render
// within one pixel has its colour); text by the share of the original's words found again.
// Damaged and hostile documents end with a message, a non-zero exit and no spool file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "tests/support/minimal_pdf.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using brevilo_e2e::program;
using brevilo_e2e::Sandbox;

fs::path corpus(const std::string& name) {
    return fs::path(BREVILO_SOURCE_DIR) / "pdf2spool" / "corpus" / name;
}

struct Render {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

Render render(const fs::path& pdf, int page, const fs::path& dir) {
    const auto prefix = dir / ("render-" + std::to_string(page));
    test_support::ProgramLaunch launch;
    launch.argv = {"pdftoppm",
                   "-r",
                   "100",
                   "-f",
                   std::to_string(page),
                   "-l",
                   std::to_string(page),
                   "-singlefile",
                   pdf.string(),
                   prefix.string()};
    launch.searchPath = true;
    Render r;
    if (test_support::run_process(launch) != 0) return r;
    std::ifstream in(prefix.string() + ".ppm", std::ios::binary);
    std::string magic;
    int maxValue = 0;
    if (!(in >> magic >> r.width >> r.height >> maxValue) || magic != "P6") return {};
    in.get();
    r.rgb.resize(static_cast<std::size_t>(r.width) * r.height * 3);
    in.read(reinterpret_cast<char*>(r.rgb.data()), static_cast<std::streamsize>(r.rgb.size()));
    fs::remove(prefix.string() + ".ppm");
    return r;
}

// Whether pixel (x, y) of a has a pixel of the same colour (within a tolerance) in b within one
// pixel.
bool matched(const Render& a, const Render& b, int x, int y) {
    constexpr int TOLERANCE = 80;
    const unsigned char* p = &a.rgb[(static_cast<std::size_t>(y) * a.width + x) * 3];
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int bx = x + dx, by = y + dy;
            if (bx < 0 || by < 0 || bx >= b.width || by >= b.height) continue;
            const unsigned char* q = &b.rgb[(static_cast<std::size_t>(by) * b.width + bx) * 3];
            if (std::abs(p[0] - q[0]) <= TOLERANCE && std::abs(p[1] - q[1]) <= TOLERANCE &&
                std::abs(p[2] - q[2]) <= TOLERANCE)
                return true;
        }
    return false;
}

// Share of pixels (in percent) that differ; 100 when the sizes differ.
double differing_percent(const Render& a, const Render& b) {
    if (a.width == 0 || a.width != b.width || a.height != b.height) return 100.0;
    long differing = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (!matched(a, b, x, y) || !matched(b, a, x, y)) ++differing;
    return 100.0 * static_cast<double>(differing) / (static_cast<double>(a.width) * a.height);
}

std::vector<std::string> words_of(const fs::path& pdf, const fs::path& dir) {
    const auto out = dir / "words.txt";
    test_support::ProgramLaunch launch;
    launch.argv = {"pdftotext", "-enc", "UTF-8", pdf.string(), out.string()};
    launch.searchPath = true;
    std::vector<std::string> words;
    if (test_support::run_process(launch) != 0) return words;
    std::ifstream in(out);
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

// Share of the original's words (as a multiset) found in the copy, in percent.
double words_kept_percent(const std::vector<std::string>& original,
                          const std::vector<std::string>& copy) {
    if (original.empty()) return 100.0;
    std::map<std::string, int> available;
    for (const auto& w : copy)
        ++available[w];
    long kept = 0;
    for (const auto& w : original)
        if (available[w]-- > 0) ++kept;
    return 100.0 * static_cast<double>(kept) / static_cast<double>(original.size());
}

class RoundTrip : public ::testing::Test {
  protected:
    void SetUp() override { sandbox_.set_text("Empf", "kunde@example.com"); }

    // Converts and delivers; the delivered PDF, or an empty path (with a failure) when none.
    fs::path deliver(const fs::path& pdf) {
        const fs::path spool = sandbox_.dir() / "job.spl";
        const auto converted =
            sandbox_.run(program("brevilo-pdf2spool"), {pdf.string(), spool.string()});
        EXPECT_EQ(converted.status, 0) << converted.err;
        if (converted.status != 0) return {};
        sandbox_.convert(spool);
        for (const auto& name : sandbox_.work_files())
            if (name.size() > 4 && name.substr(name.size() - 4) == ".pdf")
                return sandbox_.workDir() / name;
        ADD_FAILURE() << "printconv delivered no PDF";
        return {};
    }

    Sandbox sandbox_;
};

struct CorpusCase {
    const char* file;
    int pages;
    double maxDifferingPercent;  // per page
    double minWordsKept;         // percent of the original's words pdftotext finds again
};

// The limits sit a little above what the converter reaches today (docs/architecture.md lists
// the figures), so that a real fault, such as a lost line, a misplaced word or a missing image,
// fails the test.
constexpr CorpusCase CORPUS[] = {
    {"text.pdf", 2, 0.8, 99.0},
    {"standard-fonts.pdf", 1, 0.5, 99.0},
    {"vector.pdf", 1, 0.5, 100.0},
    {"images.pdf", 1, 1.0, 99.0},
    // JPEGs kept as they are, and decoded where they cannot be (mirrored, progressive).
    {"jpeg-images.pdf", 1, 0.5, 99.0},
    // The text under the clip path is flattened into a bitmap.
    {"clip.pdf", 1, 0.8, 80.0},
    {"transparency.pdf", 1, 1.0, 99.0},
    // pdftotext itself breaks the words set at 30 degrees into pieces, in both files.
    {"rotated.pdf", 2, 0.8, 90.0},
    // The Cyrillic letters, outside the system code page, stay text of the document's font.
    {"cyrillic.pdf", 1, 0.8, 99.0},
    // Type 1 and CFF fonts with ligatures, dashes, quotes, symbols and other scripts.
    {"document-fonts.pdf", 1, 0.5, 99.0},
    // A Type 3 font of vector glyphs (one filled by the even-odd rule) and one of bitmaps.
    {"type3.pdf", 1, 0.5, 100.0},
    // Even-odd fills of outlines that cross: their overlaps stay empty.
    {"even-odd.pdf", 1, 0.1, 100.0},
};

TEST_F(RoundTrip, CorpusDocumentsComeBackAsTheyWere) {
    for (const auto& c : CORPUS) {
        SCOPED_TRACE(c.file);
        const fs::path original = corpus(c.file);
        const fs::path delivered = deliver(original);
        if (delivered.empty()) continue;
        std::string report;
        EXPECT_TRUE(brevilo_e2e::qpdf_check(delivered, &report)) << report;
        ASSERT_EQ(brevilo_e2e::pdf_page_count(delivered), c.pages);
        for (int page = 1; page <= c.pages; ++page) {
            const Render a = render(original, page, sandbox_.dir());
            const Render b = render(delivered, page, sandbox_.dir());
            const double differing = differing_percent(a, b);
            std::printf("round trip %s page %d: %.3f%% of pixels differ\n", c.file, page,
                        differing);
            EXPECT_LE(differing, c.maxDifferingPercent) << "page " << page;
        }
        const double kept = words_kept_percent(words_of(original, sandbox_.dir()),
                                               words_of(delivered, sandbox_.dir()));
        std::printf("round trip %s: %.1f%% of words kept as text\n", c.file, kept);
        EXPECT_GE(kept, c.minWordsKept);
        fs::remove(delivered);
    }
}

std::string output_of(const std::vector<std::string>& argv) {
    test_support::ProgramLaunch launch;
    launch.argv = argv;
    launch.searchPath = true;
    const auto out = fs::temp_directory_path() / ("brevilo-output-" + std::to_string(::getpid()));
    launch.stdoutPath = out;
    test_support::run_process(launch);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    fs::remove(out);
    return text.str();
}

// The document's own fonts travel with the job (Type 1, CFF, and Type 3 of vector and bitmap
// glyphs): every glyph stays text, the delivered PDF embeds each font as TrueType, never Type 3,
// and a reader extracts the ligatures, dashes, quotes, symbols and Cyrillic and Greek letters as
// the original has them.
TEST_F(RoundTrip, DocumentFontsStayTextWithTheirCharacters) {
    for (const char* file : {"document-fonts.pdf", "type3.pdf"}) {
        SCOPED_TRACE(file);
        const fs::path original = corpus(file);
        const fs::path spool = sandbox_.dir() / "job.spl";
        const auto converted = sandbox_.run(program("brevilo-pdf2spool"),
                                            {original.string(), spool.string(), "--stats"});
        ASSERT_EQ(converted.status, 0) << converted.err;
        EXPECT_NE(converted.err.find("(100.0%)"), std::string::npos) << converted.err;
        sandbox_.convert(spool);
        fs::path delivered;
        for (const auto& name : sandbox_.work_files())
            if (name.ends_with(".pdf")) delivered = sandbox_.workDir() / name;
        ASSERT_FALSE(delivered.empty());

        const std::string fonts = output_of({"pdffonts", delivered.string()});
        int embedded = 0;
        std::istringstream lines(fonts);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(line.find("Type 3"), std::string::npos) << line;
            // The writer's default font of the page stays a standard font.
            if (line.find("TrueType") == std::string::npos) continue;
            EXPECT_NE(line.find(" yes yes yes "), std::string::npos) << line;
            ++embedded;
        }
        EXPECT_GE(embedded, 2) << fonts;
        if (std::string(file) != "document-fonts.pdf") {
            fs::remove(delivered);
            continue;
        }
        const std::string text = output_of({"pdftotext", "-enc", "UTF-8", delivered.string(), "-"});
        for (const char* expected :
             {"\uFB00", "\uFB01", "\uFB02", "\uFB03", "\u2014", "\u201Cquoted\u201D", "\u20AC 9",
              "\u2264", "\u2030", "\u0421\u0447\u0451\u0442",
              "\u0394\u03BF\u03BA\u03B9\u03BC\u03AE", "\u0141\u00F3d\u017A", "\u0152uvre"})
            EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
        fs::remove(delivered);
    }
}

// A JPEG image drawn upright reaches the delivered PDF as the document's own JPEG, byte for
// byte; one drawn mirrored, or a progressive one, is decoded and coded again.
TEST_F(RoundTrip, JpegImagesKeepTheirBytes) {
    const fs::path original = corpus("jpeg-images.pdf");
    const fs::path delivered = deliver(original);
    ASSERT_FALSE(delivered.empty());
    const auto images = [&](const fs::path& pdf, const std::string& prefix) {
        const auto r = sandbox_.run("/usr/bin/pdfimages",
                                    {"-j", pdf.string(), (sandbox_.dir() / prefix).string()});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> files;
        for (int i = 0; i < 4; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "-%03d.jpg", i);
            files.push_back(brevilo_e2e::read_file(sandbox_.dir() / (prefix + name)));
        }
        return files;
    };
    const std::vector<std::string> before = images(original, "original");
    const std::vector<std::string> after = images(delivered, "delivered");
    EXPECT_EQ(after[0], before[0]);  // colour
    EXPECT_EQ(after[1], before[1]);  // grey
    EXPECT_NE(after[2], before[2]);  // mirrored
    EXPECT_NE(after[3], before[3]);  // progressive
    for (const std::string& jpeg : after)
        EXPECT_FALSE(jpeg.empty());
}

// Figures for documents found on a machine (not committed): PDF2SPOOL_FIGURES names them,
// separated by colons. Prints the figures the corpus test checks; asserts only that they convert.
TEST_F(RoundTrip, FiguresForOtherDocuments) {
    const char* list = std::getenv("PDF2SPOOL_FIGURES");
    if (list == nullptr) GTEST_SKIP() << "PDF2SPOOL_FIGURES names no documents";
    std::stringstream names(list);
    std::string name;
    while (std::getline(names, name, ':')) {
        if (name.empty()) continue;
        const fs::path delivered = deliver(name);
        if (delivered.empty()) continue;
        const int pages = brevilo_e2e::pdf_page_count(delivered);
        double worst = 0, sum = 0;
        for (int page = 1; page <= pages; ++page) {
            const double d = differing_percent(render(name, page, sandbox_.dir()),
                                               render(delivered, page, sandbox_.dir()));
            worst = std::max(worst, d);
            sum += d;
        }
        const double kept =
            words_kept_percent(words_of(name, sandbox_.dir()), words_of(delivered, sandbox_.dir()));
        std::printf(
            "figures %s: %d pages, pixels differing %.3f%% mean, %.3f%% worst page; "
            "%.1f%% of words kept as text\n",
            name.c_str(), pages, pages ? sum / pages : 0.0, worst, kept);
        fs::remove(delivered);
    }
}

TEST_F(RoundTrip, JobFieldsReachTheJobFile) {
    const fs::path spool = sandbox_.dir() / "fields.spl";
    ASSERT_EQ(
        sandbox_
            .run(program("brevilo-pdf2spool"),
                 {corpus("vector.pdf").string(), spool.string(), "--document", "Rechnung 4711",
                  "--job-field", "edIhre Rechnung", "--job-field", "aaandere@example.com"})
            .status,
        0);
    const auto dump = sandbox_.run(program("spooldump"), {spool.string()});
    EXPECT_NE(dump.out.find("\"edIhre Rechnung\""), std::string::npos) << dump.out.substr(0, 1200);
    sandbox_.convert(spool);
    std::string jobFile;
    for (const auto& name : sandbox_.work_files())
        if (name.size() > 4 && name.substr(name.size() - 4) == ".inf" && name != "Sendepdf.inf")
            jobFile = brevilo_e2e::read_file(sandbox_.workDir() / name);
    EXPECT_NE(jobFile.find("andere@example.com"), std::string::npos) << jobFile;
    EXPECT_NE(jobFile.find("Ihre Rechnung"), std::string::npos) << jobFile;
    EXPECT_EQ(sandbox_
                  .run(program("brevilo-pdf2spool"),
                       {corpus("vector.pdf").string(), spool.string(), "--job-field", "e"})
                  .status,
              2);
}

TEST_F(RoundTrip, ADifferentPageSizeWritesAPageSetupRecord) {
    const fs::path spool = sandbox_.dir() / "rotated.spl";
    ASSERT_EQ(
        sandbox_.run(program("brevilo-pdf2spool"), {corpus("rotated.pdf").string(), spool.string()})
            .status,
        0);
    const auto dump = sandbox_.run(program("spooldump"), {spool.string()});
    // The header has the turned A4 page (landscape); the A5 landscape page gets its own setup.
    EXPECT_NE(dump.out.find("orientation          2"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("pageSetup (type 4)"), std::string::npos) << dump.out;
}

// Hostile and damaged documents: a clear message, exit 1, no spool file and no temporary left.
class Refused : public RoundTrip {
  protected:
    void expect_refused(const std::string& pdfBytes, const std::string& messagePart) {
        const fs::path pdf = sandbox_.dir() / "in.pdf";
        std::ofstream(pdf, std::ios::binary) << pdfBytes;
        const fs::path out = sandbox_.dir() / "out" / "job.spl";
        fs::create_directories(out.parent_path());
        const auto result =
            sandbox_.run(program("brevilo-pdf2spool"), {pdf.string(), out.string()});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(messagePart), std::string::npos) << result.err;
        EXPECT_TRUE(fs::is_empty(out.parent_path()));
    }
};

TEST_F(Refused, TruncatedAndNonPdfFiles) {
    const std::string text = brevilo_e2e::read_file(corpus("text.pdf"));
    expect_refused(text.substr(0, text.size() / 2), "no pages");
    // Cut inside the page's content: MuPDF would draw half the page.
    const std::string fonts = brevilo_e2e::read_file(corpus("standard-fonts.pdf"));
    expect_refused(fonts.substr(0, 700), "page 1 is damaged");
    expect_refused("this is not a PDF document at all\n", "not a readable PDF");
    expect_refused("", "not a readable PDF");
}

TEST_F(Refused, APageBomb) {
    // One page object listed 200000 times.
    std::string kids;
    for (int i = 0; i < 200000; ++i)
        kids += "3 0 R ";
    expect_refused(
        brevilo_test::minimal_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [" + kids + "] /Count 200000 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"}),
        "pages, more than");
}

TEST_F(Refused, AHugeImage) {
    const std::string content = "q 500 0 0 500 50 50 cm /Im0 Do Q";
    expect_refused(
        brevilo_test::minimal_pdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject "
             "<< /Im0 5 0 R >> >> /Contents 4 0 R >>",
             "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                 "\nendstream",
             "<< /Type /XObject /Subtype /Image /Width 100000 /Height 100000 /ColorSpace "
             "/DeviceRGB /BitsPerComponent 8 /Length 0 >>\nstream\n\nendstream"}),
        "image");
}

TEST_F(Refused, UnknownPrinterAndWrongCommandLine) {
    const fs::path out = sandbox_.dir() / "job.spl";
    auto result = sandbox_.run(program("brevilo-pdf2spool"),
                               {corpus("vector.pdf").string(), out.string(), "--printer", "Nope"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("no printer \"Nope\""), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(sandbox_.run(program("brevilo-pdf2spool"), {"only-one"}).status, 2);
    result = sandbox_.run(program("brevilo-pdf2spool"), {"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("Usage: brevilo-pdf2spool PDF SPOOLFILE"), std::string::npos);
}

TEST_F(RoundTrip, ThePrintersDeviceModeSetsTheResolution) {
    // A device mode with DM_PRINTQUALITY (0x400) in its field mask and 300 at the print quality.
    std::string hex(148 * 2, '0');
    const auto put = [&](std::size_t offset, const std::string& bytes) {
        hex.replace(offset * 2, bytes.size(), bytes);
    };
    put(40, "00040000");
    put(58, "2c01");
    sandbox_.admin({"registry", "set", std::string("System\\Printers\\") + Sandbox::PRINTER,
                    "Default DevMode", "--hex", hex});
    const fs::path spool = sandbox_.dir() / "v.spl";
    ASSERT_EQ(
        sandbox_.run(program("brevilo-pdf2spool"), {corpus("vector.pdf").string(), spool.string()})
            .status,
        0);
    const auto dump = sandbox_.run(program("spooldump"), {spool.string()});
    EXPECT_NE(dump.out.find("resolution           300"), std::string::npos)
        << dump.out.substr(0, 800);
}

}  // namespace

// A printer named with letters outside ASCII: the store keeps the name in the system code page,
// the command line and the service speak UTF-8. Named or taken as the only printer, the job
// reaches printconv under the printer's own name and is delivered.
TEST(PrinterNames, ANonAsciiPrinterNameRoundTrips) {
    Sandbox sandbox;
    const std::string buero = "B\xC3\xBCro";
    sandbox.admin({"printer", "remove", Sandbox::PRINTER});
    sandbox.admin({"printer", "add", buero});
    sandbox.admin({"setting", "set", buero, "ArchiveDirectory", "--text",
                   (sandbox.dir() / "archiv").string()});
    sandbox.admin({"setting", "set", buero, "Mail", "--number", "0"});
    sandbox.admin({"setting", "set", buero, "Empf", "--text", "kunde@example.com"});
    const std::vector<std::vector<std::string>> commandLines = {{"--printer", buero}, {}};
    for (const auto& extra : commandLines) {
        SCOPED_TRACE(extra.empty() ? "first printer" : "named");
        const fs::path spool = sandbox.dir() / "job.spl";
        std::vector<std::string> args{corpus("vector.pdf").string(), spool.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto converted = sandbox.run(program("brevilo-pdf2spool"), args);
        ASSERT_EQ(converted.status, 0) << converted.err;
        // The spool file names the printer in the system code page (Windows-1252 here).
        EXPECT_NE(brevilo_e2e::read_file(spool).find("B\xFCro"), std::string::npos);
        const auto delivered = sandbox.convert(spool);
        EXPECT_EQ(delivered.status, 1) << delivered.err;
        int pdfs = 0;
        for (const auto& name : sandbox.work_files()) {
            if (name.ends_with(".pdf")) {
                ++pdfs;
                fs::remove(sandbox.workDir() / name);
            }
        }
        EXPECT_EQ(pdfs, 1) << delivered.err;
    }
}

// A spool file for a printer that is not (or no longer) set up: printconv says so.
TEST(PrinterNames, PrintconvNamesAnUnknownPrinter) {
    Sandbox sandbox;
    const fs::path spool = sandbox.dir() / "job.spl";
    ASSERT_EQ(
        sandbox.run(program("brevilo-pdf2spool"), {corpus("vector.pdf").string(), spool.string()})
            .status,
        0);
    sandbox.admin({"printer", "remove", Sandbox::PRINTER});
    const auto result = sandbox.convert(spool);
    EXPECT_NE(result.err.find("for the printer \"KORVAL Brevilo\", which is not set up"),
              std::string::npos)
        << result.err;
}

// Stopped by its file-size limit while writing, the converter says why and leaves no file: not
// the spool file, not its temporary.
TEST_F(Refused, TheFileSizeLimitLeavesNoTemporary) {
    const fs::path out = sandbox_.dir() / "out" / "job.spl";
    fs::create_directories(out.parent_path());
    // 64 blocks of 512 bytes: the header and the flattened area of the page pass it.
    const auto result = sandbox_.run(
        "/bin/sh", {"-c", "ulimit -f 64 && exec \"$0\" \"$@\"", program("brevilo-pdf2spool"),
                    corpus("transparency.pdf").string(), out.string()});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("cannot write " + out.string() + ": File too large"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(fs::is_empty(out.parent_path()));
}
