// A whole page recorded the way page setup, the translators and page end use the recorder: the
// records come back in order, the header describes the page, and the device size stamped at page
// end is what a player reads.

#include <gtest/gtest.h>

#include <fcntl.h>

#include <fstream>

#include "platform/emf/header_stamp.h"
#include "tests/emf/emf_test_support.h"

namespace {

using namespace platform::emf;
using emf_test::TempDir;

// W and H repeat the reference device of a4_setup, and the expected bounds depend on that match. L
// and T are the viewport origin that draw_page sets, and they return in the expected clip
// rectangle.
constexpr std::int32_t W = 2480, H = 3508, L = 50, T = 60;

// A 2 x 2 bitmap of 24 bits per pixel, bottom-up; rows are padded to 8 bytes.
std::vector<std::uint8_t> small_dib_info() {
    // Multi-byte fields are stored lowest byte first, so writing just that byte is enough for
    // values up to 255. What stays zero includes the compression field, meaning plain uncompressed
    // pixels.
    std::vector<std::uint8_t> info(40, 0);
    info[0] = 40;
    info[4] = 2;   // width
    info[8] = 2;   // height
    info[12] = 1;  // planes
    info[14] = 24;
    return info;
}
// Each row holds two pixels in blue, green, red order and two bytes of padding: 2 x 3 = 6, rounded
// up to 8. The bottom row comes first, with red and green; the top row has blue and white.
const std::vector<std::uint8_t> SMALL_DIB_BITS = {0,   0, 255, 0,   255, 0,   0, 0,
                                                  255, 0, 0,   255, 255, 255, 0, 0};

// The page: the initial state of a page metafile, one shape of each family, clipped text and a
// bitmap, and the clean-up of page end.
void draw_page(MetafileDC& dc) {
    // An ASSERT that fails returns from draw_page alone and the caller carries on, so a failure
    // here may bring further ones later in the test. The macros also require the function to
    // return void.
    ASSERT_TRUE(dc.select_object(GdiObject::stock(StockObject::NULL_BRUSH)));
    ASSERT_TRUE(dc.select_object(GdiObject::stock(StockObject::NULL_PEN)));
    // Must come before the viewport origin is set. At origin (50, 60) the rectangle would be
    // recorded as reaching from there to beyond the page, and the header's bounds would change
    // with it.
    ASSERT_TRUE(dc.rectangle({0, 0, W, H}));
    ASSERT_TRUE(dc.set_bk_mode(TRANSPARENT));
    ASSERT_TRUE(dc.set_text_color(0));
    ASSERT_TRUE(dc.set_viewport_org({L, T}));
    ASSERT_TRUE(dc.select_object(GdiObject::stock(StockObject::BLACK_BRUSH)));
    ASSERT_TRUE(dc.select_object(GdiObject::stock(StockObject::BLACK_PEN)));
    ASSERT_TRUE(dc.set_text_align(TA_LEFT | TA_TOP));
    ASSERT_TRUE(dc.select_object(GdiObject::stock(StockObject::ANSI_VAR_FONT)));

    // Pen, brush and font are created one after another with no deletion in between, so they take
    // indexes 1, 2 and 3. The test reads these numbers back from the records.
    const GdiObject pen = dc.create_pen({PS_DASH, {3, 0}, 0x0000FF});
    ASSERT_TRUE(pen);
    ASSERT_TRUE(dc.select_object(pen));
    const Point line[] = {{100, 100}, {400, 100}, {400, 300}};
    ASSERT_TRUE(dc.polyline(line));
    const GdiObject brush = dc.create_brush_indirect({BS_HATCHED, 0x00FF00, HS_CROSS});
    ASSERT_TRUE(dc.select_object(brush));
    ASSERT_TRUE(dc.set_rop2(R2_COPYPEN));
    ASSERT_TRUE(dc.ellipse({500, 500, 700, 650}));

    LogFont font;
    font.height = -40;
    font.weight = 700;
    font.charSet = 1;
    font.quality = 2;
    font.faceName = "Arial";
    const GdiObject fontObject = dc.create_font_indirect(font);
    ASSERT_TRUE(dc.select_object(fontObject));
    // Saved so that the restore after the text takes the clip region away again; otherwise the
    // bitmap at (1000, 1000) would fall outside it.
    ASSERT_EQ(dc.save_dc(), 1);
    // The clip rectangle is given in device units, so the logical one is converted first: with
    // origin (50, 60) it becomes (140, 250, 351, 301).
    ASSERT_TRUE(dc.select_clip_rect(dc.lp_to_dp(Rect{90, 190, 301, 241})));
    const std::int32_t dx[] = {22, 20, 21};
    ASSERT_TRUE(dc.ext_text_out_w({100, 200}, 0, std::nullopt, u"Abc", dx));
    ASSERT_TRUE(dc.restore_dc());

    ASSERT_TRUE(dc.set_stretch_blt_mode(HALFTONE));
    ASSERT_TRUE(dc.stretch_dibits(
        {{1000, 1000}, {200, 200}, {0, 0}, {2, 2}, small_dib_info(), SMALL_DIB_BITS}));

    // The recorder refuses to delete an object that is still selected, so stock objects take the
    // places of pen, brush and font before the three deletions.
    ASSERT_TRUE(dc.select_object(GdiObject::stock(StockObject::BLACK_PEN)));
    ASSERT_TRUE(dc.select_object(GdiObject::stock(StockObject::WHITE_BRUSH)));
    ASSERT_TRUE(dc.select_object(GdiObject::stock(StockObject::ANSI_VAR_FONT)));
    ASSERT_TRUE(dc.delete_object(pen));
    ASSERT_TRUE(dc.delete_object(brush));
    ASSERT_TRUE(dc.delete_object(fontObject));
}

// Reads in binary so that no byte is altered. A file that cannot be opened gives an empty vector,
// which the comparison with recorded bytes then exposes.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MetafilePage, RecordsComeBackInOrderWithTheHeaderOfThePage) {
    TempDir dir;
    const auto path = dir.path() / "~Qx000001.tmp";
    auto dc = MetafileDC::create(path, emf_test::a4_setup());
    ASSERT_TRUE(dc);
    draw_page(*dc);
    // Closing has to come before the stamp, which changes the header inside the finished file.
    ASSERT_TRUE(dc->close());

