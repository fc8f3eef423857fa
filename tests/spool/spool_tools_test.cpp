// spoolgen and spooldump as programs: a JSON job through spoolgen, the file read back by the
// library and shown by spooldump; damaged files; the sample job the build writes.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "printconv/spool/control_records.h"
#include "printconv/spool/drawing_records.h"
#include "printconv/spool/record_cursor.h"
#include "printconv/spool/spool_error.h"
#include "printconv/spool/spool_header.h"
#include "tests/support/process.h"

namespace sp = printconv::spool;
namespace fs = std::filesystem;

namespace {

// How a program ended and what it printed. The status stays -1 if the program could not be
// started; after a signal it is 128 plus the signal number, for example 139 for signal 11.
struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string, not an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets a fresh temporary directory that holds the job, the spool file, the captured
// output and an empty platform root. SetUp has to succeed before run() or generate() can be used,
// because all their paths hang below dir_.
class SpoolTools : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so it needs a writable string, and
        // the same string afterwards holds the path of the new directory.
        std::string pattern = (fs::temp_directory_path() / "spooltools.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // A platform root of the test's own: spoolgen's code page comes from it.
        fs::create_directories(dir_ / "root");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs bin/<program> with argv (no shell) and the test's platform root.
    ProgramRun run(const std::string& program, const std::vector<std::string>& args) {
        const std::string path = std::string(BREVILO_BINARY_DIR "/bin/") + program;
        std::vector<std::string> argv = {path};
        argv.insert(argv.end(), args.begin(), args.end());
        // An inherited BREVILO_ROOT is removed before the test's own is added. Otherwise the
        // environment could hold the variable twice, and which one counts would depend on the
        // program reading it.
        std::vector<std::string> env = test_support::environment_without({"BREVILO_ROOT"});
        env.insert(env.begin(), "BREVILO_ROOT=" + (dir_ / "root").string());

        // All runs within a test share these two output paths. The contents are therefore read
        // into the result before run() returns, and the files should not be relied on after
        // another run.
        const std::string outPath = (dir_ / "stdout.txt").string();
        const std::string errPath = (dir_ / "stderr.txt").string();
        ProgramRun r;
        test_support::ProgramLaunch launch;
        launch.argv = argv;
        launch.environment = env;
        launch.stdoutPath = outPath;
        launch.stderrPath = errPath;
        const pid_t pid = test_support::start_process(launch);
        // A failed start is recorded as a test failure and the result keeps status -1, so the
        // caller's own check of the status fails as well.
        if (pid < 0) {
            ADD_FAILURE() << "cannot start " << path;
            return r;
        }
        const test_support::ProcessEnd end = test_support::wait_process(pid);
        r.status = end.exited ? end.exitStatus : 128 + end.signal;
        r.out = read_file(outPath);
        r.err = read_file(errPath);
        return r;
    }

    // Writes the job, runs spoolgen on it; returns spoolgen's run and the spool file's path.
    fs::path generate(const std::string& json, ProgramRun* result = nullptr) {
        const fs::path jobPath = dir_ / "job.json";
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the job file before spoolgen opens it; a named stream would need an explicit
        // close here.
        std::ofstream(jobPath) << json;
        const fs::path spl = dir_ / "job.spl";
        ProgramRun r = run("spoolgen", {jobPath.string(), spl.string()});
        // A caller that passes a result takes over judging the status, as the tests for bad
        // descriptions do. Without one, spoolgen has to succeed. The path is returned either way,
        // even when no file was written.
        if (result != nullptr) {
            *result = r;
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
        }
        return spl;
    }

    std::vector<std::uint8_t> bytes_of(const fs::path& path) {
        const std::string s = read_file(path);
        return {s.begin(), s.end()};
    }

    fs::path dir_;
};

// Every record kind, with non-default values where a mistake could hide.
const char* EVERY_KIND = R"({
  "version": "1.1", "resolution": 300, "printable": [25, 30, 2455, 3478],
  "printerName": "KORVAL Brevilo", "documentName": "Rechnung Müller",
  "records": [
    {"type": "jobFields", "items": ["aakunde@example.com", "-edBetreff", {"kind": 7, "text": "zz"}]},
    {"type": "page", "records": [
      {"type": "text", "x": 100, "y": -200, "text": "Grüße", "advances": [50, 51, 52, 53, -54],
       "faceName": "Times New Roman", "cellHeight": 117, "ascent": 104, "internalLeading": 13,
       "weight": 700, "textColour": "#FF0000", "options": ["ETO_OPAQUE", "TEXT_HAS_WIDTHS"],
       "opaque": [1, 2, 3, 4], "breakExtra": 3, "charSet": 2, "pitchAndFamily": 18},
      {"type": "graphics", "style": "altpolygon", "points": [[0, 0], [100, -100], [-70000, 5]],
       "pen": {"colour": "#0000FF", "style": 1, "widthX": 3, "widthY": 4},
       "brush": {"colour": "#00FF00", "style": 2, "hatch": 5},
       "drawMode": {"rop2": 7, "backgroundMode": 2, "backgroundColour": "#123456"},
       "clip": [10, 20, 30, 40]},
      {"type": "bitmap", "width": 3, "height": 2, "bitCount": 8, "dest": [5, 6, 30, 20],
       "palette": ["#000000", "#FFFFFF"], "picture": ["#..", ".##"], "legend": {"#": 0, ".": 1}},
      {"type": "bitmap", "width": 2, "height": -1, "bitCount": 24, "fill": "#102030"}
    ]},
    {"type": "pageSetup", "orientation": 2, "paperSize": 8},
    {"type": "page", "records": [{"type": "raw", "recordType": 9, "payload": "01 02 03"}]}
  ]
})";

