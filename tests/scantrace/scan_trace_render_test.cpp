// An outside renderer draws what the trace wrote: a disc and a ring given as spans, traced,
// filled and stroked the way the graphics translator paints a scan-line run, rendered by
// poppler's pdftoppm at one pixel per device pixel and checked pixel by pixel away from the
// edges.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "printconv/pagexlate/scan_trace.h"
#include "writer_fixture.h"

namespace printconv {
namespace {

// The page is WIDTH by HEIGHT points and is rendered at 72 dpi, so one PDF unit is one image pixel
// and span coordinates can be compared with pixels directly.
constexpr int WIDTH = 400, HEIGHT = 300;

struct Circle {
    double cx, cy, radius;
};
// The disc covers columns 20 to 180 and the ring 200 to 380, so they share rows but no span of one
// touches a span of the other.
const Circle DISC{100, 150, 80};
const Circle RING_OUTER{290, 150, 90};
const Circle RING_INNER{290, 150, 40};

// The row must lie within the radius of the centre, otherwise the square root gets a negative
// argument; add_shapes checks this before each call. For the disc, row 198 has dy 48 and gives 64,
// and row 70 gives 0, a span one pixel wide.
int half_width(const Circle& c, int row) {
    const double dy = row - c.cy;
    return static_cast<int>(std::floor(std::sqrt(c.radius * c.radius - dy * dy)));
}

// Row by row, left to right, as a driver hands a region over.
void add_shapes(ScanTrace& trace) {
    for (int row = 0; row < HEIGHT; ++row) {
        if (std::fabs(row - DISC.cy) <= DISC.radius) {
            const int h = half_width(DISC, row);
            trace.add_span(int(DISC.cx) - h, int(DISC.cx) + h, row);
        }
        if (std::fabs(row - RING_OUTER.cy) <= RING_OUTER.radius) {
            const int cx = int(RING_OUTER.cx);
            const int outer = half_width(RING_OUTER, row);
            // The strict comparison keeps row 110, where the hole would have half width 0, as one
            // whole span. Rows 111 to 189 are split: at row 111 the inner half width is 8, so the
            // left span ends at 281 and the right one starts at 299.
            if (std::fabs(row - RING_INNER.cy) < RING_INNER.radius) {
                const int inner = half_width(RING_INNER, row);
                trace.add_span(cx - outer, cx - inner - 1, row);
                trace.add_span(cx + inner + 1, cx + outer, row);
            } else {
                trace.add_span(cx - outer, cx + outer, row);
            }
        }
    }
}

bool read_ppm(const std::string& bytes, int& width, int& height, std::string& pixels) {
    int maxval = 0, consumed = 0;
    // The %n conversion stores how many characters were read and does not count towards the
    // result, so a full header yields 3. A maxval of 255 means one byte per sample.
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &consumed) != 3 ||
        maxval != 255) {
        return false;
    }
    // Exactly one whitespace byte follows maxval. Skipping more could swallow pixel bytes that
    // happen to equal whitespace.
    pixels = bytes.substr(static_cast<std::size_t>(consumed) + 1);
    return pixels.size() == static_cast<std::size_t>(width) * height * 3;
}

enum class Expect { RED, WHITE, EITHER };

// Pixels within 1.5 of an edge are not judged: the stroke and the renderer's antialiasing
// decide them.
Expect expected_at(double x, double y) {
    auto distance = [&](const Circle& c) { return std::hypot(x - c.cx, y - c.cy); };
    auto classify = [](double d, double radius) {
        if (d < radius - 1.5) return 1;   // inside
        if (d > radius + 1.5) return -1;  // outside
        return 0;
    };
    const int disc = classify(distance(DISC), DISC.radius);
    const int outer = classify(distance(RING_OUTER), RING_OUTER.radius);
    const int inner = classify(distance(RING_INNER), RING_INNER.radius);
    if (disc == 0 || outer == 0 || inner == 0) return Expect::EITHER;
    // The ring is red only outside its hole: its centre is inside both circles and so must stay
    // white.
    return disc > 0 || (outer > 0 && inner < 0) ? Expect::RED : Expect::WHITE;
}

using ScanTraceRender = pdftest::WriterTest;

TEST_F(ScanTraceRender, DiscAndRingFillTheirPixels) {
    ScanTrace trace(0x000000FF);
    add_shapes(trace);
    // The ring splits at row 111, where the left span continues the region from above and the
    // right one starts a new region. At row 190 both reach the full span and the newer region
    // takes it.
    ASSERT_EQ(trace.regions().size(), 3u) << "disc; ring's top and left; ring's right and bottom";

    open();
    PDF_begin_page(pdf, WIDTH, HEIGHT);
    // This maps row y to HEIGHT - y, so row 70 lands at 230. It has to precede the path, whose
    // coordinates are transformed as they are written.
    PDF_concat_matrix(pdf, 1, 0, 0, -1, 0, HEIGHT);  // device pixels, y downward
    PDF_setrgbcolor(pdf, 1, 0, 0);
    // The polygons run through the span ends themselves, so where the ring divides between rows
    // 110 and 111 a strip up to one pixel high lies between two regions. The stroke reaches half a
    // pixel to either side and covers it.
    PDF_set_line_width(pdf, 1);
    trace.write_regions(pdf);
    PDF_fill_stroke(pdf);
    PDF_end_page(pdf);
    close();
    expect_qpdf_accepts();

    const std::filesystem::path prefix = dir / "page";
    // With -singlefile the output name gets no page number, which is why page.ppm can be read
    // below.
    ASSERT_EQ(pdftest::run_program(
                  {"pdftoppm", "-r", "72", "-singlefile", file.string(), prefix.string()},
                  dir / "pdftoppm.txt"),
              0)
        << pdftest::read_file(dir / "pdftoppm.txt");
    int width = 0, height = 0;
    std::string pixels;
    ASSERT_TRUE(read_ppm(pdftest::read_file(dir / "page.ppm"), width, height, pixels));
    ASSERT_EQ(width, WIDTH);
    ASSERT_EQ(height, HEIGHT);

    int judged = 0, wrong = 0;
    std::string firstWrong;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            // Pixels are judged at their centres, hence the added half.
            const Expect expect = expected_at(x + 0.5, y + 0.5);
            if (expect == Expect::EITHER) continue;
            const std::size_t at = (static_cast<std::size_t>(y) * WIDTH + x) * 3;
            // Plain char may be signed, in which case a sample of 255 would read as -1 without the
            // cast.
            const int r = static_cast<unsigned char>(pixels[at]);
            const int g = static_cast<unsigned char>(pixels[at + 1]);
            const int b = static_cast<unsigned char>(pixels[at + 2]);
            const bool red = r == 255 && g == 0 && b == 0;
            const bool white = r == 255 && g == 255 && b == 255;
            ++judged;
            if ((expect == Expect::RED && !red) || (expect == Expect::WHITE && !white)) {
                if (wrong++ == 0) {
                    firstWrong = std::to_string(x) + "," + std::to_string(y) + ": " +
                                 std::to_string(r) + " " + std::to_string(g) + " " +
                                 std::to_string(b);
                }
            }
        }
    }
    // This guards against a test that passes because nearly everything was skipped: at least
    // 108000 of the 120000 pixels must have been judged.
    EXPECT_GT(judged, WIDTH * HEIGHT * 9 / 10);
    EXPECT_EQ(wrong, 0) << "first wrong pixel " << firstWrong;
}

}  // namespace
}  // namespace printconv