    // Page end stamps the device as it is then, here a 600-dpi context.
    ASSERT_TRUE(stamp_device_size(path, {4960, 7016}, {210, 297}));

    std::string error;
    const auto metafile = EnhMetafile::load(path, &error);
    ASSERT_TRUE(metafile) << error;
    // The positions in this list are used as indexes further down: 11, 14 and 18 create the
    // objects, 21 is the clip region, 22 the text, 25 the bitmap, and 29 to 31 are the deletions.
    // A call added to draw_page shifts those behind it.
    const std::vector<std::uint32_t> expected = {EMR_HEADER,
                                                 EMR_SELECTOBJECT,
                                                 EMR_SELECTOBJECT,
                                                 EMR_RECTANGLE,
                                                 EMR_SETBKMODE,
                                                 EMR_SETTEXTCOLOR,
                                                 EMR_SETVIEWPORTORGEX,
                                                 EMR_SELECTOBJECT,
                                                 EMR_SELECTOBJECT,
                                                 EMR_SETTEXTALIGN,
                                                 EMR_SELECTOBJECT,
                                                 EMR_CREATEPEN,
                                                 EMR_SELECTOBJECT,
                                                 EMR_POLYLINE16,
                                                 EMR_CREATEBRUSHINDIRECT,
                                                 EMR_SELECTOBJECT,
                                                 EMR_SETROP2,
                                                 EMR_ELLIPSE,
                                                 EMR_EXTCREATEFONTINDIRECTW,
                                                 EMR_SELECTOBJECT,
                                                 EMR_SAVEDC,
                                                 EMR_EXTSELECTCLIPRGN,
                                                 EMR_EXTTEXTOUTW,
                                                 EMR_RESTOREDC,
                                                 EMR_SETSTRETCHBLTMODE,
                                                 EMR_STRETCHDIBITS,
                                                 EMR_SELECTOBJECT,
                                                 EMR_SELECTOBJECT,
                                                 EMR_SELECTOBJECT,
                                                 EMR_DELETEOBJECT,
                                                 EMR_DELETEOBJECT,
                                                 EMR_DELETEOBJECT,
                                                 EMR_EOF};
    EXPECT_EQ(emf_test::types_of(*metafile), expected);

