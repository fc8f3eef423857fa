// The curve points of circles and arcs, against the worked numbers.

#include <gtest/gtest.h>

#include "printconv/pagexlate/page_setup.h"
#include "printconv/pagexlate/shape_geometry.h"

namespace {

using printconv::CurvePoint;
using printconv::spool::Point;

void expect_points(const std::vector<CurvePoint>& actual, const std::vector<CurvePoint>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(actual[i].x, expected[i].x, 0.005);
        EXPECT_NEAR(actual[i].y, expected[i].y, 0.005);
    }
}

TEST(ShapeGeometry, CircleStartsAtZeroDegreesAndTurnsDownward) {
    const auto points = printconv::ellipse_curve_points({0, 0}, {100, 100});
    expect_points({points.begin(), points.begin() + 4},
                  {{100, 50}, {100, 63.26}, {94.73, 75.98}, {85.36, 85.36}});
    // The eighth curve ends where the first began.
    EXPECT_DOUBLE_EQ(points[24].x, 100);
    EXPECT_DOUBLE_EQ(points[24].y, 50);
    // Corners in either order give the same figure.
    const auto swapped = printconv::ellipse_curve_points({100, 100}, {0, 0});
    EXPECT_DOUBLE_EQ(swapped[5].x, points[5].x);
    EXPECT_DOUBLE_EQ(swapped[5].y, points[5].y);
}

TEST(ShapeGeometry, QuarterArcTakesTwoSegments) {
    // With pi taken a little short, a quarter turn is just over one segment's worth.
    const auto points = printconv::arc_curve_points({0, 0}, {200, 200}, {200, 100}, {100, 0});
    expect_points(points, {{200, 100},
                           {200, 73.48},
                           {189.46, 48.04},
                           {170.71, 29.29},
                           {151.96, 10.54},
                           {126.52, 0},
                           {100, 0}});
}

TEST(ShapeGeometry, ReverseArcSweepsThreeQuartersInThreeSegments) {
    const auto points = printconv::arc_curve_points({0, 0}, {200, 200}, {100, 0}, {200, 100});
    ASSERT_EQ(points.size(), 10u);
    expect_points({points.begin(), points.begin() + 4},
                  {{100, 0}, {44.77, 0}, {0, 44.77}, {0, 100}});
    EXPECT_NEAR(points[9].x, 200, 1e-6);
    EXPECT_NEAR(points[9].y, 100, 1e-6);
}

TEST(ShapeGeometry, ArcWithStartAndEndOnOneRadialIsTheWholeEllipse) {
    // Start and end at one angle, at different distances, and at the same point: a full turn in
    // four quarters from the radial back to it, through the far side.
    for (const Point end : {Point{300, 100}, Point{200, 100}}) {
        SCOPED_TRACE(end.x);
        const auto points = printconv::arc_curve_points({0, 0}, {200, 200}, {200, 100}, end);
        ASSERT_EQ(points.size(), 13u);
        expect_points({points[0], points[3], points[6], points[9], points[12]},
                      {{200, 100}, {100, 0}, {0, 100}, {100, 200}, {200, 100}});
    }
    // A degenerate box does not divide by zero into a figure.
    EXPECT_TRUE(printconv::arc_curve_points({5, 5}, {5, 5}, {5, 5}, {5, 5}).empty());
}

TEST(PagePrologue, NumbersOfThePage) {
    struct Case {
        const char* name;
        printconv::PageGeometry page;
        printconv::PagePrologue expected;
    };
    const Case cases[] = {
        {"A4 at 600 dpi",
         {4960, 7016, {100, 100, 4860, 6916}, 600},
         {595.2f, 841.92f, 12, 829.92f, 12, 12, 571, -817, 0.12f}},
        // The translation keeps fractions; the overlay offset is truncated.
        {"300 dpi, left 25",
         {2480, 3508, {25, 0, 2480, 3508}, 300},
         {595.2f, 841.92f, 6, 841.92f, 6, 0, 589, -841, 0.24f}},
        {"600 dpi, left 101",
         {4960, 7016, {101, 0, 4960, 7016}, 600},
         {595.2f, 841.92f, 12.12f, 841.92f, 12, 0, 583, -841, 0.12f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = printconv::page_prologue(c.page);
        EXPECT_FLOAT_EQ(p.width, c.expected.width);
        EXPECT_FLOAT_EQ(p.height, c.expected.height);
        EXPECT_FLOAT_EQ(p.originX, c.expected.originX);
        EXPECT_FLOAT_EQ(p.originY, c.expected.originY);
        EXPECT_EQ(p.overlayLeft, c.expected.overlayLeft);
        EXPECT_EQ(p.overlayTop, c.expected.overlayTop);
        EXPECT_EQ(p.clipWidth, c.expected.clipWidth);
        EXPECT_EQ(p.clipHeight, c.expected.clipHeight);
        EXPECT_FLOAT_EQ(p.scale, c.expected.scale);
    }
}

}  // namespace
