// Another EMF reader judges our files: emf2svg-conv (Debian package emf2svg) must take a recorded
// page and draw its shapes, text and bitmap into SVG. Skipped when the converter is not installed.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/emf/emf_test_support.h"
#include "tests/support/process.h"

namespace {

using namespace platform::emf;

// Records one A4 page through a MetafileDC, closes it to a file in a temporary folder, has the
// converter turn that file into SVG and searches the SVG for traces of what was drawn. The
// converter runs as a separate process, so the page must be closed before it starts. The checks
// look for short strings and not for exact output.
constexpr const char* CONVERTER = "/usr/bin/emf2svg-conv";

// Runs the converter on input and returns its exit status, or -1 when it could not be started.
int run_converter(const std::filesystem::path& input, const std::filesystem::path& output) {
    test_support::ProgramLaunch launch;
    launch.argv = {CONVERTER, "-i", input.string(), "-o", output.string()};
    return test_support::run_process(launch);
}

TEST(OutsideReader, Emf2SvgDrawsARecordedPage) {
    if (!std::filesystem::exists(CONVERTER)) GTEST_SKIP() << CONVERTER << " is not installed";
    emf_test::TempDir dir;
    const auto input = dir.path() / "page.emf";
    const auto output = dir.path() / "page.svg";
    {
        auto dc = MetafileDC::create(input, emf_test::a4_setup());
        ASSERT_TRUE(dc);
        dc->select_object(GdiObject::stock(StockObject::NULL_BRUSH));
        dc->select_object(GdiObject::stock(StockObject::NULL_PEN));
        dc->rectangle({0, 0, 2480, 3508});
        dc->set_bk_mode(TRANSPARENT);
        // Shifts what follows by 50 pixels each way, so the rectangle from (100, 100) to (600,
        // 400) lands at (150, 150) to (650, 450).
        dc->set_viewport_org({50, 50});
        dc->select_object(GdiObject::stock(StockObject::BLACK_BRUSH));
        dc->select_object(GdiObject::stock(StockObject::BLACK_PEN));
        const GdiObject pen = dc->create_pen({PS_SOLID, {4, 0}, 0x0000FF});
        dc->select_object(pen);
        const GdiObject brush = dc->create_brush_indirect({BS_SOLID, 0x00FF00, 0});
        dc->select_object(brush);
        dc->rectangle({100, 100, 600, 400});
        dc->ellipse({700, 100, 1000, 400});
        const Point star[] = {{100, 600}, {300, 1000}, {500, 600}, {100, 850}, {500, 850}};
        // The star crosses itself. A ray to the right from (300, 800) meets two edges running the
        // same way, so the winding number is 2 and WINDING fills the centre, which alternate
        // filling would leave open.
        dc->set_poly_fill_mode(WINDING);
        dc->polygon(star);
        dc->move_to({100, 1200});
        dc->line_to({900, 1300});
        LogFont font;
        font.height = -60;
        font.weight = 400;
        font.faceName = "Liberation Sans";
        const GdiObject fontObject = dc->create_font_indirect(font);
        dc->select_object(fontObject);
        dc->set_text_color(0xFF0000);
        const std::int32_t dx[] = {40, 35, 35, 35, 35};
        dc->ext_text_out_w({100, 1500}, 0, std::nullopt, u"Hallo", dx);
        std::vector<std::uint8_t> info(40, 0);
        info[0] = 40;
        info[4] = 2;
        info[8] = 2;
        info[12] = 1;
        info[14] = 24;
        // Two pixels of 3 bytes make 6, padded to 8 per row. The positive height puts the bottom
        // row first: red, green, then blue, black above.
        const std::vector<std::uint8_t> bits = {0,   0, 255, 0, 255, 0, 0, 0,
                                                255, 0, 0,   0, 0,   0, 0, 0};
        dc->stretch_dibits({{100, 1700}, {200, 200}, {0, 0}, {2, 2}, info, bits});
        // Stock objects replace the created ones first, so that none is still selected when it is
        // deleted.
        dc->select_object(GdiObject::stock(StockObject::BLACK_PEN));
        dc->select_object(GdiObject::stock(StockObject::WHITE_BRUSH));
        dc->select_object(GdiObject::stock(StockObject::ANSI_VAR_FONT));
        dc->delete_object(pen);
        dc->delete_object(brush);
        dc->delete_object(fontObject);
        ASSERT_TRUE(dc->close());
    }
    ASSERT_EQ(run_converter(input, output), 0);
    std::ifstream in(output);
    std::stringstream svg;
    svg << in.rdbuf();
    const std::string text = svg.str();
    EXPECT_NE(text.find("<svg"), std::string::npos);
    EXPECT_NE(text.find("Hallo"), std::string::npos) << "the text";
    EXPECT_NE(text.find("<ellipse"), std::string::npos) << "the ellipse";
    // Green reads the same in blue-green-red and red-green-blue order, so the search does not
    // depend on the byte order.
    EXPECT_NE(text.find("#00FF00"), std::string::npos) << "the brush colour";
    EXPECT_NE(text.find("<image"), std::string::npos) << "the bitmap";
}

}  // namespace
