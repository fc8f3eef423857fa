// Overlay images: where they land on the page, which files are taken, and that the images are
// written once and placed on the page.

#include "printconv/pagexlate/overlays.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "pdfwriter/pdf.h"
#include "platform/emf/emf_reader.h"
#include "platform/emf/metafile_dc.h"
#include "platform/file/file.h"
#include "printconv/pagexlate/page_translation.h"
#include "tests/fixtures/bmp_builder.h"
#include "tests/support/printer_fixture.h"

namespace printconv {
namespace {

using brevilo_test::BmpDesc;
using brevilo_test::build_bmp;

// Checks overlay images from box arithmetic up to finished output. The placement tests call the
// two box functions directly, one in PDF points and one in device pixels, on items made here. The
// image tests build small bitmaps in memory, damage some of them and look at what the reader and
// the sample conversion accept. The job tests store a list as a raw printer setting, let the job
// load or draw it, and then search the written PDF or the parsed metafile records. For the PDF
// path the order is load, place within each open page, close the overlays, close the document.
SettingListItem entry(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                      std::int16_t keepAspect, std::int32_t bitmapWidth,
                      std::int32_t bitmapHeight) {
    SettingListItem item;
    item.x = x;
    item.y = y;
    item.width = width;
    item.height = height;
    item.keepAspect = keepAspect;
    item.image = 0;
    item.bitmapWidth = bitmapWidth;
    item.bitmapHeight = bitmapHeight;
    return item;
}

// The boxes are whole points, each length cut down separately. 20 mm is 56.7 points, so x = 56 -
// 12 = 44, and 50 mm gives a width of 141. PDF measures upwards and the box is named by its lower
// edge: y = 12 - 28 - 56 = -72. Keeping the aspect makes the height 141 × 100 / 400 = 35, which
// moves y to 12 - 28 - 35 = -51.
TEST(OverlayPlacement, PdfBoxes) {
    struct Case {
        const char* name;
        SettingListItem item;
        int left, top;
        std::optional<OverlayBox> box;
    };
    // 600 dpi, printable area from 4.23 mm (100 pixels): offsets of 12 points.
    const std::vector<Case> cases = {
        {"20/10 mm, 50 x 20 mm", entry(20, 10, 50, 20, 0, 400, 100), 12, 12,
         OverlayBox{44, -72, 141, 56}},
        {"the same keeping the aspect of 400 x 100", entry(20, 10, 50, 20, 1, 400, 100), 12, 12,
         OverlayBox{44, -51, 141, 35}},
        {"no width", entry(20, 10, 0, 20, 0, 400, 100), 12, 12, std::nullopt},
        {"no height", entry(20, 10, 50, 0, 0, 400, 100), 12, 12, std::nullopt},
        {"a bitmap so flat its kept height is 0", entry(0, 0, 1, 5, 1, 1000, 1), 0, 0,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto box = overlay_box_pdf(c.item, c.left, c.top);
        ASSERT_EQ(box.has_value(), c.box.has_value());
        // Both sides are empty here, since the assertion above compared them; reading the box
        // would be undefined.
        if (!box) continue;
        EXPECT_EQ(box->x, c.box->x);
        EXPECT_EQ(box->y, c.box->y);
        EXPECT_EQ(box->width, c.box->width);
        EXPECT_EQ(box->height, c.box->height);
    }
    // The sizes are valid, so the refusal can come only from the image number: -1 marks an item
    // whose bitmap was not loaded, while 0 from entry() counts as loaded.
    SettingListItem noImage = entry(20, 10, 50, 20, 0, 400, 100);
    noImage.image = -1;
    EXPECT_FALSE(overlay_box_pdf(noImage, 12, 12).has_value());
}

// At 600 dpi the lengths are device pixels, y runs downwards, and no printable-area offset is
// taken off at this stage. The width is 600 × 50 / 25.4 = 1181.1, cut to 1181. The kept height is
// computed from that cut width: 295.25 + 0.5 = 295.75, cut to 295.
TEST(OverlayPlacement, MetafileBoxes) {
    const OverlayBox plain = overlay_box_metafile(entry(20, 10, 50, 20, 0, 400, 100), 600);
    EXPECT_EQ(plain.x, 472);  // 600 × 20 / 25.4 = 472.4
    EXPECT_EQ(plain.y, 236);
    EXPECT_EQ(plain.width, 1181);
    EXPECT_EQ(plain.height, 472);
    const OverlayBox kept = overlay_box_metafile(entry(20, 10, 50, 20, 1, 400, 100), 600);
    EXPECT_EQ(kept.height, 295);  // 100 × 1181 / 400 + 0.5
}

// A 3 × 2 picture; top line red, green, blue; bottom line white, black, grey.
BmpDesc picture24(bool topDown) {
    // A negative height in a BMP header means that the rows are stored from the top down. The row
    // order must change together with the sign, so that both variants show the same picture.
    BmpDesc desc;
    desc.width = 3;
    desc.height = topDown ? -2 : 2;
    // Pixels are stored as blue, green, red, so 0, 0, 255 is red.
    const std::vector<std::uint8_t> top = {0, 0, 255, 0, 255, 0, 255, 0, 0};
    const std::vector<std::uint8_t> bottom = {255, 255, 255, 0, 0, 0, 128, 128, 128};
    desc.rows = topDown ? std::vector{top, bottom} : std::vector{bottom, top};
    return desc;
}

TEST(OverlayImages, TopDownEqualsBottomUp) {
    const auto bottomUpFile = build_bmp(picture24(false));
    const auto topDownFile = build_bmp(picture24(true));
    const auto bottomUp = overlay_image_samples(*read_bmp(bottomUpFile));
    const auto topDown = overlay_image_samples(*read_bmp(topDownFile));
    ASSERT_TRUE(bottomUp && topDown);
    EXPECT_EQ(*bottomUp, *topDown);
    // Top line first, as R, G, B.
    EXPECT_EQ(*bottomUp, (std::vector<std::uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255,
                                                    0, 0, 0, 128, 128, 128}));
}

// Each damage writes to fixed offsets of the BMP headers: 2 is the file size, 10 the pixel offset,
// 14 the info header size, 22 the height, 28 the bits per pixel and 30 the compression. The cases
// split into files that cannot be opened at all and files that open but give no samples for the
// PDF.
TEST(OverlayImages, FilesThatAreRefused) {
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        bool readable;  // read_bmp accepts it (the metafile may still draw it)
    };
    const std::vector<Case> cases = {
        {"not BM", [](auto& f) { f[0] = 'X'; }, false},
        {"recorded size one too large", [](auto& f) { f[2] += 1; }, false},
        {"53 bytes",
         [](auto& f) {
             f.resize(53);
             // The recorded size follows the cut, so the file is refused for being shorter than
             // its 14 + 40 header bytes and not for a size that disagrees.
             f[2] = 53;
             f[3] = f[4] = f[5] = 0;
         },
         false},
        {"pixel offset beyond the file",
         [](auto& f) {
             // The low two bytes make the offset at least 65535, far behind the end of this tiny
             // file.
             f[10] = 0xFF;
             f[11] = 0xFF;
         },
         false},
        {"info header beyond the pixel offset", [](auto& f) { f[14] = 200; }, false},
        {"16 bits per pixel", [](auto& f) { f[28] = 16; }, true},
        {"run-length compressed", [](auto& f) { f[30] = 1; }, true},
        {"more rows than pixel data", [](auto& f) { f[22] = 50; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh good file, so the damage of one does not reach the next.
        auto file = build_bmp(picture24(false));
        c.damage(file);
        const auto bmp = read_bmp(file);
        EXPECT_EQ(bmp.has_value(), c.readable);
        if (bmp) {
            // A bitmap that opens must still be turned down here, because its pixels cannot be
            // read as plain samples.
            EXPECT_FALSE(overlay_image_samples(*bmp).has_value());
        }
    }
}

// Binary mode keeps the bytes as written, since a PDF mixes text with binary data.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One list entry as the setting stores it: the path, a zero byte, then the numbers as 16-bit
// little-endian values in the order x, y, width, height, keep aspect. 20 becomes the bytes 20, 0,
// and the five numbers take ten bytes.
std::vector<std::uint8_t> list_item(const std::string& path, std::vector<std::int16_t> numbers) {
    std::vector<std::uint8_t> out(path.begin(), path.end());
    out.push_back(0);
    for (std::int16_t n : numbers)
        brevilo_test::put_le(out, static_cast<std::uint16_t>(n), 2);
    return out;
}

class OverlayJobTest : public brevilo_test::PrinterFixture {
  protected:
    // The base fixture comes first, because opening the printer and naming the output file depend
    // on what it sets up.
    void SetUp() override {
        PrinterFixture::SetUp();
        job.printer = platform::Printer::open(PRINTER);
        job.pdf = PDF_new2(pdf_throwing_error_handler, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(PDF_create_file(job.pdf, (root() / "out.pdf").c_str()), 1);
    }
    // The PDF handle and the printer are given up before the base fixture is taken down, the
    // reverse of SetUp.
    void TearDown() override {
        PDF_free_handle(job.pdf);
        job.pdf = nullptr;
        job.printer.reset();
        PrinterFixture::TearDown();
    }
    JobContext job;
};

TEST_F(OverlayJobTest, MissingFileIsSkippedAndTheOthersArePlacedOnEveryPage) {
    const auto logo = root() / "logo.bmp";
    BmpDesc desc;
    desc.width = 2;
    desc.height = 2;
    desc.bitCount = 8;
    desc.colours = {0x000000, 0xFF0000};
    desc.rows = {{0, 1}, {1, 0}};
    brevilo_test::write_bytes(logo, build_bmp(desc));

    // The list starts with its entry count as a 16-bit little-endian value, here 3.
    std::vector<std::uint8_t> value = {3, 0};
    for (const auto& path : {(root() / "missing.bmp").string(), logo.string(), logo.string()}) {
        const auto item = list_item(path, {20, 10, 50, 20, 0});
        value.insert(value.end(), item.begin(), item.end());
    }
    set_raw("AuxiliarImages", value);

    ASSERT_TRUE(load_overlays(job));
    // This refers into the job's own state, which close_overlays empties below, so it must not be
    // used after that call.
    const SettingList& list = *page_translation(job).overlays.list;
    ASSERT_EQ(list.count(), 3u);
    // The missing file keeps its place in the list with image -1; later entries do not move up.
    EXPECT_EQ(list.items[0].image, -1);
    EXPECT_GE(list.items[1].image, 0);
    EXPECT_GE(list.items[2].image, 0);
    EXPECT_EQ(list.items[1].bitmapWidth, 2);

    for (int page = 0; page < 2; ++page) {
        PDF_begin_page(job.pdf, 595, 842);
        place_overlays_pdf(job, 12, 12);
        PDF_end_page(job.pdf);
    }
    close_overlays(job);
    EXPECT_FALSE(page_translation(job).overlays.list.has_value());
    // The document has to be closed before the file is read, as closing writes the rest of it.
    PDF_close(job.pdf);

    const std::string pdf = read_file(root() / "out.pdf");
    // Two image objects, each placed on both pages: 141 × 56 points at (44, -72).
    std::size_t places = 0;
    for (std::size_t at = 0; (at = pdf.find("141 0 0 56 44 -72 cm\n", at)) != std::string::npos;
         ++at) {
        ++places;
    }
    EXPECT_EQ(places, 4u);
    // Names count from I0, so an I2 would mean a third image, such as one written again for the
    // second page.
    EXPECT_EQ(pdf.find("/I2 "), std::string::npos);
    // Needs qpdf on the path; a result of 0 means that it found neither errors nor warnings.
    EXPECT_EQ(
        std::system(("qpdf --check " + (root() / "out.pdf").string() + " > /dev/null").c_str()), 0);
}

TEST_F(OverlayJobTest, NoListNoOverlays) {
    // A single byte is too short even for the 16-bit count, so there is no list to load.
    set_raw("AuxiliarImages", {1});
    EXPECT_FALSE(load_overlays(job));
    PDF_begin_page(job.pdf, 595, 842);
    place_overlays_pdf(job, 12, 12);  // nothing loaded: nothing placed, no failure
    PDF_end_page(job.pdf);
    close_overlays(job);
}

TEST_F(OverlayJobTest, MetafileOverlaysAreDrawnFromThePhysicalPageCorner) {
    const auto logo = root() / "logo.bmp";
    BmpDesc desc;
    desc.width = 400;
    desc.height = -100;  // top-down; the metafile takes the file's own header
    desc.bitCount = 1;
    desc.colours = {0x000000, 0xFFFFFF};
    // 400 pixels of one bit are 50 bytes, and BMP rows are filled up to a multiple of four, hence
    // 52.
    desc.rows.assign(100, std::vector<std::uint8_t>(52, 0x55));
    brevilo_test::write_bytes(logo, build_bmp(desc));
    std::vector<std::uint8_t> value = {2, 0};
    for (const auto& path : {(root() / "missing.bmp").string(), logo.string()}) {
        const auto item = list_item(path, {20, 10, 50, 20, 1});
        value.insert(value.end(), item.begin(), item.end());
    }
    set_raw("AuxiliarImages", value);

    auto& dc = page_translation(job).pageMetafileDC;
    dc = platform::emf::MetafileDC::create_in_memory({{{4960, 7016}, {210, 297}}, {}, ""});
    // The origin stands for the printable corner. Drawing has to subtract it, or the overlay would
    // be shifted by 100 pixels each way.
    dc->set_viewport_org({100, 100});
    draw_overlays_metafile(job, 600);
    ASSERT_TRUE(dc->close());
    const auto emf = platform::emf::EnhMetafile::parse(dc->take_bytes());
    ASSERT_TRUE(emf.has_value());
    // These point into the records of emf, which must outlive them.
    std::vector<const platform::emf::EmfRecord*> drawn;
    for (const auto& r : emf->records()) {
        if (r.type == platform::emf::EMR_SETSTRETCHBLTMODE ||
            r.type == platform::emf::EMR_STRETCHDIBITS) {
            drawn.push_back(&r);
        }
    }
    ASSERT_EQ(drawn.size(), 2u);  // the missing file draws nothing
    EXPECT_EQ(std::get<platform::emf::ValueRecord>(drawn[0]->view).value,
              platform::emf::BLACKONWHITE);
    const auto& blit = std::get<platform::emf::StretchDIBitsRecord>(drawn[1]->view);
    // (472, 236) on the physical page is (372, 136) from the printable corner; 1181 wide and,
    // keeping the aspect of 400 x 100, 295 high.
    EXPECT_EQ(blit.dest, (platform::emf::Point{372, 136}));
    EXPECT_EQ(blit.destSize, (platform::emf::Size{1181, 295}));
    // The source height is positive although the file's header says -100.
    EXPECT_EQ(blit.srcSize, (platform::emf::Size{400, 100}));
    dc.reset();
}

}  // namespace
}  // namespace printconv
