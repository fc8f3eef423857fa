// Bitmap pages into a PDF, judged by qpdf and pdftoppm: pages of each pixel format come out with
// the paper's size and their pixels, short pages are filled with paper, and pages the writer
// cannot take are refused. And the service's job record: what a restart reads back, whatever a
// job's text holds.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "printerapp/job_journal.h"
#include "printerapp/raster_pdf.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using printerapp::RasterPage;
using printerapp::RasterPdf;

// Runs a program; its standard output, or nullopt when it failed.
std::optional<std::string> run(const std::vector<std::string>& argv, const fs::path& out) {
    test_support::ProgramLaunch launch;
    launch.argv = argv;
    launch.stdoutPath = out;
    const test_support::ProcessEnd end =
        test_support::wait_process(test_support::start_process(launch));
    if (!end.exited || end.exitStatus != 0) return std::nullopt;
    std::ifstream in(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RasterPdf, PagesOfEachPixelFormatKeepTheirPaperAndPixels) {
    brevilo_test::TempDir dir;
    const fs::path pdf = dir.path() / "pages.pdf";
    RasterPdf writer;
    ASSERT_TRUE(writer.open(pdf));
    // Page 1: RGB, 4 x 2, A4; the first row red, the second missing (paper).
    RasterPage rgb{4, 2, 3, 8, false, 595.28, 841.89};
    ASSERT_TRUE(writer.begin_page(rgb));
    EXPECT_EQ(writer.bytesPerRow(), 12u);
    std::vector<std::uint8_t> red;
    for (int i = 0; i < 4; ++i) red.insert(red.end(), {0xFF, 0x00, 0x00});
    ASSERT_TRUE(writer.add_row(red));
    ASSERT_TRUE(writer.end_page());
    // Page 2: 1-bit black ink (1 is black), 16 x 1, Letter; all black.
    RasterPage ink{16, 1, 1, 1, true, 612, 792};
    ASSERT_TRUE(writer.begin_page(ink));
    EXPECT_EQ(writer.bytesPerRow(), 2u);
    ASSERT_TRUE(writer.add_row(std::vector<std::uint8_t>{0xFF, 0xFF}));
    ASSERT_TRUE(writer.end_page());
    // Refused: no pixels, an unknown format.
    EXPECT_FALSE(writer.begin_page(RasterPage{0, 1, 3, 8, false, 10, 10}));
    EXPECT_FALSE(writer.begin_page(RasterPage{1, 1, 4, 8, false, 10, 10}));
    ASSERT_TRUE(writer.finish());

    EXPECT_TRUE(run({"/usr/bin/qpdf", "--check", pdf.string()}, dir.path() / "check"));
    const auto info = run({"/usr/bin/pdfinfo", "-f", "1", "-l", "2", pdf.string()},
                          dir.path() / "info");
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("Pages:           2"), std::string::npos) << *info;
    EXPECT_NE(info->find("595.28 x 841.89 pts (A4)"), std::string::npos) << *info;
    EXPECT_NE(info->find("612 x 792 pts (letter)"), std::string::npos) << *info;

    // The pixels (pdftoppm at 10 dpi): the top of page 1 is red, its bottom paper; page 2 is
    // black.
    const fs::path ppm = dir.path() / "page";
    ASSERT_TRUE(run({"/usr/bin/pdftoppm", "-r", "10", pdf.string(), ppm.string()},
                    dir.path() / "ppm"));
    const auto colours = run({"/usr/bin/python3", "-c",
                              "import sys\n"
                              "for p in sys.argv[1:]:\n"
                              "  d=open(p,'rb').read(); f=d.split(b'\\n',3)\n"
                              "  w,h=map(int,f[1].split()); r=f[3]\n"
                              "  print(r[:3].hex(), r[(h*w-1)*3:].hex())\n",
                              (dir.path() / "page-1.ppm").string(),
                              (dir.path() / "page-2.ppm").string()},
                             dir.path() / "colours");
    ASSERT_TRUE(colours);
    EXPECT_EQ(*colours, "ff0000 ffffff\n000000 000000\n");
}

TEST(RasterPdf, AFileWithoutPagesIsNoPdf) {
    brevilo_test::TempDir dir;
    RasterPdf writer;
    ASSERT_TRUE(writer.open(dir.path() / "empty.pdf"));
    EXPECT_FALSE(writer.finish());
    RasterPdf nowhere;
    EXPECT_FALSE(nowhere.open(dir.path() / "missing" / "x.pdf"));
}

TEST(JobJournal, UnfinishedJobsAndNextIdsSurviveAsWritten) {
    brevilo_test::TempDir dir;
    printerapp::JobJournal journal(dir.path());
    const std::string hostile = "a\nb\xF5 ../../etc/passwd \x01";
    for (int id : {7, 3, 12}) {
        printerapp::JournalEntry e;
        e.printer = id == 12 ? "Zweiter" : "KORVAL Brevilo";
        e.printerId = id == 12 ? 2 : 1;
        e.jobId = id;
        e.user = hostile;
        e.name = "Rechnung " + std::to_string(id);
        e.format = "image/png";
        ASSERT_TRUE(journal.accepted(e));
        journal.id_taken(e.printer, id);
    }
    journal.running("KORVAL Brevilo", 7, 4242, "/state/spool/jobX");
    journal.finished("KORVAL Brevilo", 3);
    // A damaged entry is dropped.
    std::ofstream(dir.path() / "4b-9.job") << "printer zz\n";

    const std::vector<printerapp::JournalEntry> left = journal.unfinished();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].printer, "KORVAL Brevilo");
    EXPECT_EQ(left[0].jobId, 7);
    EXPECT_EQ(left[0].user, hostile);
    EXPECT_EQ(left[0].child, 4242);
    EXPECT_EQ(left[0].childSpool, "/state/spool/jobX");
    EXPECT_EQ(left[1].printer, "Zweiter");
    EXPECT_EQ(left[1].printerId, 2);
    EXPECT_FALSE(fs::exists(dir.path() / "4b-9.job"));
    // Each printer's next id follows the highest id it took (3, taken after 7, does not lower it).
    EXPECT_EQ(journal.next_id("KORVAL Brevilo"), 8);
    EXPECT_EQ(journal.next_id("Zweiter"), 13);
    EXPECT_EQ(journal.next_id("Unbekannt"), 0);
}

}  // namespace
