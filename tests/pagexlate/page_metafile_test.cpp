// The page metafile: a small page recorded, ended, and read back record by record.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/emf/emf_reader.h"
#include "platform/gdi/device.h"
#include "platform/registry/registry.h"
#include "printconv/pagexlate/page_translation.h"
#include "vector_support.h"

namespace vector_test {
namespace {

namespace emf = platform::emf;
using printconv::TARGET_METAFILE;

// Records pages into metafiles under a temporary settings root and checks the files they leave.
// TestPage starts the recording and puts the file into the job's list. The first test draws two
// shapes, ends the page with a second device context and compares the loaded file's header and
// records with what was drawn. The second discards the page and expects both the list entry and
// the file to be gone. Each test gets a fresh root, so screen settings written by one do not reach
// the next.
class PageMetafile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "brevilo-emfroot-XXXXXX");
        // mkdtemp writes the final name over the X characters in place, so the path is taken from
        // the string afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // An open registry would still belong to the earlier root; closing it makes the next
        // access use the new one.
        platform::close_registry();
        ::setenv("BREVILO_ROOT", root_.c_str(), 1);
    }
    void TearDown() override {
        platform::close_registry();
        ::unsetenv("BREVILO_ROOT");
        // With an error code remove_all reports a failure without throwing, so cleaning up cannot
        // break the test run.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    std::filesystem::path root_;
};

// Stock objects need no create record: a select record names them by this flag bit combined with
// the object's number.
std::uint32_t stock(emf::StockObject object) {
    return emf::STOCK_OBJECT_FLAG | static_cast<std::uint32_t>(object);
}

