// Fills and strokes as the records carry them: one outline per polygon record, holes joined to
// the outline around them, dashes cut into solid pieces.

#include "pdf2spool/path_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>

namespace {

using pdf2spool::DevicePoint;
using pdf2spool::Subpath;
using printconv::spool::Point;

Subpath square(double x, double y, double size) {
    Subpath s;
    s.start = {x, y};
    s.segments = {{false, {}, {}, {x + size, y}},
                  {false, {}, {}, {x + size, y + size}},
                  {false, {}, {}, {x, y + size}}};
    s.closed = true;
    return s;
}

// Even-odd / winding inside test on the polygon as the records carry it.
bool covers(const std::vector<Point>& polygon, double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Point a = polygon[i], b = polygon[j];
        if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) * (b.x - a.x) / double(b.y - a.y))
            in = !in;
    }
    return in;
}

TEST(FillPolygons, SeparateOutlinesBecomeSeparatePolygons) {
    // Two squares side by side: an edge joining them would paint a hairline between them.
    const auto polygons = pdf2spool::fill_polygons({square(0, 0, 10), square(20, 0, 10)});
    ASSERT_EQ(polygons.size(), 2u);
    EXPECT_TRUE(covers(polygons[0], 5, 5));
    EXPECT_TRUE(covers(polygons[1], 25, 5));
}

TEST(FillPolygons, HoleJoinsTheOutlineAroundIt) {
    // A frame: its hole stays empty, the frame filled; a square inside the hole is an island
    // of its own.
    const auto polygons =
        pdf2spool::fill_polygons({square(0, 0, 100), square(20, 20, 60), square(40, 40, 20)});
    ASSERT_EQ(polygons.size(), 2u);
    EXPECT_TRUE(covers(polygons[0], 10, 50));
    EXPECT_FALSE(covers(polygons[0], 30, 50));
    EXPECT_FALSE(covers(polygons[0], 50, 50));
    EXPECT_TRUE(covers(polygons[1], 50, 50));
    // The bridge runs between the nearest corners (0,0)-(20,20): through the frame's ink.
    EXPECT_EQ(polygons[0].size(), 4u + 5u + 1u);
}

TEST(StrokePieces, DashesAreCutIntoSolidPieces) {
    Subpath line;
    line.start = {0, 0};
    line.segments = {{false, {}, {}, {100, 0}}};
    const auto pieces = pdf2spool::stroke_pieces({line}, {20, 10}, 5);
    // Phase 5: on 0..15, off 15..25, on 25..45, off, on 55..75, off, on 85..100.
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].points.front(), (Point{0, 0}));
    EXPECT_EQ(pieces[0].points.back(), (Point{15, 0}));
    EXPECT_EQ(pieces[1].points.front(), (Point{25, 0}));
    EXPECT_EQ(pieces[1].points.back(), (Point{45, 0}));
    EXPECT_EQ(pieces[3].points.back(), (Point{100, 0}));
}

TEST(StrokePieces, CurvesStayCurvesAndClosedPathsReturn) {
    Subpath s;
    s.start = {0, 0};
    s.segments = {{true, {10, 20}, {30, 20}, {40, 0}}, {false, {}, {}, {40, -10}}};
    s.closed = true;
    const auto pieces = pdf2spool::stroke_pieces({s}, {}, 0);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_TRUE(pieces[0].curves);
    // Start, then three points for the curve, the line and the closing line.
    EXPECT_EQ(pieces[0].points.size(), 1u + 3u * 3u);
    EXPECT_EQ(pieces[0].points.back(), (Point{0, 0}));
}

}  // namespace

namespace {

// Whether a point lies inside under the even-odd rule of all polygons together.
bool even_odd_inside(const std::vector<std::vector<pdf2spool::Point>>& polygons, double x,
                     double y) {
    bool in = false;
    for (const auto& p : polygons)
        for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
            if ((p[i].y > y) != (p[j].y > y) &&
                x < double(p[j].x - p[i].x) * (y - p[i].y) / double(p[j].y - p[i].y) + p[i].x)
                in = !in;
    return in;
}

}  // namespace

TEST(JoinCrossingOutlines, OverlapsStayEmptyAsTheEvenOddRuleLeavesThem) {
    using pdf2spool::Point;
    // Two triangles of a six-pointed star, and a square apart from them.
    const std::vector<std::vector<Point>> star = {
        {{100, 0}, {200, 170}, {0, 170}},
        {{100, 230}, {0, 60}, {200, 60}},
        {{400, 0}, {500, 0}, {500, 100}, {400, 100}},
    };
    const auto joined = pdf2spool::join_crossing_outlines(star);
    // The crossing triangles are one polygon now, the square stays apart.
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[1], star[2]);
    // Each polygon drawn alone by the rule gives what the whole star gives: the middle empty,
    // the points filled.
    for (const auto& [x, y, expected] :
         {std::tuple{100.0, 115.0, false}, std::tuple{100.0, 20.0, true},
          std::tuple{100.0, 210.0, true}, std::tuple{20.0, 150.0, true},
          std::tuple{450.0, 50.0, true}, std::tuple{300.0, 50.0, false}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(even_odd_inside(star, x, y), expected);
        bool alone = false;
        for (const auto& polygon : joined)
            alone = alone || even_odd_inside({polygon}, x, y);
        EXPECT_EQ(alone, expected);
    }
}