TEST_F(SpoolTools, EveryRecordKindRoundTripsThroughTheLibraryAndSpooldump) {
    const fs::path spl = generate(EVERY_KIND);
    const auto file = bytes_of(spl);
    const sp::SpoolHeader h = sp::parse_spool_header(file);
    // The checks below read records on the strength of this header, so a bad magic or size ends
    // the test here.
    ASSERT_NO_THROW(sp::check_spool_header(h, file.size()));
    EXPECT_EQ(h.resolution, 300);
    EXPECT_EQ(h.pageWidth, 2480u);  // A4 at 300 dpi by default
    EXPECT_EQ(h.printable, (sp::Rect{25, 30, 2455, 3478}));
    const sp::SpoolNames names = sp::read_spool_names(file, h);
    EXPECT_EQ(names.printerName, "KORVAL Brevilo");
    EXPECT_EQ(names.documentName,
              "Rechnung M\xFC"
              "ller");  // Windows-1252

    std::vector<std::uint32_t> types;
    sp::RecordCursor cursor(file, h.firstRecordOffset());
    // The cursor does not stop at the end record, so the loop breaks on it, but only after noting
    // its type. If the end record were missing, next() would throw at the end of the file and the
    // loop would still finish.
    for (;;) {
        const sp::Record r = cursor.next();
        types.push_back(r.type);
        if (r.type == sp::RECORD_TEXT) {
            const sp::TextRecord t = sp::parse_text_record(r);
            // The text was given in UTF-8 and is expected as five Windows-1252 bytes, one for each
            // of the five advances. The literal is split before the last letter because e is a hex
            // digit and would be taken into the escape.
            EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(t.characters.data()),
                                       t.characters.size()),
                      "Gr\xFC\xDF"
                      "e");
            EXPECT_EQ(t.y, -200);
            EXPECT_EQ(t.advance(4), -54);
            // Colours are stored with red in the lowest byte: "#FF0000" becomes 0x000000FF, and
            // further down "#123456" becomes 0x00563412.
            EXPECT_EQ(t.textColour, 0x000000FFu);
            EXPECT_EQ(t.options, sp::ETO_OPAQUE | sp::TEXT_HAS_WIDTHS);
            EXPECT_EQ(t.faceName, "Times New Roman");
        } else if (r.type == sp::RECORD_GRAPHICS) {
            const sp::OutputRecord o = sp::parse_output_record(r);
            EXPECT_EQ(o.style, sp::STYLE_ALTPOLYGON);
            // The job gives no flags, only a pen, a brush and a clip, and exactly these three bits
            // are expected to follow from them.
            EXPECT_EQ(o.flags, sp::OUT_HAS_PEN | sp::OUT_HAS_BRUSH | sp::OUT_HAS_CLIP);
            EXPECT_EQ(o.pen, (sp::Pen{0x00FF0000, 1, 3, 4}));
            EXPECT_EQ(o.brush, (sp::Brush{0x0000FF00, 2, 5}));
            EXPECT_EQ(o.drawMode, (sp::DrawMode{7, 2, 0x00563412}));
            EXPECT_EQ(o.point(2), (sp::Point{-70000, 5}));
        } else if (r.type == sp::RECORD_BITMAP) {
            const sp::BitmapRecord b = sp::parse_bitmap_record(r);
            // The job holds two bitmaps, and their bit counts, 8 and 24, tell them apart.
            if (b.info.bitCount == 8) {
                // Two palette entries; the picture's top line is stored last (bottom-up rows).
                EXPECT_EQ(b.info.coloursUsed, 2u);
                ASSERT_EQ(b.pixelBits.size(), 8u);
                EXPECT_EQ(std::vector<std::uint8_t>(b.pixelBits.begin(), b.pixelBits.end()),
                          (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 1, 1, 0}));
            } else {
                ASSERT_EQ(b.pixelBits.size(), 8u);  // one 6-byte row padded to 8
                EXPECT_EQ(b.pixelBits[0], 0x30);    // blue, green, red
                EXPECT_EQ(b.pixelBits[2], 0x10);
            }
        } else if (r.type == sp::RECORD_JOB_FIELDS) {
            // The items have to come back in the order of the job, and atEnd() after the third
            // shows that nothing was added behind them.
            sp::JobFieldItems items(r);
            EXPECT_EQ(items.next().text, "aakunde@example.com");
            EXPECT_EQ(items.next().text, "-edBetreff");
            EXPECT_EQ(items.next().kind, 7u);
            EXPECT_TRUE(items.atEnd());
        } else if (r.type == sp::RECORD_PAGE_SETUP) {
            EXPECT_EQ(sp::parse_page_setup(r).orientation, 2);
            EXPECT_EQ(sp::parse_page_setup(r).resolution, 300);  // from the header
        }
        if (r.type == sp::RECORD_END) break;
    }
    // Each page entry of the job becomes a page begin (6) and a page end (3) around its records,
    // and the end record (5) is added although the job does not mention it. The raw record keeps
    // its unknown type 9. The twelve entries are the "12 records" that spooldump counts.
    EXPECT_EQ(types, (std::vector<std::uint32_t>{7, 6, 0, 1, 2, 2, 3, 4, 6, 9, 3, 5}));
    // Nothing may follow the end record in the file.
    EXPECT_EQ(cursor.offset(), file.size());

    const ProgramRun dump = run("spooldump", {spl.string()});
    EXPECT_EQ(dump.status, 0) << dump.out;
    // Each string is searched for on its own, so the order of the lines is not checked, but the
    // column spacing inside a line is. Bytes outside ASCII appear as escapes, hence the doubled
    // backslashes. An item's size is its text plus nine bytes: 19 + 9 = 28 for the address and 2 +
    // 9 = 11 for "zz".
    for (const char* expected : {
             "documentName \"Rechnung M\\xFCller\"",
             "kind 8 size 28 \"aakunde@example.com\"",
             "kind 7 size 11 \"zz\"",
             "characters           \"Gr\\xFC\\xDFe\"",
             "advances             50 51 52 53 -54",
             "options              0x000A ETO_OPAQUE|TEXT_HAS_WIDTHS",
             "style                22 STYLE_ALTPOLYGON",
             "pen                  colour 0x00FF0000 style 1 widthX 3 widthY 4",
             "drawMode             rop2 7 backgroundMode 2 backgroundColour 0x00563412",
             "points               0,0  100,-100  -70000,5",
             "colourTable          2 entries",
             "height               -1 (top-down)",
             "pixelBits            8 bytes (rows of 8 bytes: 8 needed)",
             "unknown (type 9) size 11",
             "payload              01 02 03",
             "12 records",
         }) {
        EXPECT_NE(dump.out.find(expected), std::string::npos) << "missing: " << expected;
    }
}

