// The slope corridor: which lines through a start point pass within half a pixel of a point, the
// kinds of the bounds, where a slope falls, and how two corridors narrow each other.

#include "printconv/pagexlate/corridor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace printconv {
namespace {

constexpr BoundKind OPEN = BoundKind::OPEN;
constexpr BoundKind CLOSED = BoundKind::CLOSED;
constexpr BoundKind UNBOUNDED = BoundKind::UNBOUNDED;
const SlopeInterval NONE{};

SlopeInterval interval(float lo, BoundKind loKind, float hi, BoundKind hiKind) {
    return {lo, hi, loKind, hiKind, true};
}

// Bounds are compared only where they are bounded.
std::string describe(const SlopeInterval& i) {
    if (!i.valid) return "none";
    std::string text;
    if (i.loKind == UNBOUNDED) {
        text = "(-inf";
    } else {
        text = (i.loKind == CLOSED ? "[" : "(") + std::to_string(i.lo);
    }
    text += ", ";
    if (i.hiKind == UNBOUNDED) {
        text += "inf)";
    } else {
        text += std::to_string(i.hi) + (i.hiKind == CLOSED ? "]" : ")");
    }
    return text;
}

std::string describe(const Corridor& c) {
    return describe(c.intervals[0]) + " | " + describe(c.intervals[1]) + " | " +
           describe(c.intervals[2]);
}

struct CorridorCase {
    const char* what;
    EdgePoint to;  // seen from (0, 0)
    SlopeInterval steepDown, shallow, steepUp;
};

TEST(Corridor, OfAPointSeenFromTheStart) {
    const std::vector<CorridorCase> cases = {
        {"straight below: vertical and all steep lines through the half pixels",
         {0, 1},
         interval(0, UNBOUNDED, -2, CLOSED),
         NONE,
         interval(2, CLOSED, 0, UNBOUNDED)},
        {"straight above",
         {0, -4},
         interval(0, UNBOUNDED, -8, CLOSED),
         NONE,
         interval(8, CLOSED, 0, UNBOUNDED)},
        {"diagonal: shallow part cut open at 1, steep part closed at 1",
         {1, 1},
         NONE,
         interval(0.5f, CLOSED, 1, OPEN),
         interval(1, CLOSED, 2, CLOSED)},
        {"beside: vertical tolerance only, upper bound open",
         {1, 0},
         NONE,
         interval(-0.5f, CLOSED, 0.5f, OPEN),
         NONE},
        {"steep rising: inner bound open unless it is 1",
         {1, 3},
         NONE,
         NONE,
         interval(2, OPEN, 6, CLOSED)},
        {"steep falling: upper bound open unless it is -1",
         {1, -3},
         interval(-6, CLOSED, -2, OPEN),
         NONE,
         NONE},
        {"back and down: shallow part open at -1, steep part closed at -1",
         {-1, 1},
         interval(-2, CLOSED, -1, CLOSED),
         interval(-1, OPEN, -0.5f, OPEN),
         NONE},
        {"far and flat", {2, -1}, NONE, interval(-0.75f, CLOSED, -0.25f, OPEN), NONE},
        {"the start itself: no line is singled out", {0, 0}, NONE, NONE, NONE},
    };
    for (const CorridorCase& c : cases) {
        Corridor expected;
        expected.intervals = {c.steepDown, c.shallow, c.steepUp};
        EXPECT_EQ(describe(corridor_of({0, 0}, c.to)), describe(expected)) << c.what;
    }
}

TEST(Corridor, IsTheSameSeenFromAnywhere) {
    // Only differences count; they are taken in 64 bits, so extreme coordinates neither wrap
    // nor crash.
    EXPECT_EQ(describe(corridor_of({1000, -7}, {1001, -6})), describe(corridor_of({0, 0}, {1, 1})));
    const Corridor wide = corridor_of({INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX});
    EXPECT_FALSE(wide.empty());
    EXPECT_TRUE(wide.contains(slope_between({INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX})));
}

TEST(Corridor, SlopeFallsIntoTheIntervalOfItsRange) {
    Corridor c;
    c.intervals = {interval(-3, CLOSED, -1, CLOSED), interval(-0.5f, OPEN, 0.5f, OPEN),
                   interval(1, CLOSED, 0, UNBOUNDED)};
    struct Probe {
        float slope;
        bool inside;
    };
    const std::vector<Probe> probes = {
        {-3, true},    {-3.5f, false}, {-1, true},    {-0.5f, false},         {0, true},
        {0.5f, false}, {1, true},      {1e30f, true}, {VERTICAL_SLOPE, true},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(c.contains(p.slope), p.inside) << p.slope;

    // An invalid interval holds nothing; the vertical slope passes any lower bound but still
    // needs its interval.
    c.intervals[2] = NONE;
    EXPECT_FALSE(c.contains(VERTICAL_SLOPE));
    EXPECT_FALSE(c.contains(2));
    c.intervals[2] = interval(5, OPEN, 7, OPEN);
    EXPECT_TRUE(c.contains(VERTICAL_SLOPE)) << "no upper test for a vertical line";
    EXPECT_FALSE(c.contains(7));
}

struct IntersectCase {
    const char* what;
    SlopeInterval current, next, result;
};

TEST(Corridor, IntersectionNarrowsIntervalByInterval) {
    const std::vector<IntersectCase> cases = {
        {"overlap: inner bounds win", interval(0, CLOSED, 0.6f, OPEN),
         interval(0.2f, CLOSED, 0.8f, OPEN), interval(0.2f, CLOSED, 0.6f, OPEN)},
        {"touching open bounds are not empty", interval(-0.3f, CLOSED, -0.1f, OPEN),
         interval(-0.5f, CLOSED, -0.3f, OPEN), interval(-0.3f, CLOSED, -0.3f, OPEN)},
        {"equal bounds keep the new kinds", interval(0.2f, OPEN, 0.6f, CLOSED),
         interval(0.2f, CLOSED, 0.6f, OPEN), interval(0.2f, CLOSED, 0.6f, OPEN)},
        {"apart", interval(0, CLOSED, 0.1f, OPEN), interval(0.2f, CLOSED, 0.3f, OPEN), NONE},
        {"bounded beats unbounded", interval(0, UNBOUNDED, -4, CLOSED),
         interval(-6, CLOSED, 0, UNBOUNDED), interval(-6, CLOSED, -4, CLOSED)},
        {"unbounded on both sides stays unbounded", interval(0, UNBOUNDED, -2, CLOSED),
         interval(0, UNBOUNDED, -4, CLOSED), interval(0, UNBOUNDED, -4, CLOSED)},
        {"an unbounded upper end stays unbounded", interval(9, CLOSED, 0, UNBOUNDED),
         interval(3, OPEN, 0, UNBOUNDED), interval(9, CLOSED, 0, UNBOUNDED)},
        {"bounded ends apart separate", interval(9, CLOSED, 0, UNBOUNDED),
         interval(0, UNBOUNDED, 1, CLOSED), NONE},
        {"invalid on one side", NONE, interval(0, CLOSED, 1, OPEN), NONE},
    };
    for (const IntersectCase& c : cases) {
        Corridor current, next;
        current.intervals[1] = c.current;
        next.intervals[1] = c.next;
        const Corridor result = intersect_corridors(current, next);
        EXPECT_EQ(describe(result.intervals[1]), describe(c.result)) << c.what;
        EXPECT_EQ(result.empty(), !c.result.valid) << c.what;
    }
}

TEST(Corridor, VerticalRunStaysOpenUntilThePathBends) {
    // From (0,0): two points straight below narrow the steep parts but keep the vertical slope.
    Corridor run = corridor_of({0, 0}, {0, 1});
    run = intersect_corridors(run, corridor_of({0, 0}, {0, 2}));
    EXPECT_EQ(describe(run), describe(Corridor{{interval(0, UNBOUNDED, -4, CLOSED), NONE,
                                                interval(4, CLOSED, 0, UNBOUNDED)}}));
    EXPECT_TRUE(run.contains(VERTICAL_SLOPE));
    // One pixel to the side three rows down is still within half a pixel of a steep line...
    const Corridor side = intersect_corridors(run, corridor_of({0, 0}, {1, 3}));
    EXPECT_FALSE(side.empty());
    // ...but not of the exact line through it, which misses (0, 2) by more than half a pixel.
    EXPECT_FALSE(side.contains(slope_between({0, 0}, {1, 3})));
    // A point far to the side leaves no line at all.
    EXPECT_TRUE(intersect_corridors(run, corridor_of({0, 0}, {5, 3})).empty());
}

}  // namespace
}  // namespace printconv
