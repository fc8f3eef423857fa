/*
 * Works out which slopes a line through a start point may have to pass near a later point, and
 * narrows that set as more points come in. corridor_of builds the set for one pair of points as up
 * to three intervals, intersect_corridors combines two sets range by range, and contains tests one
 * exact slope against the outcome. A bound's number counts only when its kind is not UNBOUNDED,
 * and an interval's bounds only when valid is set.
 */
#include "printconv/pagexlate/corridor.h"

#include <algorithm>

namespace printconv {
namespace {

// Differences are taken in 64 bits first: spool coordinates are outside data and the difference
// of two int32 values need not fit in 32 bits.
float difference(std::int32_t to, std::int32_t from) {
    return static_cast<float>(static_cast<std::int64_t>(to) - static_cast<std::int64_t>(from));
}

// The limits belong to the steep ranges: -1 gives 0 and 1 gives 2, matching the CLOSED bounds
// corridor_of puts there. VERTICAL_SLOPE gives 2.
std::size_t range_of(float slope) {
    if (slope <= -1.0f) return 0;
    if (slope < 1.0f) return 1;
    return 2;
}

bool bounded(BoundKind kind) {
    return kind != BoundKind::UNBOUNDED;
}

}  // namespace

bool Corridor::empty() const {
    return std::none_of(intervals.begin(), intervals.end(),
                        [](const SlopeInterval& interval) { return interval.valid; });
}

bool Corridor::contains(float slope) const {
    const SlopeInterval& interval = intervals[range_of(slope)];
    if (!interval.valid) return false;
    if (bounded(interval.hiKind) && slope != VERTICAL_SLOPE) {
        if (slope > interval.hi) return false;
        if (slope == interval.hi && interval.hiKind == BoundKind::OPEN) return false;
    }
    return slope > interval.lo || (slope == interval.lo && interval.loKind == BoundKind::CLOSED) ||
           interval.loKind == BoundKind::UNBOUNDED || slope == VERTICAL_SLOPE;
}

float slope_between(EdgePoint from, EdgePoint to) {
    if (to.x == from.x) return VERTICAL_SLOPE;
    return difference(to.y, from.y) / difference(to.x, from.x);
}

Corridor corridor_of(EdgePoint from, EdgePoint to) {
    Corridor corridor;
    const float dx = difference(to.x, from.x);
    const float dy = difference(to.y, from.y);

    // Lines within half a pixel vertically of `to`.
    if (to.x != from.x) {
        const float d1 = (dy + 0.5f) / dx;
        const float d2 = (dy - 0.5f) / dx;
        // A negative dx reverses the order of the quotients, hence the sorting. For dx = 4 and dy
        // = 1 they are 0.375 and 0.125, so the slopes run from 0.125 up to but not including
        // 0.375.
        const float hi = std::max(d1, d2);
        const float lo = std::min(d1, d2);
        if (hi > -1.0f && lo < 1.0f) {
            SlopeInterval& shallow = corridor.intervals[1];
            shallow.lo = std::max(lo, -1.0f);
            shallow.loKind = shallow.lo == -1.0f ? BoundKind::OPEN : BoundKind::CLOSED;
            shallow.hi = std::min(hi, 1.0f);
            shallow.hiKind = BoundKind::OPEN;
            shallow.valid = true;
        }
    }

    // Lines within half a pixel horizontally of `to`.
    const float a1 = dy / (dx + 0.5f);
    // dx is a whole number, so neither divisor can be zero. Equal points make both quotients zero,
    // and no interval becomes valid.
    const float a2 = dy / (dx - 0.5f);
    const float mx = std::max(a1, a2);
    const float mn = std::min(a1, a2);
    // With dx = 0 and dy = 1 the quotients are 2 and -2, which admits slopes up to -2 and from 2
    // on.
    if (mn < 0.0f && 0.0f < mx) {
        // Only when `to` is straight above or below: the vertical line and every steep line
        // through the half-pixel on either side qualify.
        SlopeInterval& down = corridor.intervals[0];
        down.loKind = BoundKind::UNBOUNDED;
        down.hi = mn;
        down.hiKind = BoundKind::CLOSED;
        down.valid = true;
        SlopeInterval& up = corridor.intervals[2];
        up.lo = mx;
        up.loKind = BoundKind::CLOSED;
        up.hiKind = BoundKind::UNBOUNDED;
        up.valid = true;
    } else if (mn <= -1.0f) {
        SlopeInterval& down = corridor.intervals[0];
        down.lo = mn;
        down.loKind = BoundKind::CLOSED;
        if (mx > -1.0f) {
            down.hi = -1.0f;
            down.hiKind = BoundKind::CLOSED;
        } else {
            down.hi = mx;
            down.hiKind = mx == -1.0f ? BoundKind::CLOSED : BoundKind::OPEN;
        }
        down.valid = true;
    } else if (mx >= 1.0f) {
        SlopeInterval& up = corridor.intervals[2];
        // For dx = 2 and dy = 2 the quotients are 0.8 and 1.333, so this interval runs from 1 to
        // 1.333 and joins the shallow one, 0.75 to 1, without a gap.
        up.lo = std::max(mn, 1.0f);
        up.loKind = up.lo == 1.0f ? BoundKind::CLOSED : BoundKind::OPEN;
        up.hi = mx;
        up.hiKind = BoundKind::CLOSED;
        up.valid = true;
    }
    return corridor;
}

Corridor intersect_corridors(const Corridor& current, const Corridor& next) {
    Corridor result = next;
    for (std::size_t i = 0; i < result.intervals.size(); ++i) {
        const SlopeInterval& a = current.intervals[i];
        SlopeInterval& k = result.intervals[i];
        // A range missing from either side stays missing, so a run cannot regain a range it has
        // lost.
        if (!a.valid || !k.valid) {
            k.valid = false;
            continue;
        }
        if ((bounded(a.hiKind) && bounded(k.loKind) && a.hi < k.lo) ||
            (bounded(a.loKind) && bounded(k.hiKind) && a.lo > k.hi)) {
            k.valid = false;
            continue;
        }
        // A bound is taken over only where it is tighter: 0.125 to 0.375 against a next of 0.3125
        // to 0.4375 leaves 0.3125 to 0.375.
        if (bounded(a.loKind) && (!bounded(k.loKind) || a.lo > k.lo)) {
            k.lo = a.lo;
            k.loKind = a.loKind;
        }
        if (bounded(a.hiKind) && (!bounded(k.hiKind) || a.hi < k.hi)) {
            k.hi = a.hi;
            k.hiKind = a.hiKind;
        }
    }
    return result;
}

}  // namespace printconv