TEST_F(SpoolTools, VersionOnePagesHaveNoPageBegin) {
    // In version 1.0 a page entry writes only its page end, while a pageBegin asked for by name is
    // still written. The empty page and the extra record therefore give page end, page begin, end.
    const fs::path spl = generate(R"({"version": "1.0", "records": [
        {"type": "page", "records": []}, {"type": "pageBegin"}]})");
    const auto file = bytes_of(spl);
    const sp::SpoolHeader h = sp::parse_spool_header(file);
    EXPECT_EQ(h.streamVersion, sp::STREAM_VERSION_1_0);
    sp::RecordCursor cursor(file, h.firstRecordOffset());
    EXPECT_EQ(cursor.next().type, sp::RECORD_PAGE_END);
    EXPECT_EQ(cursor.next().type, sp::RECORD_PAGE_BEGIN);
    EXPECT_EQ(cursor.next().type, sp::RECORD_END);
    const ProgramRun dump = run("spooldump", {spl.string()});
    EXPECT_EQ(dump.status, 0);
    EXPECT_NE(dump.out.find("ignored in a version 1.0 stream"), std::string::npos);
}

TEST_F(SpoolTools, DamagedFilesAreReportedWithOffsetAndReasonAndExitNonZero) {
    struct Case {
        const char* what;
        const char* job;
        const char* error;  // the start of spooldump's last line
    };
    // Without names in the job the two name fields take 15 + 9 bytes, so the first record is at 50
    // + 24 = 74, and an empty job with its end record has 82 bytes. The characters of a first text
    // record start at 74 + 8 + 147 = 229. The page end claiming 9 bytes also leaves out the end
    // record, whose bytes would otherwise supply the ninth.
    const Case cases[] = {
        {"truncated file", R"({"records": [{"type": "text", "text": "abc"}], "truncate": 150})",
         "error at offset 74: record of type 0 and size 158 reaches past the end of the file"},
        {"wrong file size field", R"({"fileSize": 1000})",
         "error at offset 42: header gives file size 1000, file has 82 bytes"},
        {"wrong magic", R"({"magic": "0x01EF5743"})", "error at offset 0: wrong magic"},
        {"record past the end", R"({"records": [{"type": "pageEnd", "size": 9}], "end": false})",
         "error at offset 74: record of type 3 and size 9 reaches past the end of the file"},
        {"record size below 8", R"({"records": [{"type": "pageBegin", "size": 4}]})",
         "error at offset 74: record size 4 is below the 8-byte head"},
        {"job field item past its record",
         R"({"records": [{"type": "jobFields", "items": [{"text": "aaX", "size": 40}]}]})",
         "error at offset 92: job field item of size 40 reaches past its record"},
        {"text characters past the record",
         R"({"records": [{"type": "text", "text": "abc", "charCount": 4}]})",
         "error at offset 229: characters (4 bytes) reach past the record"},
        {"name field past the end", R"({"printerNameLength": 5000})",
         "error at offset 50: name fields (5000 + 9 bytes) reach past the end of the file"},
        {"no end record", R"({"end": false})",
         "error at offset 74: stream ends without an end record"},
        {"shorter than a header", R"({"truncate": 20})",
         "error at offset 0: spool header needs 50"},
    };
    for (const auto& c : cases) {
        // generate() expects spoolgen to succeed: sizes, lengths and cuts that contradict the file
        // are written as the job asks, without complaint.
        const fs::path spl = generate(c.job);
        const ProgramRun dump = run("spooldump", {spl.string()});
        // spooldump reports damage on its standard output together with the dump and exits with 1.
        // Status 2 is kept for a missing argument or a file that does not exist.
        EXPECT_EQ(dump.status, 1) << c.what;
        EXPECT_NE(dump.out.find(c.error), std::string::npos)
            << c.what << ": expected \"" << c.error << "\" in\n"
            << dump.out;
    }
}

