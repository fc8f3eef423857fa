#pragma once
// Straightening of one traced boundary: the points arrive one per row, and the tracker cuts them
// into as few straight segments as the half-pixel tolerance of the slope corridor allows.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "printconv/pagexlate/corridor.h"

namespace printconv {

struct EdgeSegment {
    EdgePoint start;
    EdgePoint end;
};

// One boundary: its points in feed order, the current straight run (start S, end E and the
// corridor of slopes through S that pass close to every point since S), and the segments emitted
// so far, in feed order.
class EdgeTracker {
  public:
    // Appends the point to the boundary and extends the straight run by it. When the run can no
    // longer be straight, the segment S..E is emitted and the points after E are fed again from
    // E, so no point is lost between two runs.
    void add_point(EdgePoint point);
    // Emits what is left, run by run, until every point is covered by a segment. A boundary of a
    // single point has no segments.
    void finish();
    // Makes room for one more point, so that add_point does not allocate for it.
    void reserve_point();

    const std::vector<EdgeSegment>& segments() const { return segments_; }

  private:
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    // Feeds points_[index] to the run; true when the run broke at it (the point is not consumed).
    bool feed(std::size_t index);
    // Feeds every point from index on, starting over after E whenever a run breaks.
    void feed_from(std::size_t index);
    void emit_run();
    // Drops the points before S, which no run can reach again.
    void forget_passed_points();

    std::vector<EdgePoint> points_;
    std::vector<EdgeSegment> segments_;
    std::size_t start_ = NONE;  // S, an index into points_
    std::size_t end_ = NONE;    // E, an index into points_
    Corridor corridor_;
};

}  // namespace printconv