    const HeaderRecord& h = metafile->header();
    EXPECT_EQ(h.signature, ENHMETA_SIGNATURE);
    EXPECT_EQ(h.version, ENHMETA_VERSION);
    // The frame is in hundredths of a millimetre and stays as recorded: stamping replaces the
    // device size but not the area the picture covers.
    EXPECT_EQ(h.frame, (Rect{0, 0, 21000, 29700}));
    EXPECT_EQ(h.description, "KORVAL Brevilo");
    EXPECT_EQ(h.device, (Size{4960, 7016}));
    EXPECT_EQ(h.millimeters, (Size{210, 297}));
    // Stamping takes millimetres and must bring this field along: 210 mm are 210000 micrometres.
    EXPECT_EQ(h.micrometers, (Size{210000, 297000}));
    EXPECT_EQ(h.bytes, std::filesystem::file_size(path));
    EXPECT_EQ(h.records, expected.size());
    // Pen, brush and font were alive together: three table entries and the metafile's own.
    EXPECT_EQ(h.handles, 4);
    // The invisible page rectangle, drawn before the origin moved, spans the whole page.
    EXPECT_EQ(h.bounds, (Rect{0, 0, W - 1, H - 1}));

    // The objects are created at the lowest free indexes and deleted by the same ones.
    const auto& records = metafile->records();
    EXPECT_EQ(std::get<CreatePenRecord>(records[11].view).index, 1u);
    EXPECT_EQ(std::get<CreateBrushRecord>(records[14].view).index, 2u);
    EXPECT_EQ(std::get<CreateFontRecord>(records[18].view).index, 3u);
    EXPECT_EQ(std::get<ObjectRecord>(records[29].view).index, 1u);
    EXPECT_EQ(std::get<ObjectRecord>(records[31].view).index, 3u);
    // A stock object is recorded by its number with a flag added instead of a table index, so it
    // uses no handle entry.
    EXPECT_EQ(std::get<ObjectRecord>(records[10].view).index,
              STOCK_OBJECT_FLAG | static_cast<std::uint32_t>(StockObject::ANSI_VAR_FONT));

    // The clip region is in device pixels: the viewport origin was added.
    const auto& clip = std::get<ClipRegionRecord>(records[21].view);
    ASSERT_EQ(clip.rects.size(), 1u);
    EXPECT_EQ(clip.rects[0], (Rect{90 + L, 190 + T, 301 + L, 241 + T}));
    const auto& text = std::get<ExtTextOutRecord>(records[22].view);
    EXPECT_EQ(text.text, u"Abc");
    EXPECT_EQ(text.dx, (std::vector<std::int32_t>{22, 20, 21}));
    const auto& bitmap = std::get<StretchDIBitsRecord>(records[25].view);
    EXPECT_EQ(std::vector<std::uint8_t>(bitmap.bits.begin(), bitmap.bits.end()), SMALL_DIB_BITS);
}

// A file named or given open (which held bytes before) records what memory does: a page that
// fits the file buffer goes out in one write with its header, one with a bitmap larger than the
// buffer gets its header written over its start at the end.
TEST(MetafilePage, FileAndMemoryRecordTheSameBytes) {
    std::vector<std::uint8_t> bigInfo(40, 0);
    bigInfo[0] = 40;
    // Byte 5 is the second byte of the width, so 2 means 2 x 256; likewise byte 9 for the height.
    bigInfo[5] = 2;  // 512 pixels wide
    bigInfo[9] = 1;  // 256 high
    bigInfo[12] = 1;
    bigInfo[14] = 24;
    // A row of 512 x 3 = 1536 bytes is already a multiple of 4 and needs no padding. All 256 rows
    // make 393216 bytes, more than the 262144 that the size check below compares with.
    std::vector<std::uint8_t> bigBits(512 * 3 * 256);
    // The pattern repeats after 256 bytes, so a block that is lost or shifted by a smaller
    // distance shows up in the comparison.
    for (std::size_t i = 0; i < bigBits.size(); ++i)
        bigBits[i] = static_cast<std::uint8_t>(i * 7);
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "with a big bitmap" : "a page");
        auto draw = [&](MetafileDC& dc) {
            draw_page(dc);
            if (big) {
                ASSERT_TRUE(
                    dc.stretch_dibits({{0, 0}, {512, 256}, {0, 0}, {512, 256}, bigInfo, bigBits}));
            }
        };
        // A fresh folder for each round, so no file of the small page is left when the big one is
        // recorded.
        TempDir dir;
        const auto named = dir.path() / "page.emf";
        const auto given = dir.path() / "given.emf";
        // The unnamed stream is destroyed at the end of the statement, which writes the text out
        // and closes the file before it is opened again below.
        std::ofstream(given) << "what the file held before";
        // Opened without O_TRUNC, so the old text is still there when the context receives the
        // descriptor. The comparison at the end fails if a trace of it remains.
        const int fd = ::open(given.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        auto toFile = MetafileDC::create(named, emf_test::a4_setup());
        auto toDescriptor = MetafileDC::create_on_descriptor(fd, emf_test::a4_setup());
        auto toMemory = MetafileDC::create_in_memory(emf_test::a4_setup());
        ASSERT_TRUE(toFile && toDescriptor && toMemory);
        // The same calls go to all three contexts, and each is closed before its result is read,
        // since closing completes the file or the bytes.
        for (MetafileDC* dc : {toFile.get(), toDescriptor.get(), toMemory.get()}) {
            draw(*dc);
            ASSERT_TRUE(dc->close());
        }
        const std::vector<std::uint8_t> bytes = toMemory->take_bytes();
        // Checks that the two rounds really differ in kind: the plain page must stay within 256
        // KiB and the one with the big bitmap must exceed it. If draw_page grew past that, the
        // small case would no longer be tested.
        EXPECT_EQ(bytes.size() > 256 * 1024, big);
        EXPECT_EQ(read_file(named), bytes);
        EXPECT_EQ(read_file(given), bytes);
    }
}

