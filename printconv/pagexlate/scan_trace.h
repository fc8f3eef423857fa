#pragma once
// Scan-line region tracing. A run of scan-line records describes a filled area row by row, one
// span (left, right) at a time. ScanTrace joins the spans of consecutive rows into regions,
// straightens the left and right boundary of every region, and writes each region as one closed
// polygon in device pixels (whatever transformation the page prologue set up applies), so a
// filled shape costs a handful of path operators instead of one line per row.
//
// Use: one ScanTrace per open run, made with the run's pen colour at the run's start;
// add_span for every span of every scan-line record; write_regions at the run's end, after which
// the caller sets the colours and paints the path; then the ScanTrace is dropped.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "printconv/pagexlate/edge_tracker.h"

struct PdfWriter;

namespace printconv {

struct ScanSpan {
    std::int32_t left = 0;
    std::int32_t right = 0;
};

struct RegionBoundaries {
    EdgeTracker right;  // points (span right, row)
    EdgeTracker left;   // points (span left, row)
};

struct ScanRegion {
    ScanSpan firstSpan;
    std::int32_t firstRow = 0;
    ScanSpan lastSpan;
    std::int32_t lastRow = 0;
    // 0 while the region holds one span, then the row step between its spans, +1 or -1.
    std::int32_t direction = 0;
    // Made when the second span arrives: areas of many small pieces are mostly single spans,
    // which need no tracing and so cost no more than their index entries.
    std::unique_ptr<RegionBoundaries> boundaries;
};

// Finds the region a span joins: the newest region, among those filed under the span's row,
// whose last span overlaps it. A region is filed under the row it can be continued at: last row
// + direction, or both neighbouring rows while it holds one span. Kept as a treap ordered by
// (row, left, region) with the largest right end and the newest region of every subtree, so a run
// with thousands of regions side by side costs a logarithmic search per span, not a walk along
// all regions.
class ScanRegionIndex {
  public:
    using RegionId = std::uint32_t;

    void insert(std::int64_t row, ScanSpan span, RegionId region);
    void erase(std::int64_t row, ScanSpan span, RegionId region);
    // The newest region filed under `row` whose span overlaps [left, right].
    std::optional<RegionId> find_newest(std::int64_t row, std::int32_t left,
                                        std::int32_t right) const;
    // Makes room for `count` more insertions, so that they do not allocate.
    void reserve(std::size_t count);

  private:
    struct Key {
        std::int64_t row;
        std::int32_t left;
        RegionId region;
        auto operator<=>(const Key&) const = default;
    };
    struct Node {
        Key key;
        std::int32_t right;
        std::uint32_t priority;
        std::int32_t child[2];
        std::int32_t maxRight;  // of the subtree
        RegionId maxRegion;     // of the subtree
    };

    void update(std::int32_t node);
    void split(std::int32_t node, const Key& key, std::int32_t& below, std::int32_t& rest);
    std::int32_t merge(std::int32_t low, std::int32_t high);
    std::int32_t insert_into(std::int32_t node, std::int32_t fresh);
    std::int32_t erase_from(std::int32_t node, const Key& key);
    void search(std::int32_t node, const Key& low, const Key& high, std::int32_t left,
                std::optional<RegionId>& newest) const;

    std::vector<Node> nodes_;
    std::vector<std::int32_t> freeNodes_;
    std::int32_t root_ = -1;
    std::uint32_t seed_ = 0x9E3779B9u;
};

class ScanTrace {
  public:
    // colour: the run's pen colour, 0x00BBGGRR.
    explicit ScanTrace(std::uint32_t colour) : colour_(colour) {}

    std::uint32_t colour() const { return colour_; }

    // Adds the span (left, right) of `row`; left and right may come in either order. The span
    // joins the newest region whose last span overlaps it and that continues at this row (one row
    // on from its last span, in its direction); otherwise it starts a region of its own. Returns
    // false, with the span dropped, only when memory runs out.
    bool add_span(std::int32_t left, std::int32_t right, std::int32_t row);

    // Finishes every boundary and writes all regions, newest first, as closed subpaths of one
    // path: down the right boundary, back up the left one. A region of a single span is written
    // as the closed line from its right end to its left end, so it is painted like the run's
    // other spans. Writes no painting operator; the caller paints.
    void write_regions(PdfWriter* pdf);

    // No span was added: write_regions would write no path, so there is nothing to paint.
    bool empty() const { return regions_.empty(); }
    // Oldest first.
    const std::vector<ScanRegion>& regions() const { return regions_; }

  private:
    void start_region(ScanSpan span, std::int32_t row);
    void file_region(ScanRegionIndex::RegionId id);
    void unfile_region(ScanRegionIndex::RegionId id);

    std::vector<ScanRegion> regions_;
    ScanRegionIndex index_;
    std::uint32_t colour_;
};

}  // namespace printconv
