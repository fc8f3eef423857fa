#include "printconv/pagexlate/edge_tracker.h"

#include <algorithm>

namespace printconv {
namespace {

// Points before S are dropped once there are this many of them and they are at least half the
// list, so a long boundary keeps only its current run and the cost stays amortised constant.
constexpr std::size_t FORGET_THRESHOLD = 4096;

}  // namespace

void EdgeTracker::reserve_point() {
    forget_passed_points();
    if (points_.size() == points_.capacity())
        points_.reserve(std::max<std::size_t>(4, points_.size() * 2));
}

void EdgeTracker::add_point(EdgePoint point) {
    reserve_point();
    points_.push_back(point);
    feed_from(points_.size() - 1);
}

void EdgeTracker::finish() {
    while (end_ != NONE) {
        emit_run();
        feed_from(start_ + 1);
    }
}

bool EdgeTracker::feed(std::size_t index) {
    const EdgePoint next = points_[index];
    if (start_ == NONE) {
        start_ = index;
        return false;
    }
    const EdgePoint start = points_[start_];
    const Corridor seen = corridor_of(start, next);
    if (end_ == NONE) {
        corridor_ = seen;
        end_ = index;
        return false;
    }
    const Corridor narrowed = intersect_corridors(corridor_, seen);
    if (narrowed.empty()) {
        emit_run();
        return true;
    }
    corridor_ = narrowed;
    // A point whose own line from S misses an earlier point leaves E where it is; a later point
    // may still extend the run past it.
    if (narrowed.contains(slope_between(start, next))) end_ = index;
    return false;
}

void EdgeTracker::feed_from(std::size_t index) {
    while (index < points_.size()) {
        index = feed(index) ? start_ + 1 : index + 1;
    }
}

void EdgeTracker::emit_run() {
    // The segment is stored before the run moves on, so a failed allocation leaves the run as
    // it was.
    segments_.push_back({points_[start_], points_[end_]});
    start_ = end_;
    end_ = NONE;
}

void EdgeTracker::forget_passed_points() {
    if (start_ == NONE || start_ < FORGET_THRESHOLD || start_ < points_.size() / 2) return;
    points_.erase(points_.begin(), points_.begin() + static_cast<std::ptrdiff_t>(start_));
    if (end_ != NONE) end_ -= start_;
    start_ = 0;
}

}  // namespace printconv