TEST_F(SpoolTools, SpoolgenRejectsBadDescriptionsWithAMessage) {
    struct Case {
        const char* job;
        const char* message;
    };
    // Each job has a single mistake, and the message has to name it. 40000 lies above 32767, the
    // largest value of the header's 16-bit orientation field, and in the bitmap case only the
    // second pixel lacks a legend entry.
    const Case cases[] = {
        {R"({"records": [{"type": "text", "txt": "a"}]})", "record 0: text: unknown key \"txt\""},
        {R"({"records": [{"type": "graphics", "style": "hexagon"}]})", "unknown name \"hexagon\""},
        {R"({"orientation": 40000})", "\"orientation\": 40000 is out of range"},
        {R"({"records": [{"type": "text", "textColour": "#12345"}]})", "a colour is \"#RRGGBB\""},
        {R"({"records": [{"type": "bitmap", "width": 2, "height": 1, "bitCount": 8,
             "picture": ["ab"], "legend": {"a": 0}}]})",
         "'b' is not in the legend"},
        {R"({"records": [)", "parse error"},
    };
    for (const auto& c : cases) {
        ProgramRun r;
        // Passing a result switches off the expectation of success inside generate(). The returned
        // path is dropped because only the status and the message matter here.
        generate(c.job, &r);
        EXPECT_EQ(r.status, 1) << c.job;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.job << "\n" << r.err;
    }
    // Wrong use is told apart from bad input: no arguments, or a spool file that is not there,
    // give 2 where a faulty description gives 1.
    EXPECT_EQ(run("spoolgen", {}).status, 2);
    EXPECT_EQ(run("spooldump", {}).status, 2);
    EXPECT_EQ(run("spooldump", {(dir_ / "missing.spl").string()}).status, 2);
}

