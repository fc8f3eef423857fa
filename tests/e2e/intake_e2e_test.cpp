// printconv from the command line to the work directory: what it accepts, how pages are
// delimited, and what a damaged spool file leaves behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "e2e_support.h"

namespace brevilo_e2e {
namespace {

using nlohmann::json;

// True when no name in the work directory starts with "~Qx" and the sandbox's temporary directory
// is empty. The error_code overload of is_empty returns false on failure, so a temporary directory
// that has vanished counts as a failed check instead of throwing out of the test.
bool no_temporary_files(const Sandbox& box) {
    for (const auto& name : box.work_files()) {
        if (name.starts_with("~Qx")) return false;
    }
    std::error_code error;
    return std::filesystem::is_empty(box.tempDir(), error);
}

// Each program must treat --help as an option, exit with 0 and print to standard output. Only
// result.out is searched, so a usage text on standard error would fail here.
TEST(Programs, AnswerHelpWithUsageOnStandardOutput) {
    Sandbox box;
    for (const char* name : {"printconv", "spoolgen", "spooldump", "brevilo-admin"}) {
        const RunResult result = box.run(program(name), {"--help"});
        EXPECT_EQ(result.status, 0) << name;
        // "usage:" or "Usage:"
        EXPECT_NE(result.out.find("sage:"), std::string::npos) << name << ": " << result.out;
    }
}

// The plain successful run that the other tests vary: exit status 1, the spool file consumed, and
// the PDF with its .inf in the work directory.
TEST(PrintconvIntake, DeliversOnePdfWithItsJobFile) {
    Sandbox box;
    const auto spool = box.spool(simple_job({page({text_record("Hallo")})}));
    const RunResult result = box.convert(spool);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_FALSE(std::filesystem::exists(spool));
    // Comparing the whole list also catches surplus files. Names sort by byte value, so the
    // capital S of Sendepdf.inf comes before the lower-case q.
    EXPECT_EQ(box.work_files(),
              (std::vector<std::string>{"Sendepdf.inf", "qx000000.inf", "qx000000.pdf"}));
    std::string report;
    EXPECT_TRUE(qpdf_check(box.workDir() / "qx000000.pdf", &report)) << report;
    // The post-pass found the page's content stream and compressed it.
    EXPECT_NE(read_file(box.workDir() / "qx000000.pdf").find("/Filter /FlateDecode"),
              std::string::npos);
    EXPECT_TRUE(no_temporary_files(box));
}

// A job's windows are a module beside the program, loaded only with a display: a headless job
// loads no Qt (the dynamic loader's own list of what it loaded is the judge), and a program
// whose module is missing still delivers the job, saying why it shows no window.
TEST(PrintconvIntake, WindowsAreLoadedOnlyWithADisplay) {
    // display and moduleBeside set up the run, qtLoaded is the expected outcome. Qt is expected
    // only when both are true; the message about windows only when there is a display but no
    // module.
    struct Case {
        const char* name;
        bool display;
        bool moduleBeside;
        bool qtLoaded;
    };
    const Case cases[] = {
        {"headless", false, true, false},
        {"display", true, true, true},
        {"display, module missing", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        // Makes the glibc loader trace the files it handles to standard error. result.err
        // therefore holds that trace mixed with printconv's own messages, and both are searched
        // below.
        box.add_environment("LD_DEBUG=files");
        // The offscreen platform lets Qt run with no screen, so the display cases also work on a
        // build machine. The headless case differs from them only by lacking this entry.
        if (c.display) box.add_environment("QT_QPA_PLATFORM=offscreen");
        std::filesystem::path converter = program("printconv");
        // Modules are looked for beside the program, so a copy of the executable alone in an empty
        // directory simulates a missing module without touching the build tree the other tests
        // use.
        if (!c.moduleBeside) {
            std::filesystem::create_directory(box.dir() / "alone");
            converter = box.dir() / "alone" / "printconv";
            std::filesystem::copy_file(program("printconv"), converter);
        }
        const RunResult result =
            box.run(converter, {box.spool(simple_job({page({text_record("Hallo")})})).string()});
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(std::filesystem::exists(box.workDir() / "qx000000.pdf"));
        // Comparing the search result with the flag tests both directions: the library must appear
        // when it is expected and must be absent when it is not.
        EXPECT_EQ(result.err.find("libQt6Core") != std::string::npos, c.qtLoaded);
        // The loader trace is long, so a failure prints only its first 2000 characters.
        EXPECT_EQ(result.err.find("The windows cannot be loaded") != std::string::npos,
                  c.display && !c.moduleBeside)
            << result.err.substr(0, 2000);
    }
}

// Page images come from a module beside the program, and the post-pass loads libjpeg and libtiff
// only for the images that need them: a text-only PDF job loads none of these, each image kind
// loads its own library, a raster job the module with cairo. A program whose raster module is
// missing delivers no images, says why, and keeps the spool file for a later try.
TEST(PrintconvIntake, ImageLibrariesAreLoadedOnlyForTheJobsThatNeedThem) {
    // raster and moduleBeside are inputs; cairo, jpeg and tiff are the libraries expected in the
    // loader trace. A row with a filter must also name a delivered file, because the filter check
    // builds its path from delivered, which must not be null there.
    struct Case {
        const char* name;
        json records;
        bool raster;
        bool moduleBeside;
        bool cairo, jpeg, tiff;
        const char* delivered;  // nullptr: nothing
        const char* filter;     // the image's filter in the PDF, or nullptr
    };
    // The bit depth decides which compression the PDF image gets: this 24-bit image is expected as
    // DCTDecode (JPEG), the 1-bit one below as CCITTFaxDecode (fax coding through libtiff).
    const json colour = {{"type", "bitmap"}, {"width", 8},        {"height", 8},
                         {"bitCount", 24},   {"fill", "#3366CC"}, {"dest", {100, 100, 160, 160}}};
    const json bilevel = {{"type", "bitmap"}, {"width", 16}, {"height", 8},
                          {"bitCount", 1},    {"fill", 0},   {"dest", {100, 100, 320, 160}}};
    const Case cases[] = {
        {"PDF, text", json::array({text_record("Hallo")}), false, true, false, false, false,
         "qx000000.pdf", nullptr},
        {"PDF, colour image", json::array({colour}), false, true, false, true, false,
         "qx000000.pdf", "/Filter /DCTDecode"},
        // libtiff brings libjpeg with it (its JPEG compression).
        {"PDF, 1-bit image", json::array({bilevel}), false, true, false, true, true, "qx000000.pdf",
         "/Filter /CCITTFaxDecode"},
        {"TIFF", json::array({text_record("Hallo")}), true, true, true, true, true, "qx000000.tif",
         nullptr},
        {"TIFF, module missing", json::array({text_record("Hallo")}), true, false, false, false,
         false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        box.add_environment("LD_DEBUG=files");
        std::filesystem::path converter = program("printconv");
        if (!c.moduleBeside) {
            std::filesystem::create_directory(box.dir() / "alone");
            converter = box.dir() / "alone" / "printconv";
            std::filesystem::copy_file(program("printconv"), converter);
        }
        json job = simple_job({page(c.records)});
        // The first record holds the job fields, and its "ae" item chooses the output kind. With
        // "ae1" the same text page is expected as qx000000.tif instead of qx000000.pdf.
        if (c.raster) job["records"][0]["items"].push_back("ae1");
        const auto spool = box.spool(job);
        const RunResult result = box.run(converter, {spool.string()});
        // Holds for the row that delivers nothing as well, so the status does not tell the two
        // outcomes apart; the files checked below do.
        EXPECT_EQ(result.status, 1);
        const std::string& loaded = result.err;
        EXPECT_EQ(loaded.find("libcairo.so") != std::string::npos, c.cairo);
        EXPECT_EQ(loaded.find("libjpeg.so") != std::string::npos, c.jpeg);
        EXPECT_EQ(loaded.find("libtiff.so") != std::string::npos, c.tiff);
        if (c.delivered != nullptr) {
            EXPECT_TRUE(std::filesystem::exists(box.workDir() / c.delivered));
            EXPECT_FALSE(std::filesystem::exists(spool));
        } else {
            // Sendepdf.inf is present even though no page image was made, so the work directory
            // had already been set up when the job stopped. The surviving spool file is what
            // allows another try.
            EXPECT_EQ(box.work_files(), std::vector<std::string>{"Sendepdf.inf"});
            EXPECT_NE(loaded.find("The page images cannot be made"), std::string::npos);
            EXPECT_TRUE(std::filesystem::exists(spool));
        }
        EXPECT_TRUE(no_temporary_files(box));
        if (c.filter != nullptr) {
            std::string report;
            EXPECT_TRUE(qpdf_check(box.workDir() / c.delivered, &report)) << report;
            EXPECT_NE(read_file(box.workDir() / c.delivered).find(c.filter), std::string::npos);
        }
    }
}

// The name and the directory both contain a u umlaut, written as its two UTF-8 bytes C3 BC. The
// "r" that follows is no hex digit, so it ends the escape and needs no split string.
TEST(PrintconvIntake, PrinterNamedInTheSystemCodePage) {
    Sandbox box;
    box.admin({"printer", "add", "Drucker B\xC3\xBCro"});
    // The sandbox configures only its own printer. This second one needs delivery mode and an
    // archive directory of its own, or the PDF would not land where the last check looks.
    box.admin({"setting", "set", "Drucker B\xC3\xBCro", "Mail", "--number", "0"});
    box.admin({"setting", "set", "Drucker B\xC3\xBCro", "ArchiveDirectory", "--text",
               (box.dir() / "b\xC3\xBCro").string()});
    json job = simple_job({page({text_record("x")})});
    job["printerName"] = "Drucker B\xC3\xBCro";
    EXPECT_EQ(box.convert(box.spool(job)).status, 1);
    // The archive directory came through the code page too, and is a UTF-8 path again.
    EXPECT_TRUE(qpdf_check(box.dir() / "b\xC3\xBCro" / "ZOvorivi" / "qx000000.pdf"));
}

// A file whose header is refused is deleted with status 0, before even the work directory is made.
// Compare DamagedStreamsAreCleanedUp, where the header is good and that directory may exist.
TEST(PrintconvIntake, RejectedHeadersDeleteTheFile) {
    struct Case {
        const char* name;
        json damage;
    };
    const std::vector<Case> cases = {
        {"size field one more than the file", {{"fileSizeDelta", 1}}},
        {"size field one less than the file", {{"fileSizeDelta", -1}}},
        {"wrong magic", {{"magic", "0x01EF5743"}}},
        {"shorter than a header", {{"truncate", 49}}},
        {"empty file", {{"truncate", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        json job = simple_job({page({text_record("x")})});
        // The true size is known only after spoolgen has written the job, so an undamaged probe is
        // written and measured first. It has its own name, so it cannot be mistaken for the file
        // under test.
        const auto probe = box.spool(job, "probe.spl");
        const auto realSize = static_cast<long>(std::filesystem::file_size(probe));
        for (const auto& [key, value] : c.damage.items()) {
            // fileSizeDelta is the test's own key and is turned into an absolute fileSize: a probe
            // of 1000 bytes with delta -1 gives 999. Other keys go to spoolgen as they are.
            if (key == "fileSizeDelta") {
                job["fileSize"] = realSize + value.get<long>();
            } else {
                job[key] = value;
            }
        }
        const auto spool = box.spool(job);
        const RunResult result = box.convert(spool);
        EXPECT_EQ(result.status, 0);
        EXPECT_FALSE(std::filesystem::exists(spool));
        EXPECT_FALSE(std::filesystem::exists(box.workDir()));
    }
}

// Unlike a refused header, a path that cannot be opened must leave the file in place. The job
// itself is valid, so it would be delivered if any of these runs did get hold of it.
TEST(PrintconvIntake, FilesThatCannotBeOpenedAreLeftAlone) {
    Sandbox box;
    const auto spool = box.spool(simple_job({page()}), "in use.spl");

    // Quoted, the path names no file.
    RunResult quoted = box.run(program("printconv"), {"\"" + spool.string() + "\""});
    // No shell strips the quotation marks, so they reach printconv as part of the name.
    EXPECT_EQ(quoted.status, 0);
    EXPECT_TRUE(std::filesystem::exists(spool));

    // Missing file; a folder.
    EXPECT_EQ(box.convert(box.dir() / "missing.spl").status, 0);
    EXPECT_EQ(box.convert(box.tempDir()).status, 0);
    EXPECT_TRUE(std::filesystem::is_directory(box.tempDir()));

    // Still held by its writer.
    const auto ready = box.dir() / "ready";
    // The holder sleeps for a minute, far longer than one conversion takes, so the lock is still
    // held while printconv runs. The test ends it early with SIGTERM.
    Started holder = box.start(program("lock_holder"), {spool.string(), "60000", ready.string()});
    // lock_holder creates this file only after it has the lock. Converting any sooner could find
    // the spool file free and deliver it.
    while (!std::filesystem::exists(ready))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(box.convert(spool).status, 0);
    EXPECT_TRUE(std::filesystem::exists(spool));
    ::kill(holder.pid, SIGTERM);
    // Collects the killed child before the sandbox goes out of scope. The check after it covers
    // all four attempts: none of them may have created a work directory.
    Sandbox::wait(holder);
    EXPECT_FALSE(std::filesystem::exists(box.workDir()));
}

TEST(PrintconvIntake, PathWithBlanksArrivesInPieces) {
    Sandbox box;
    const auto spool =
        box.spool(simple_job({page({text_record("x")})}), "Rechnung  vom 1. Mai.spl");
    // The driver passes the path unquoted: the shell-less start splits it at the blanks.
    std::vector<std::string> pieces = {(box.dir() / "Rechnung").string(), "", "vom", "1.",
                                       "Mai.spl"};
    // The pieces joined with single blanks give the name back. The empty second piece stands for
    // the double blank: "Rechnung" + " " + "" + " " + "vom" is "Rechnung  vom". Dropping empty
    // arguments would look for a different file.
    const RunResult result = box.run(program("printconv"), pieces);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_FALSE(std::filesystem::exists(spool));
    EXPECT_TRUE(qpdf_check(box.workDir() / "qx000000.pdf"));
}

// In 1.1 a page is what lies between its begin and end records, and anything outside is dropped.
// In 1.0 only the page end counts and the next content opens a page, so text, end, text, end, text
// makes three pages, while a final end adds none.
TEST(PrintconvIntake, PagesOfBothStreamVersions) {
    const json text = text_record("x");
    const json pageEnd = {{"type", "pageEnd"}};
    const json pageBegin = {{"type", "pageBegin"}};
    const json setup = {{"type", "pageSetup"},
                        {"paperSize", 8},
                        {"pageWidth", 7016},
                        {"pageHeight", 9921},
                        {"printable", {0, 0, 7016, 9921}}};
    struct Case {
        const char* name;
        const char* version;
        json records;
        int pages;
    };
    const std::vector<Case> cases = {
        {"1.1 two pages", "1.1", {page({text}), page({text})}, 2},
        {"1.1 records outside pages are dropped", "1.1", {text, page({text}), text}, 1},
        {"1.1 stray page end survived", "1.1", {pageEnd, page({text})}, 1},
        {"1.1 page begun twice survived", "1.1", {pageBegin, text, pageBegin, text, pageEnd}, 1},
        {"1.0 without a page end is one page", "1.0", {text, text}, 1},
        {"1.0 page end then the end record: no extra page", "1.0", {text, pageEnd}, 1},
        {"1.0 three pages, the last begun lazily", "1.0", {text, pageEnd, text, pageEnd, text}, 3},
        {"1.0 page begin records have no effect", "1.0", {text, pageBegin, text, pageEnd}, 1},
        {"1.0 page setup after a page end", "1.0", {text, pageEnd, setup, text}, 2},
        {"1.0 empty stream: the writer's empty page", "1.0", json::array(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        json job = simple_job(c.records);
        job["version"] = c.version;
        const RunResult result = box.convert(box.spool(job));
        EXPECT_EQ(result.status, 1) << result.err;
        const auto pdf = box.workDir() / "qx000000.pdf";
        EXPECT_EQ(pdf_page_count(pdf), c.pages);
        EXPECT_TRUE(qpdf_check(pdf));
    }
}

TEST(PrintconvIntake, PageSetupChangesTheNextPage) {
    Sandbox box;
    // The setup stands after the page end, so it must affect the second page and leave the first
    // at the job's initial size.
    json job = simple_job({text_record("x"),
                           {{"type", "pageEnd"}},
                           {{"type", "pageSetup"},
                            {"orientation", 2},
                            {"pageWidth", 7016},
                            {"pageHeight", 4960},
                            {"printable", {0, 0, 7016, 4960}}},
                           text_record("y")});
    // These records are not wrapped in pages, and under 1.1 they would be dropped as lying outside
    // one.
    job["version"] = "1.0";
    ASSERT_EQ(box.convert(box.spool(job)).status, 1);
    const std::string pdf = read_file(box.workDir() / "qx000000.pdf");
    // A4 portrait, then A4 landscape, at 600 dpi.
    EXPECT_NE(pdf.find("/MediaBox [0 0 595.2 841.9"), std::string::npos);
    // 7016 units at 600 dpi are 7016 / 600 * 72 = 841.92 points, and 4960 are 595.2. The portrait
    // box starts with 595.2, so this search can match only a page whose width is 841.9.
    EXPECT_NE(pdf.find("/MediaBox [0 0 841.9"), std::string::npos);
}

// The late job fields must be ignored altogether. Searching without the two-letter prefixes finds
// the values however the .inf file labels them.
TEST(PrintconvIntake, JobFieldsOnlyFromTheFirstRecord) {
    Sandbox box;
    json job = simple_job(
        {page({text_record("x")}), {{"type", "jobFields"}, {"items", {"edSpaeter", "zzLate"}}}});
    ASSERT_EQ(box.convert(box.spool(job)).status, 1);
    const std::string inf = read_file(box.workDir() / "qx000000.inf");
    EXPECT_NE(inf.find("Ihre Rechnung"), std::string::npos);
    EXPECT_EQ(inf.find("Spaeter"), std::string::npos);
    EXPECT_EQ(inf.find("Late"), std::string::npos);
}

// "1" and "2" ask for something other than a PDF. "0", the unknown "7" and a bare "ae" with no
// value all fall back to PDF.
TEST(PrintconvIntake, OutputKindFromAe) {
    struct Case {
        const char* value;
        bool pdf;
    };
    for (const Case& c :
         {Case{"0", true}, Case{"7", true}, Case{"", true}, Case{"1", false}, Case{"2", false}}) {
        SCOPED_TRACE(c.value);
        Sandbox box;
        json job = simple_job({page({text_record("x")})});
        job["records"][0]["items"].push_back(std::string("ae") + c.value);
        const RunResult result = box.convert(box.spool(job));
        EXPECT_EQ(result.status, 1) << result.err;
        // TIFF and JPEG pages are not rendered by this program yet: such jobs deliver nothing.
        EXPECT_EQ(std::filesystem::exists(box.workDir() / "qx000000.pdf"), c.pdf);
        EXPECT_TRUE(no_temporary_files(box));
    }
}

// Damage found after the header discards the whole job: status 0, spool file deleted, nothing
// delivered. Several rows put a complete page before the damage, so pages already converted must
// be thrown away too.
TEST(PrintconvIntake, DamagedStreamsAreCleanedUp) {
    struct Case {
        const char* name;
        json records;
        bool end;
    };
    // The sizes are what the records claim: 4000 bytes where the file ends sooner, 4 where the
    // minimum is 8, and 0, with which a reader stepping by size would never advance.
    const std::vector<Case> cases = {
        {"record past the end",
         {page({text_record("x")}), {{"type", "raw"}, {"recordType", 1}, {"size", 4000}}},
         true},
        {"record size below 8",
         {page({text_record("x"), {{"type", "pageEnd"}, {"size", 4}}})},
         true},
        {"record size 0", {page({{{"type", "raw"}, {"recordType", 9}, {"size", 0}}})}, true},
        {"no end record", {page({text_record("x")})}, false},
        {"page setup shorter than its fields",
         {page(), {{"type", "pageSetup"}, {"size", 20}}, page()},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        json job = simple_job(c.records);
        job["end"] = c.end;
        const auto spool = box.spool(job);
        const RunResult result = box.convert(spool);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_FALSE(std::filesystem::exists(spool));
        EXPECT_TRUE(no_temporary_files(box));
        // Nothing delivered: only the work directory itself may have been made.
        for (const auto& name : box.work_files())
            EXPECT_TRUE(name == "Sendepdf.inf") << name;
    }
}

TEST(PrintconvIntake, DamagedJobFieldItemEndsTheFieldsNotTheJob) {
    Sandbox box;
    json job = simple_job({page({text_record("x")})});
    // Replaces the default items, so recipient and subject must come before the damaged item;
    // without them the job would need the compose dialog. The third item claims 500 bytes. It and
    // the sound "zzNever" after it are lost, while the two before it stay in force.
    job["records"][0]["items"] = {
        "aakunde@example.com", "edBetreff", {{"text", "zzToo long"}, {"size", 500}}, "zzNever"};
    const auto spool = box.spool(job);
    const RunResult result = box.convert(spool);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_FALSE(std::filesystem::exists(spool));
    const std::string inf = read_file(box.workDir() / "qx000000.inf");
    EXPECT_NE(inf.find("Betreff"), std::string::npos);
    EXPECT_EQ(inf.find("Too long"), std::string::npos);
    EXPECT_EQ(inf.find("Never"), std::string::npos);
}

// Both jobs end with status 1, the same as a delivered one, so the evidence is in the files: the
// spool file is gone and no work directory was made. Each block has its own sandbox, so the second
// starts clean.
TEST(PrintconvIntake, AbandonedJobsLeaveNothing) {
    {
        SCOPED_TRACE("printer not found");
        Sandbox box;
        json job = simple_job({page()});
        job["printerName"] = "Kein Drucker";
        const auto spool = box.spool(job);
        EXPECT_EQ(box.convert(spool).status, 1);
        EXPECT_FALSE(std::filesystem::exists(spool));
        EXPECT_FALSE(std::filesystem::exists(box.workDir()));
    }
    {
        SCOPED_TRACE("compose dialog needed without a display");
        Sandbox box;
        // Built without simple_job, which would supply the recipient and subject that make the
        // dialog unnecessary.
        json job = {{"records", {page({text_record("x")})}}};  // no recipient
        const auto spool = box.spool(job);
        const RunResult result = box.convert(spool);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("Compose dialog"), std::string::npos) << result.err;
        EXPECT_FALSE(std::filesystem::exists(spool));
        EXPECT_FALSE(std::filesystem::exists(box.workDir()));
    }
}

}  // namespace
}  // namespace brevilo_e2e

namespace brevilo_e2e {
namespace {

using nlohmann::json;

// A font record's payload: the face, the program format, the program's size as the record
// claims it, no characters, and the program's bytes.
std::string font_record_hex(const std::string& face, std::uint32_t claimedSize,
                            const std::string& program) {
    std::string bytes = face;
    // Pads a shorter face with zero bytes to the fixed width of 32 and would cut a longer one.
    bytes.resize(32, '\0');
    // Three 32-bit numbers, lowest byte first: 4000 is 0x0FA0 and becomes A0 0F 00 00. With the
    // face this makes a fixed part of 44 bytes before the program.
    for (std::uint32_t value : {1u, claimedSize, 0u})
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    bytes += program;
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string hex;
    // unsigned char keeps bytes from 0x80 up positive, so b >> 4 stays within 0 to 15 as an index
    // into HEX.
    for (unsigned char b : bytes) {
        hex.push_back(HEX[b >> 4]);
        hex.push_back(HEX[b & 0x0F]);
        hex.push_back(' ');
    }
    return hex;
}

// A font that came with the job but cannot be used is refused with one debug line; the text that
// names its face is set as for any face that is not installed, and the job is delivered.
TEST(Intake, DamagedFontRecordsAreRefusedAndTheTextStillPrints) {
    struct Case {
        const char* name;
        std::string payload;
    };
    const std::string junk(64, 'x');
    // The first row states the true 64 bytes, but they are no font. The second claims 4000 with
    // only 64 there. The third has 3 bytes where the fixed part alone takes 44.
    const Case cases[] = {
        {"a program that is no font", font_record_hex("AAAAAA+Broken", 64, junk)},
        {"a program reaching past its record", font_record_hex("AAAAAA+Broken", 4000, junk)},
        {"a record shorter than its fixed part", "41 41 41"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        json text = text_record("Rechnung 4711");
        text["faceName"] = "AAAAAA+Broken";
        // The font record comes before the page, so it has already been refused when the text
        // naming its face is set.
        json job = simple_job({{{"type", "raw"}, {"recordType", 8}, {"payload", c.payload}},
                               page({text})});
        const RunResult result = box.convert(box.spool(job));
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_NE(result.err.find("Font record at "), std::string::npos) << result.err;
        const auto files = box.work_files();
        const auto pdf = std::find_if(files.begin(), files.end(),
                                      [](const std::string& f) { return f.ends_with(".pdf"); });
        // Must stop the test on failure, because the iterator is dereferenced below and the end
        // iterator must not be.
        ASSERT_NE(pdf, files.end());
        std::string report;
        EXPECT_TRUE(qpdf_check(box.workDir() / *pdf, &report)) << report;
    }
}

}  // namespace
}  // namespace brevilo_e2e
