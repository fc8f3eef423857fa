/*
 * Joins scan-line spans into regions and writes them as closed paths. Each new span is looked up
 * in a treap that files regions by the row where they can continue. A match extends that region's
 * two boundaries and refiles it one row further on; otherwise a new region starts. The treap's
 * nodes live in one vector and link by index, and erased nodes are reused. Room is reserved before
 * anything is changed, so running out of memory drops a span but leaves regions and index in
 * agreement.
 */
#include "printconv/pagexlate/scan_trace.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "pdfwriter/pdf.h"

namespace printconv {

// ---- ScanRegionIndex --------------------------------------------------------------------------

void ScanRegionIndex::reserve(std::size_t count) {
    // Free nodes count first because insert uses them before it grows the vector. With one free
    // node and a count of 2, only one new node is needed.
    if (freeNodes_.size() >= count) return;
    const std::size_t needed = nodes_.size() + (count - freeNodes_.size());
    // Nodes link to each other by 32-bit index with -1 for none, so the vector must not outgrow
    // that type.
    if (needed > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::bad_alloc();
    }
    // At least doubling keeps many small reservations from copying the whole vector each time.
    if (needed > nodes_.capacity()) nodes_.reserve(std::max(needed, nodes_.capacity() * 2));
    // Erasing puts nodes on the free list; that must not allocate either.
    freeNodes_.reserve(nodes_.capacity());
}

void ScanRegionIndex::insert(std::int64_t row, ScanSpan span, RegionId region) {
    // Does nothing when the caller has already reserved, as add_span does. The vector must not
    // grow later in the insertion, since the tree functions hold references into it.
    reserve(1);
    std::int32_t fresh;
    if (!freeNodes_.empty()) {
        fresh = freeNodes_.back();
        freeNodes_.pop_back();
    } else {
        fresh = static_cast<std::int32_t>(nodes_.size());
        nodes_.emplace_back();
    }
    // xorshift32: fixed seed, so the same input always builds the same tree.
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    nodes_[fresh] = Node{{row, span.left, region}, span.right, seed_, {-1, -1}, span.right, region};
    root_ = insert_into(root_, fresh);
}

// The right end is not part of the key; row, left end and region id already identify the entry.
void ScanRegionIndex::erase(std::int64_t row, ScanSpan span, RegionId region) {
    root_ = erase_from(root_, Key{row, span.left, region});
}

std::optional<ScanRegionIndex::RegionId> ScanRegionIndex::find_newest(std::int64_t row,
                                                                      std::int32_t left,
                                                                      std::int32_t right) const {
    std::optional<RegionId> newest;
    // The range covers spans of this row that start at or before `right`. For [10, 20] on row 5 it
    // runs from (5, lowest, 0) to (5, 20, highest), so a span starting at 21 is out. One ending at
    // 9 is in range but fails the right-end test in search, while one ending at 10 counts as
    // overlapping.
    const Key low{row, std::numeric_limits<std::int32_t>::min(), 0};
    const Key high{row, right, std::numeric_limits<RegionId>::max()};
    search(root_, low, high, left, newest);
    return newest;
}

// Takes the children's totals as correct, so changes must be updated from the bottom up.
void ScanRegionIndex::update(std::int32_t node) {
    Node& n = nodes_[node];
    n.maxRight = n.right;
    n.maxRegion = n.key.region;
    for (std::int32_t child : n.child) {
        if (child < 0) continue;
        n.maxRight = std::max(n.maxRight, nodes_[child].maxRight);
        n.maxRegion = std::max(n.maxRegion, nodes_[child].maxRegion);
    }
}

// Keys smaller than `key` go to `below`, all others to `rest`. An output may be the very child
// link being descended into; that works because `node` is passed by value and the link is written
// only afterwards.
void ScanRegionIndex::split(std::int32_t node, const Key& key, std::int32_t& below,
                            std::int32_t& rest) {
    if (node < 0) {
        below = rest = -1;
        return;
    }
    if (nodes_[node].key < key) {
        split(nodes_[node].child[1], key, nodes_[node].child[1], rest);
        below = node;
    } else {
        split(nodes_[node].child[0], key, below, nodes_[node].child[0]);
        rest = node;
    }
    update(node);
}

// Every key in `low` must be smaller than every key in `high`. The root with the higher priority
// stays on top, which keeps the heap order.
std::int32_t ScanRegionIndex::merge(std::int32_t low, std::int32_t high) {
    if (low < 0) return high;
    if (high < 0) return low;
    if (nodes_[low].priority > nodes_[high].priority) {
        nodes_[low].child[1] = merge(nodes_[low].child[1], high);
        update(low);
        return low;
    }
    nodes_[high].child[0] = merge(low, nodes_[high].child[0]);
    update(high);
    return high;
}

std::int32_t ScanRegionIndex::insert_into(std::int32_t node, std::int32_t fresh) {
    if (node < 0) return fresh;
    // The new node belongs above this subtree, so the subtree is split around its key and the
    // halves become its children.
    if (nodes_[fresh].priority > nodes_[node].priority) {
        split(node, nodes_[fresh].key, nodes_[fresh].child[0], nodes_[fresh].child[1]);
        update(fresh);
        return fresh;
    }
    const int side = nodes_[node].key < nodes_[fresh].key ? 1 : 0;
    nodes_[node].child[side] = insert_into(nodes_[node].child[side], fresh);
    update(node);
    return node;
}

// Returns the subtree's new root. A key that is not present leaves the tree as it was.
std::int32_t ScanRegionIndex::erase_from(std::int32_t node, const Key& key) {
    if (node < 0) return -1;
    if (nodes_[node].key == key) {
        const std::int32_t joined = merge(nodes_[node].child[0], nodes_[node].child[1]);
        freeNodes_.push_back(node);  // capacity reserved when the node was made
        return joined;
    }
    const int side = nodes_[node].key < key ? 1 : 0;
    nodes_[node].child[side] = erase_from(nodes_[node].child[side], key);
    update(node);
    return node;
}

void ScanRegionIndex::search(std::int32_t node, const Key& low, const Key& high, std::int32_t left,
                             std::optional<RegionId>& newest) const {
    while (node >= 0) {
        const Node& n = nodes_[node];
        // Nothing below reaches the span, or nothing below is newer than what was found.
        if (n.maxRight < left || (newest && n.maxRegion <= *newest)) return;
        if (n.key < low) {
            node = n.child[1];
            continue;
        }
        if (high < n.key) {
            node = n.child[0];
            continue;
        }
        // The key range already ensures that this span starts at or before the query's right end,
        // so only its own right end is left to test.
        if (n.right >= left && (!newest || n.key.region > *newest)) newest = n.key.region;
        // Both sides may hold overlapping spans: the side with the newer regions goes first, so
        // the other is usually cut off by the newest-so-far test.
        std::int32_t first = n.child[0];
        std::int32_t second = n.child[1];
        if (first < 0 || (second >= 0 && nodes_[second].maxRegion > nodes_[first].maxRegion)) {
            std::swap(first, second);
        }
        search(first, low, high, left, newest);
        node = second;
    }
}

// ---- ScanTrace --------------------------------------------------------------------------------

bool ScanTrace::add_span(std::int32_t left, std::int32_t right, std::int32_t row) {
    if (right < left) std::swap(left, right);
    try {
        // Room first, so that the region is changed all at once or not at all.
        index_.reserve(2);
        const std::optional<ScanRegionIndex::RegionId> found = index_.find_newest(row, left, right);
        if (!found) {
            start_region({left, right}, row);
            return true;
        }
        ScanRegion& region = regions_[*found];
        if (!region.boundaries) {
            // Built aside and moved in once both first points are stored, so a failure cannot
            // leave a region with half-made boundaries.
            auto boundaries = std::make_unique<RegionBoundaries>();
            boundaries->right.add_point({region.firstSpan.right, region.firstRow});
            boundaries->left.add_point({region.firstSpan.left, region.firstRow});
            region.boundaries = std::move(boundaries);
        }
        region.boundaries->right.reserve_point();
        region.boundaries->left.reserve_point();
        // Must come before direction, lastSpan and lastRow change, because the keys to erase are
        // computed from them. A single span on row 10 is filed under 9 and 11; when row 11 joins
        // it, both entries go, the direction becomes 1 and the region is refiled under 12.
        unfile_region(*found);
        // Filed under this row means one row on from the last span, in the region's direction.
        if (region.direction == 0) region.direction = row > region.lastRow ? 1 : -1;
        region.lastSpan = {left, right};
        region.lastRow = row;
        file_region(*found);
        region.boundaries->right.add_point({right, row});
        region.boundaries->left.add_point({left, row});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void ScanTrace::start_region(ScanSpan span, std::int32_t row) {
    if (regions_.size() >= std::numeric_limits<ScanRegionIndex::RegionId>::max()) {
        throw std::bad_alloc();
    }
    ScanRegion region;
    region.firstSpan = span;
    region.firstRow = row;
    region.lastSpan = span;
    region.lastRow = row;
    regions_.push_back(std::move(region));
    file_region(static_cast<ScanRegionIndex::RegionId>(regions_.size() - 1));
}

void ScanTrace::file_region(ScanRegionIndex::RegionId id) {
    const ScanRegion& region = regions_[id];
    // Widened to 64 bits so that the neighbouring row does not overflow at the ends of the 32-bit
    // range.
    const std::int64_t row = region.lastRow;
    if (region.direction == 0) {
        index_.insert(row - 1, region.lastSpan, id);
        index_.insert(row + 1, region.lastSpan, id);
    } else {
        index_.insert(row + region.direction, region.lastSpan, id);
    }
}

void ScanTrace::unfile_region(ScanRegionIndex::RegionId id) {
    const ScanRegion& region = regions_[id];
    const std::int64_t row = region.lastRow;
    if (region.direction == 0) {
        index_.erase(row - 1, region.lastSpan, id);
        index_.erase(row + 1, region.lastSpan, id);
    } else {
        index_.erase(row + region.direction, region.lastSpan, id);
    }
}

namespace {

void finish_boundary(EdgeTracker& tracker) {
    try {
        tracker.finish();
    } catch (const std::bad_alloc&) {
        // The boundary keeps the segments it has; the polygon is coarser but still closed.
    }
}

void move_to(PdfWriter* pdf, EdgePoint point) {
    PDF_path_move(pdf, static_cast<float>(point.x), static_cast<float>(point.y));
}

void line_to(PdfWriter* pdf, EdgePoint point) {
    PDF_path_line(pdf, static_cast<float>(point.x), static_cast<float>(point.y));
}

}  // namespace

void ScanTrace::write_regions(PdfWriter* pdf) {
    for (auto region = regions_.rbegin(); region != regions_.rend(); ++region) {
        if (!region->boundaries) {
            move_to(pdf, {region->firstSpan.right, region->firstRow});
            line_to(pdf, {region->firstSpan.left, region->firstRow});
            PDF_path_close(pdf);
            continue;
        }
        finish_boundary(region->boundaries->right);
        finish_boundary(region->boundaries->left);
        const std::vector<EdgeSegment>& right = region->boundaries->right.segments();
        const std::vector<EdgeSegment>& left = region->boundaries->left.segments();
        if (right.empty()) continue;  // only after a failed allocation
        // Spans (10, 20) on row 5 and (12, 22) on row 6, with one segment per boundary, give
        // (20,5), (22,6), (12,6), (10,5) and then the close.
        move_to(pdf, right.front().start);
        for (const EdgeSegment& segment : right)
            line_to(pdf, segment.end);
        // The left boundary runs backward, from the last row to the first.
        if (!left.empty()) line_to(pdf, left.back().end);
        for (auto segment = left.rbegin(); segment != left.rend(); ++segment)
            line_to(pdf, segment->start);
        PDF_path_close(pdf);
    }
}

}  // namespace printconv
