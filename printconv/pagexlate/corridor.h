#pragma once
// The slope corridor of a straight run: the slopes of the lines through the run's start point
// that pass within half a device pixel of every point fed since. A line "passes close" to a point
// when it is within 0.5 pixel of it vertically (for slopes between -1 and 1) or horizontally (for
// steeper slopes), so the tolerance follows the axis along which a traced edge is sampled.
//
// All arithmetic is in float on purpose: which points start a new segment depends on exactly
// these roundings, and the traced polygons must not change with the compiler's choice of
// precision.

#include <array>
#include <cstdint>

namespace printconv {

// A point of a traced boundary, in device pixels.
struct EdgePoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const EdgePoint&, const EdgePoint&) = default;
};

// The slope of a vertical line (dy / dx with dx = 0), the largest float.
constexpr float VERTICAL_SLOPE = 3.4028235e38f;

enum class BoundKind : std::uint8_t { OPEN = 0, CLOSED = 1, UNBOUNDED = 2 };

struct SlopeInterval {
    float lo = 0;
    float hi = 0;
    BoundKind loKind = BoundKind::OPEN;
    BoundKind hiKind = BoundKind::OPEN;
    bool valid = false;
};

// Three slope ranges: index 0 for slopes <= -1, 1 for slopes between -1 and 1, 2 for slopes >= 1.
struct Corridor {
    std::array<SlopeInterval, 3> intervals;

    bool empty() const;
    // Whether `slope` (VERTICAL_SLOPE for a vertical line) lies in the interval of its range.
    bool contains(float slope) const;
};

// The exact slope of the line from `from` to `to` (VERTICAL_SLOPE when the x values are equal).
float slope_between(EdgePoint from, EdgePoint to);

// The slopes of the lines through `from` that pass within half a pixel of `to`.
Corridor corridor_of(EdgePoint from, EdgePoint to);

// `next` narrowed to the slopes also in `current`, interval by interval. Touching bounds do not
// make an interval empty; where both bounds are equal, `next`'s kind is kept.
Corridor intersect_corridors(const Corridor& current, const Corridor& next);

}  // namespace printconv
