// Spans in, path operators out: the regions spans join, the order regions and boundaries are
// written in, and bad spans (inverted, huge, out of order, in the thousands). The operators are
// judged byte for byte in the content stream of a real PDF, and every PDF passes qpdf --check.

#include "printconv/pagexlate/scan_trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "writer_fixture.h"

namespace printconv {
namespace {

struct Span {
    std::int32_t left, right, row;
};

class ScanTraceOutput : public pdftest::WriterTest {
  protected:
    // The content stream of a page on which the spans were traced and written.
    std::string traced(ScanTrace& trace, const std::vector<Span>& spans) {
        for (const Span& s : spans)
            EXPECT_TRUE(trace.add_span(s.left, s.right, s.row));
        open();
        PDF_begin_page(pdf, 612, 792);
        trace.write_regions(pdf);
        PDF_end_page(pdf);
        EXPECT_EQ(PDF_get_page_contents_count(pdf), 1);
        const long contents = PDF_get_page_contents(pdf)[0];
        close();
        expect_qpdf_accepts();
        return stream(contents);
    }
    std::string traced(const std::vector<Span>& spans) {
        ScanTrace trace(0x0000FF);
        return traced(trace, spans);
    }
};

struct TraceCase {
    const char* what;
    std::vector<Span> spans;
    const char* path;
};

TEST_F(ScanTraceOutput, SpansBecomeClosedPolygons) {
    const std::vector<TraceCase> cases = {
        {"three rows of one span: down the right edge, back up the left",
         {{10, 20, 5}, {10, 20, 6}, {10, 20, 7}},
         "20 5 m\n20 7 l\n10 7 l\n10 5 l\nh\n"},
        {"widening by a pixel a row on the right is one straight edge",
         {{10, 20, 0}, {10, 21, 1}, {10, 22, 2}, {10, 23, 3}, {10, 24, 4}, {10, 25, 5}},
         "20 0 m\n25 5 l\n10 5 l\n10 0 l\nh\n"},
        {"a single span is the closed line from its right end to its left end",
         {{10, 20, 5}},
         "20 5 m\n10 5 l\nh\n"},
        {"rows 5 and 7 do not join: two single spans, the newer first",
         {{10, 20, 5}, {12, 18, 7}},
         "18 7 m\n12 7 l\nh\n20 5 m\n10 5 l\nh\n"},
        {"a span given right to left is the same span",
         {{20, 10, 5}, {20, 10, 6}},
         "20 5 m\n20 6 l\n10 6 l\n10 5 l\nh\n"},
        {"rows fed upward trace upward",
         {{10, 20, 7}, {10, 20, 6}, {10, 20, 5}},
         "20 7 m\n20 5 l\n10 5 l\n10 7 l\nh\n"},
        {"a disjoint second region in the same rows is written first",
         {{0, 5, 0}, {10, 15, 0}, {0, 5, 1}, {10, 15, 1}, {0, 5, 2}, {10, 15, 2}},
         "15 0 m\n15 2 l\n10 2 l\n10 0 l\nh\n5 0 m\n5 2 l\n0 2 l\n0 0 l\nh\n"},
        {"a left edge with a step runs backward segment by segment",
         {{10, 20, 0},
          {10, 20, 1},
          {10, 20, 2},
          {10, 20, 3},
          {5, 20, 4},
          {5, 20, 5},
          {5, 20, 6},
          {5, 20, 7}},
         "20 0 m\n20 7 l\n5 7 l\n5 4 l\n10 3 l\n10 0 l\nh\n"},
        {"turning back: a span one row up does not join a downward region",
         {{10, 20, 5}, {10, 20, 6}, {10, 20, 7}, {12, 18, 6}, {12, 18, 5}},
         "18 6 m\n18 5 l\n12 5 l\n12 6 l\nh\n20 5 m\n20 7 l\n10 7 l\n10 5 l\nh\n"},
        {"where two regions reach one span, the newer one takes it",
         {{0, 5, 0}, {10, 15, 0}, {0, 15, 1}, {0, 5, 2}},
         "15 0 m\n15 1 l\n5 2 l\n0 2 l\n0 1 l\n10 0 l\nh\n5 0 m\n0 0 l\nh\n"},
        {"rows out of order join where they continue a region",
         {{0, 9, 5}, {0, 9, 6}, {0, 9, 9}, {0, 9, 7}, {0, 9, 8}, {0, 9, 2}},
         "9 2 m\n0 2 l\nh\n9 9 m\n9 8 l\n0 8 l\n0 9 l\nh\n9 5 m\n9 7 l\n0 7 l\n0 5 l\nh\n"},
        {"no spans, no path", {}, ""},
    };
    for (const TraceCase& c : cases) {
        EXPECT_EQ(traced(c.spans), c.path) << c.what;
        TearDown();
        SetUp();
    }
}

TEST_F(ScanTraceOutput, KeepsTheRunColourForThePainter) {
    ScanTrace trace(0x00336699);
    EXPECT_EQ(trace.colour(), 0x00336699u);
}

TEST_F(ScanTraceOutput, HugeSpansAndExtremeRowsAreWrittenAsGiven) {
    const std::int32_t MIN = INT32_MIN, MAX = INT32_MAX;
    // Rows at both ends of the range: a region continued past the last row, and one whose
    // neighbouring rows do not exist, must not wrap around to the other end.
    const std::string path = traced({{MIN, MAX, MAX}, {MIN, MAX, MAX - 1}, {0, 1, MIN}});
    EXPECT_EQ(path,
              "1 -2147483648 m\n0 -2147483648 l\nh\n"
              "2147483648 2147483648 m\n2147483648 2147483648 l\n"
              "-2147483648 2147483648 l\n-2147483648 2147483648 l\nh\n");
}

TEST_F(ScanTraceOutput, ArbitrarySpansGiveOneClosedSubpathPerRegion) {
    // Spans as damaged spool data may carry them: any order, inverted, overlapping, some at the
    // ends of the range. Each becomes part of exactly one region, and each region one subpath.
    std::mt19937 random(77);
    const std::int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
    auto value = [&](int range) {
        if (random() % 16 == 0) return extremes[random() % 7];
        return static_cast<std::int32_t>(random() % range) - range / 2;
    };
    ScanTrace trace(0);
    EXPECT_TRUE(trace.empty());
    std::vector<Span> spans;
    for (int i = 0; i < 20000; ++i)
        spans.push_back({value(400), value(400), value(60)});
    const std::string path = traced(trace, spans);
    EXPECT_FALSE(trace.empty());
    std::size_t moves = 0, closes = 0;
    for (std::size_t at = path.find(" m\n"); at != std::string::npos;
         at = path.find(" m\n", at + 1))
        ++moves;
    for (std::size_t at = path.find("h\n"); at != std::string::npos; at = path.find("h\n", at + 1))
        ++closes;
    EXPECT_EQ(moves, trace.regions().size());
    EXPECT_EQ(closes, trace.regions().size());
}

TEST_F(ScanTraceOutput, ThousandsOfRegionsSideBySide) {
    // A comb of 3000 teeth, 40 rows deep: every tooth is one region of four corners.
    ScanTrace trace(0);
    std::vector<Span> spans;
    constexpr int TEETH = 3000, ROWS = 40;
    for (int row = 0; row < ROWS; ++row) {
        for (int tooth = 0; tooth < TEETH; ++tooth)
            spans.push_back({tooth * 3, tooth * 3 + 1, row});
    }
    const std::string path = traced(trace, spans);
    ASSERT_EQ(trace.regions().size(), static_cast<std::size_t>(TEETH));
    // Newest first: the last tooth leads.
    EXPECT_EQ(path.substr(0, path.find("h\n") + 2),
              "8998 0 m\n8998 39 l\n8997 39 l\n8997 0 l\nh\n");
    std::size_t closes = 0;
    for (std::size_t at = path.find("h\n"); at != std::string::npos; at = path.find("h\n", at + 1))
        ++closes;
    EXPECT_EQ(closes, static_cast<std::size_t>(TEETH));
}

TEST_F(ScanTraceOutput, LargeDiscIsFewVertices) {
    // 10 001 rows of a disc of radius 5000: one region whose polygon follows the circle within
    // half a pixel, with a vertex count set by the curvature, not by the rows.
    ScanTrace trace(0);
    std::vector<Span> spans;
    constexpr int RADIUS = 5000;
    for (int y = -RADIUS; y <= RADIUS; ++y) {
        const int half =
            static_cast<int>(std::floor(std::sqrt(double(RADIUS) * RADIUS - double(y) * y)));
        spans.push_back({RADIUS - half, RADIUS + half, y + RADIUS});
    }
    const std::string path = traced(trace, spans);
    ASSERT_EQ(trace.regions().size(), 1u);
    const std::size_t vertices = trace.regions()[0].boundaries->right.segments().size() +
                                 trace.regions()[0].boundaries->left.segments().size();
    // The rounding to whole pixels already uses up part of the tolerance, so a segment spans
    // some 30 rows of this circle's edge on average.
    EXPECT_GT(vertices, 200u);
    EXPECT_LT(vertices, 2000u);
}

}  // namespace
}  // namespace printconv