TEST(MetafilePage, AContextLeftOpenIsClosedIntoASoundFile) {
    TempDir dir;
    const auto path = dir.path() / "abandoned.emf";
    {
        // Never closed by hand. The end of the block destroys the context, which has to finish the
        // file, so loading must wait until after the block.
        auto dc = MetafileDC::create(path, emf_test::a4_setup());
        ASSERT_TRUE(dc);
        ASSERT_TRUE(dc->rectangle({10, 10, 20, 20}));
    }
    const auto metafile = EnhMetafile::load(path);
    ASSERT_TRUE(metafile);
    // Header, rectangle and EMR_EOF.
    EXPECT_EQ(metafile->records().size(), 3u);
}

TEST(MetafilePage, FrameAndBoundsOfAPictureWithoutAGivenFrame) {
    MetafileSetup setup = emf_test::a4_setup("");
    setup.frame.reset();
    const auto empty = emf_test::record([](MetafileDC&) {}, setup);
    // With nothing drawn, right and bottom lie one below left and top. As bounds include their
    // last pixel, this is an empty area, whereas (0, 0, 0, 0) would be one pixel.
    EXPECT_EQ(empty.header().bounds, (Rect{0, 0, -1, -1}));
    EXPECT_EQ(empty.header().description, "");

    // 2480 pixels cover 210 mm: pixel 1240 lies at 105 mm.
    const auto drawn = emf_test::record(
        [](MetafileDC& dc) {
            // Without a pen no line width is added, so the bounds are exactly the pixels of the
            // rectangle: 1241 wide ends at pixel 1240.
            dc.select_object(GdiObject::stock(StockObject::NULL_PEN));
            dc.rectangle({0, 0, 1241, 1755});
        },
        setup);
    EXPECT_EQ(drawn.header().bounds, (Rect{0, 0, 1240, 1754}));
    // Worked out from the bounds in hundredths of a millimetre: 1240 x 21000 / 2480 = 10500 and
    // 1754 x 29700 / 3508 = 14850.
    EXPECT_EQ(drawn.header().frame, (Rect{0, 0, 10500, 14850}));
}

TEST(MetafilePage, StampingRefusesWhatIsNotAMetafile) {
    TempDir dir;
    const auto path = dir.path() / "not.emf";
    // Long enough that the refusal has to come from the content and not from the length.
    std::ofstream(path) << "certainly not a metafile, but long enough to hold a header of one. "
                           "certainly not a metafile.";
    const auto before = read_file(path);
    EXPECT_FALSE(stamp_device_size(path, {1, 1}, {1, 1}));
    // The check has to come before the first write: a refused file keeps its bytes unchanged.
    EXPECT_EQ(read_file(path), before);
    EXPECT_FALSE(stamp_device_size(dir.path() / "missing.emf", {1, 1}, {1, 1}));
    // The form that works on bytes in memory must also refuse a buffer too short for a header.
    std::vector<std::uint8_t> tiny(20, 0);
    EXPECT_FALSE(stamp_device_size(std::span(tiny), {1, 1}, {1, 1}));
}

}  // namespace
