// Straightening one boundary: the segments a point sequence becomes, and, for boundaries of every
// shape, that the segments chain from the first point to the last and pass within half a pixel
// of every point they stand for.

#include "printconv/pagexlate/edge_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace printconv {
namespace {

std::string describe(const std::vector<EdgeSegment>& segments) {
    std::string text;
    for (const EdgeSegment& s : segments) {
        text += "(" + std::to_string(s.start.x) + "," + std::to_string(s.start.y) + ")-(" +
                std::to_string(s.end.x) + "," + std::to_string(s.end.y) + ") ";
    }
    return text;
}

std::vector<EdgeSegment> straighten(const std::vector<EdgePoint>& points) {
    EdgeTracker tracker;
    for (const EdgePoint& p : points)
        tracker.add_point(p);
    tracker.finish();
    return tracker.segments();
}

// One point per row, x given per row from `firstRow` on.
std::vector<EdgePoint> column(std::int32_t firstRow, const std::vector<std::int32_t>& xs) {
    std::vector<EdgePoint> points;
    for (std::size_t i = 0; i < xs.size(); ++i)
        points.push_back({xs[i], firstRow + static_cast<std::int32_t>(i)});
    return points;
}

struct StraightenCase {
    const char* what;
    std::vector<EdgePoint> points;
    const char* segments;
};

TEST(EdgeTracker, StraightensBoundaries) {
    const std::vector<StraightenCase> cases = {
        {"one point has no segment", {{10, 5}}, ""},
        {"two points make one segment", {{10, 5}, {13, 6}}, "(10,5)-(13,6) "},
        {"a vertical edge is one segment", column(5, {20, 20, 20}), "(20,5)-(20,7) "},
        {"widening by one pixel per row is one segment", column(0, {20, 21, 22, 23, 24, 25, 26}),
         "(20,0)-(26,6) "},
        {"a staircase one pixel per two rows is one segment", column(0, {0, 0, 1, 1, 2, 2, 3, 3}),
         "(0,0)-(3,7) "},
        {"a one-pixel wobble stays within half a pixel only for a while",
         column(0, {0, 1, 0, 1, 0, 1}),
         "(0,0)-(1,1) (1,1)-(0,2) (0,2)-(1,3) (1,3)-(0,4) (0,4)-(1,5) "},
        {"an upward edge traces the same way", {{20, 7}, {20, 6}, {20, 5}}, "(20,7)-(20,5) "},
        // (5,5) lies on a line through (10,3) within half a pixel of (5,4) but not on the exact
        // line from (10,3); the end stays at (5,4), and the run breaks at (5,6), after which the
        // points from (5,5) on start the next run.
        {"a step inward: the shallow jump is a segment of its own",
         column(0, {10, 10, 10, 10, 5, 5, 5, 5}), "(10,0)-(10,3) (10,3)-(5,4) (5,4)-(5,7) "},
        {"a corner", column(0, {10, 9, 8, 7, 8, 9, 10}), "(10,0)-(7,3) (7,3)-(10,6) "},
    };
    for (const StraightenCase& c : cases)
        EXPECT_EQ(describe(straighten(c.points)), c.segments) << c.what;
}

// How far `p` is from the line through the segment, measured along the axis the tolerance uses:
// vertically for slopes between -1 and 1, horizontally for steeper ones.
double distance_from(const EdgeSegment& s, EdgePoint p) {
    const double dx = static_cast<double>(s.end.x) - s.start.x;
    const double dy = static_cast<double>(s.end.y) - s.start.y;
    if (dx != 0 && std::fabs(dy / dx) < 1) {
        return std::fabs(p.y - (s.start.y + dy / dx * (p.x - s.start.x)));
    }
    return std::fabs(p.x - (s.start.x + dx / dy * (p.y - s.start.y)));
}

void expect_faithful(const std::vector<EdgePoint>& points, const std::string& what) {
    const std::vector<EdgeSegment> segments = straighten(points);
    ASSERT_FALSE(segments.empty()) << what;
    EXPECT_EQ(segments.front().start, points.front()) << what;
    EXPECT_EQ(segments.back().end, points.back()) << what;
    std::size_t at = 0;  // index of the current segment's start in points
    for (const EdgeSegment& segment : segments) {
        ASSERT_EQ(points[at], segment.start) << what << ": segments do not chain";
        std::size_t end = at + 1;
        while (end < points.size() && !(points[end] == segment.end))
            ++end;
        ASSERT_LT(end, points.size()) << what << ": segment end is not a later point";
        for (std::size_t i = at; i <= end; ++i) {
            ASSERT_LE(distance_from(segment, points[i]), 0.5 + 1e-4)
                << what << ": point " << i << " (" << points[i].x << "," << points[i].y
                << ") is off " << describe({segment});
        }
        at = end;
    }
}

TEST(EdgeTracker, SegmentsChainAndStayWithinHalfAPixel) {
    std::mt19937 random(20240611);
    for (int trial = 0; trial < 200; ++trial) {
        // Straight stretches of random slope joined by jumps: the shapes a traced area has.
        std::vector<EdgePoint> points;
        double x = 0;
        const int rows = trial < 195 ? 200 : 20000;  // a few long ones drop their passed points
        int row = 0;
        while (row < rows) {
            const double slope = std::uniform_real_distribution<double>(-4, 4)(random);
            const int length = std::uniform_int_distribution<int>(1, 60)(random);
            x += std::uniform_int_distribution<int>(-3, 3)(random);
            for (int i = 0; i < length && row < rows; ++i, ++row) {
                x += slope;
                points.push_back({static_cast<std::int32_t>(std::lround(x)), row});
            }
        }
        expect_faithful(points, "trial " + std::to_string(trial));
        if (HasFatalFailure()) return;
    }
}

TEST(EdgeTracker, LongDigitalLineIsFewSegments) {
    // 100 000 rows of a line three pixels across per seven rows, rounded to pixels.
    std::vector<EdgePoint> points;
    for (std::int32_t row = 0; row < 100000; ++row)
        points.push_back({(row * 3 + 3) / 7, row});
    const std::vector<EdgeSegment> segments = straighten(points);
    EXPECT_LE(segments.size(), 4u) << describe(segments);
    expect_faithful(points, "digital line");
}

}  // namespace
}  // namespace printconv