TEST_F(PageMetafile, RecordsReadBackInOrderWithFrameAndStampedDevice) {
    const auto recording = platform::DeviceContext::create_screen();
    ASSERT_TRUE(recording);
    // 2480 x 3508 pixels at 300 dpi is A4. The printable area starts at (25, 30), a corner with
    // two different values, so that a swap of x and y would show.
    TestPage page({2480, 3508, {25, 30, 2455, 3478}, 300}, TARGET_METAFILE, recording.get());
    auto& job = page.job();
    ASSERT_EQ(job.fileCount(), 1);
    // A copy, to compare with the list after the page has ended.
    const auto recorded = job.fileList[0];
    EXPECT_EQ(recorded.filename().string().substr(0, 3), "~Qx");

    Shape box;
    box.style = printconv::spool::STYLE_RECTANGLE;
    box.points = {{10, 20}, {110, 70}};
    box.pen = {0x0000FF, printconv::spool::PS_SOLID, 3, 0};
    page.draw(box);
    Shape line;
    line.style = printconv::spool::STYLE_POLYLINE;
    // No brush flag, so the record list below shows no brush selection for this shape.
    line.flags = printconv::spool::OUT_HAS_PEN | printconv::spool::OUT_HAS_CLIP;
    line.pen = box.pen;  // the same pen: no new object
    line.points = {{0, 0}, {50, 50}};
    line.clip = {5, 5, 44, 44};
    page.draw(line);

    // The device changes before the page ends; its size at page end goes into the header.
    platform::set_profile_string("Screen", "Width", "2000");
    platform::set_profile_string("Screen", "WidthMm", "500");
    // A new context reads the changed settings, while the page was recorded with the earlier one.
    // The header must therefore take 2000 and 500 from this one.
    const auto atEnd = platform::DeviceContext::create_screen();
    printconv::end_page_metafile(job, atEnd.get());

    ASSERT_EQ(job.fileCount(), 1);
    EXPECT_EQ(job.fileList[0], recorded);
    std::string error;
    const auto metafile = emf::EnhMetafile::load(job.fileList[0], &error);
    ASSERT_TRUE(metafile) << error;
    const auto& header = metafile->header();
    // The frame is in hundredths of a millimetre: 210 x 297 mm gives 21000 x 29700.
    EXPECT_EQ(header.frame, (emf::Rect{0, 0, 21000, 29700}));
    EXPECT_EQ(header.description, "KORVAL Brevilo");
    EXPECT_EQ(header.device, (emf::Size{2000, 768}));
    EXPECT_EQ(header.millimeters, (emf::Size{500, 240}));

    std::vector<std::uint32_t> types;
    for (const auto& record : metafile->records())
        types.push_back(record.type);
    const std::vector<std::uint32_t> expected = {
        emf::EMR_HEADER,
        // Initial state: an invisible page-sized rectangle, modes, the printable origin.
        emf::EMR_SELECTOBJECT, emf::EMR_SELECTOBJECT, emf::EMR_RECTANGLE, emf::EMR_SETBKMODE,
        emf::EMR_SETTEXTCOLOR, emf::EMR_SETVIEWPORTORGEX, emf::EMR_SELECTOBJECT,
        emf::EMR_SELECTOBJECT, emf::EMR_SETTEXTALIGN, emf::EMR_SELECTOBJECT,
        // The rectangle: its pen made and selected (the brush is the cached black one).
        emf::EMR_CREATEPEN, emf::EMR_SELECTOBJECT, emf::EMR_SETROP2, emf::EMR_SETBKMODE,
        emf::EMR_SETBKCOLOR, emf::EMR_RECTANGLE,
        // The polyline: the same pen, no brush; its clip within a save.
        emf::EMR_SETROP2, emf::EMR_SETBKMODE, emf::EMR_SETBKCOLOR, emf::EMR_SAVEDC,
        emf::EMR_EXTSELECTCLIPRGN, emf::EMR_POLYLINE16, emf::EMR_RESTOREDC,
        // Page end: stock objects back, the pen deleted.
        emf::EMR_SELECTOBJECT, emf::EMR_SELECTOBJECT, emf::EMR_SELECTOBJECT, emf::EMR_DELETEOBJECT,
        emf::EMR_EOF};
    // Must stop the test on a difference, because the checks below pick records by position and
    // std::get throws on a record of another kind.
    ASSERT_EQ(types, expected);

    const auto& records = metafile->records();
    EXPECT_EQ(std::get<emf::ObjectRecord>(records[1].view).index,
              stock(emf::StockObject::NULL_BRUSH));
    // Record 3 comes before the origin is moved in record 6, so its box covers the physical page
    // from (0, 0).
    EXPECT_EQ(std::get<emf::BoxRecord>(records[3].view).box, (emf::Rect{0, 0, 2480, 3508}));
    EXPECT_EQ(std::get<emf::PointRecord>(records[6].view).point, (emf::Point{25, 30}));
    EXPECT_EQ(std::get<emf::ObjectRecord>(records[10].view).index,
              stock(emf::StockObject::ANSI_VAR_FONT));
    const auto& pen = std::get<emf::CreatePenRecord>(records[11].view).pen;
    EXPECT_EQ(pen.color, 0x0000FFu);
    EXPECT_EQ(pen.width.x, 3);
    EXPECT_EQ(std::get<emf::BoxRecord>(records[16].view).box, (emf::Rect{10, 20, 110, 70}));
    // The clip rectangle, inclusive in the record, exclusive and moved by the origin here.
    const auto& clip = std::get<emf::ClipRegionRecord>(records[21].view);
    ASSERT_EQ(clip.rects.size(), 1u);
    // Left and top gain just the origin: 5 + 25 = 30 and 5 + 30 = 35. Right and bottom gain one
    // more for the exclusive edge: 44 + 1 + 25 = 70 and 44 + 1 + 30 = 75.
    EXPECT_EQ(clip.rects[0], (emf::Rect{30, 35, 70, 75}));
}

TEST_F(PageMetafile, DiscardedPageLeavesNoFile) {
    const auto dc = platform::DeviceContext::create_screen();
    TestPage page({2480, 3508, {0, 0, 2480, 3508}, 300}, TARGET_METAFILE, dc.get());
    ASSERT_EQ(page.job().fileCount(), 1);
    // Copied first, as discarding takes the entry out of the list.
    const auto recorded = page.job().fileList[0];
    printconv::discard_page_metafile(page.job());
    EXPECT_EQ(page.job().fileCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(recorded));
}

}  // namespace
}  // namespace vector_test
