// An outside renderer draws what the writer wrote: poppler's pdftoppm at 72 dpi, so that one
// pixel is one point, checked at a few pixels for position and colour.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "writer_fixture.h"

namespace pdftest {
namespace {

struct Raster {
    int width = 0, height = 0;
    std::string pixels;  // RGB rows from the top
    struct Rgb {
        int r, g, b;
    };
    // Rows follow each other without padding, so on the 200 pixel wide page (50, 160) starts at
    // byte (160 * 200 + 50) * 3 = 96150. The caller keeps x and y inside the picture. The casts
    // matter where char is signed: a full 255 would come out as -1.
    Rgb at(int x, int y) const {
        std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {static_cast<unsigned char>(pixels[i]), static_cast<unsigned char>(pixels[i + 1]),
                static_cast<unsigned char>(pixels[i + 2])};
    }
};

bool read_ppm(const std::string& bytes, Raster& raster) {
    int maxval = 0, consumed = 0;
    // %n does not count in the result of sscanf, so a complete header gives 3.
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &raster.width, &raster.height, &maxval,
                    &consumed) != 3 ||
        maxval != 255) {
        return false;
    }
    // A single whitespace byte ends the header. For a 200 x 200 page consumed is 14, the length up
    // to the end of 255, and the pixels start at byte 15.
    raster.pixels = bytes.substr(static_cast<std::size_t>(consumed) + 1);
    return raster.pixels.size() == static_cast<std::size_t>(raster.width) * raster.height * 3;
}

using PdfRender = WriterTest;

TEST_F(PdfRender, RectangleCurveAndIndexedImageLandWhereDrawn) {
    open();
    PDF_begin_page(pdf, 200, 200);
    PDF_setrgbcolor_fill(pdf, 1, 0, 0);
    // Covers x 20..80 and y 20..60 from the bottom, which is pixel rows 140..180 from the top.
    PDF_path_rect(pdf, 20, 20, 60, 40);
    PDF_fill(pdf);

    PDF_setrgbcolor_stroke(pdf, 0, 0, 1);
    PDF_set_line_width(pdf, 6);
    PDF_path_move(pdf, 20, 150);
    // Halfway along, y is (150 + 3 * 190 + 3 * 110 + 150) / 8 = 150. The stroke reaches about 3
    // points to either side, so pixel row 50 is blue and row 60 is bare paper.
    PDF_path_curve(pdf, 60, 190, 140, 110, 180, 150);  // passes through (100, 150)
    PDF_stroke_path(pdf);

    // 2 x 2 samples, one palette entry each: green, yellow / magenta, cyan.
    const unsigned char palette[] = {0, 255, 0, 255, 255, 0, 255, 0, 255, 0, 255, 255};
    const char samples[] = {0, 1, 2, 3};
    int image =
        PDF_open_image_indexed(pdf, "raw", "memory", samples, 4, 2, 2, 3, 8, "", 4, palette);
    PDF_place_imageStretch(pdf, image, 120, 20, 20, 20);  // 120..160 x 20..60
    PDF_close_image(pdf, image);
    PDF_end_page(pdf);
    close();
    expect_qpdf_accepts();

    // With -singlefile pdftoppm adds no page number to the prefix, hence page.ppm below.
    std::filesystem::path prefix = dir / "page";
    ASSERT_EQ(run_program({"pdftoppm", "-r", "72", "-singlefile", file.string(), prefix.string()},
                          dir / "pdftoppm.txt"),
              0)
        << read_file(dir / "pdftoppm.txt");
    Raster raster;
    ASSERT_TRUE(read_ppm(read_file(dir / "page.ppm"), raster));
    ASSERT_EQ(raster.width, 200);
    ASSERT_EQ(raster.height, 200);

    struct Probe {
        const char* what;
        int x, y;  // pixel: y counts from the top, the page's y from the bottom
        Raster::Rgb colour;
    };
    // Each image sample fills 20 x 20 pixels and is probed at its middle. The probes keep clear of
    // edges, where blended colours would fail the exact comparison.
    const Probe probes[] = {
        {"inside the rectangle", 50, 160, {255, 0, 0}},
        {"left of the rectangle", 15, 160, {255, 255, 255}},
        {"above the rectangle", 50, 135, {255, 255, 255}},
        {"on the curve", 100, 50, {0, 0, 255}},
        {"off the curve", 100, 60, {255, 255, 255}},
        {"first sample, top left", 130, 150, {0, 255, 0}},
        {"second sample, top right", 150, 150, {255, 255, 0}},
        {"third sample, bottom left", 130, 170, {255, 0, 255}},
        {"fourth sample, bottom right", 150, 170, {0, 255, 255}},
        {"right of the image", 165, 160, {255, 255, 255}},
    };
    for (const Probe& probe : probes) {
        Raster::Rgb got = raster.at(probe.x, probe.y);
        EXPECT_TRUE(got.r == probe.colour.r && got.g == probe.colour.g && got.b == probe.colour.b)
            << probe.what << ": " << got.r << "," << got.g << "," << got.b;
    }
}

}  // namespace
}  // namespace pdftest