TEST_F(SpoolTools, SampleInvoiceIsASoundTwoPageJob) {
    // The sample lies in the build directory, not in the test's own, so it has to be built before
    // this test runs and is only read here.
    const fs::path spl = BREVILO_BINARY_DIR "/samples/invoice.spl";
    ASSERT_TRUE(fs::exists(spl));
    const auto file = bytes_of(spl);
    const sp::SpoolHeader h = sp::parse_spool_header(file);
    ASSERT_NO_THROW(sp::check_spool_header(h, file.size()));
    EXPECT_EQ(h.streamVersion, sp::STREAM_VERSION_1_1);
    EXPECT_EQ(h.resolution, 600);

    int pages = 0, setups = 0, texts = 0, bitmaps = 0;
    std::vector<std::uint16_t> styles;
    std::vector<std::string> faces;
    sp::RecordCursor cursor(file, h.firstRecordOffset());
    // The job fields have to be the very first record. It is read outside the loop, so the counts
    // below start with the record behind it.
    const sp::Record first = cursor.next();
    ASSERT_EQ(first.type, sp::RECORD_JOB_FIELDS);
    std::vector<std::string> fields;
    for (sp::JobFieldItems items(first); !items.atEnd();)
        fields.emplace_back(items.next().text);
    for (;;) {
        const sp::Record r = cursor.next();
        if (r.type == sp::RECORD_END) break;
        pages += r.type == sp::RECORD_PAGE_BEGIN;
        // The sum adds 0 or 1. A page setup counts only while exactly one page has begun, so one
        // before the first page or after the second page begin would leave the count short.
        setups += r.type == sp::RECORD_PAGE_SETUP && pages == 1;
        if (r.type == sp::RECORD_TEXT) {
            ++texts;
            // The names are stored as strings of their own, since the parsed record is gone at the
            // end of the statement.
            faces.emplace_back(sp::parse_text_record(r).faceName);
        }
        if (r.type == sp::RECORD_GRAPHICS) styles.push_back(sp::parse_output_record(r).style);
        if (r.type == sp::RECORD_BITMAP) {
            ++bitmaps;
            const sp::BitmapRecord b = sp::parse_bitmap_record(r);
            EXPECT_EQ(b.info.bitCount, 8);
            // 256 entries of 4 bytes make 1024, the full table of an 8-bit bitmap.
            EXPECT_EQ(b.colourTable.size(), 1024u);
        }
    }
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(setups, 1);  // between the pages
    EXPECT_EQ(bitmaps, 1);
    // A lower bound is enough for the texts, while pages, setups and bitmaps have to match
    // exactly. Lines can be added to the sample without touching this test.
    EXPECT_GT(texts, 20);
    EXPECT_NE(std::find(fields.begin(), fields.end(), "aamax.mueller@beispiel.example"),
              fields.end());
    EXPECT_NE(std::find(faces.begin(), faces.end(), "Arial"), faces.end());
    EXPECT_NE(std::find(faces.begin(), faces.end(), "Times New Roman"), faces.end());
    // Each style has to occur at least once; how often, and which others occur, is left open.
    for (auto style : {sp::STYLE_RECTANGLE, sp::STYLE_POLYLINE, sp::STYLE_ELLIPSE}) {
        EXPECT_NE(std::find(styles.begin(), styles.end(), style), styles.end()) << style;
    }
    EXPECT_EQ(run("spooldump", {spl.string()}).status, 0);
}

}  // namespace
