/*
 * Turns a MuPDF path into the integer shapes that print records hold. walk_path runs first: MuPDF
 * calls the walk_ functions back, and they share one Walk and build a list of subpaths in device
 * coordinates, still as doubles. The fill, clip, rectangle and stroke functions start from that
 * list. Coordinates are rounded to whole pixels only when a point enters a polygon or stroke
 * piece, so flattening and dash cutting work on unrounded positions. join_crossing_outlines works
 * later, on polygons that are already rounded.
 */
#include "pdf2spool/path_shapes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <new>

namespace pdf2spool {

namespace {

// The state behind the void pointer that MuPDF hands to each callback. `out` is borrowed from
// walk_path and must outlive the walk; `current` is the pen position with `ctm` already applied.
struct Walk {
    fz_matrix ctm;
    std::vector<Subpath>* out;
    DevicePoint current;
    // Set when a step failed (an allocation): MuPDF's frames lie between the walker and us, so
    // no C++ exception may leave a step; the rest of the walk does nothing.
    bool failed = false;
};

// Runs one step of the walk, turning an exception into the walk's failure.
template <class F>
void step(void* arg, F&& body) {
    auto& w = *static_cast<Walk*>(arg);
    if (w.failed) return;
    try {
        body(w);
    } catch (...) {
        w.failed = true;
    }
}

DevicePoint map(const Walk& w, float x, float y) {
    const fz_point p = fz_transform_point(fz_make_point(x, y), w.ctm);
    return {p.x, p.y};
}

// Gives the subpath that the next segment belongs to. After a close, drawing goes on from the
// closed subpath's start, which walk_close left in `current`, so a new subpath begins there. The
// reference is good only until the next push_back on `out`.
Subpath& open_subpath(Walk& w) {
    if (w.out->empty() || w.out->back().closed) {
        Subpath s;
        s.start = w.current;
        w.out->push_back(s);
    }
    return w.out->back();
}

void walk_move(fz_context*, void* arg, float x, float y) {
    step(arg, [&](Walk& w) {
        w.current = map(w, x, y);
        Subpath s;
        s.start = w.current;
        w.out->push_back(s);
    });
}

void walk_line(fz_context*, void* arg, float x, float y) {
    step(arg, [&](Walk& w) {
        // Must come before `current` moves: a subpath opened here starts at the old pen position,
        // not at the end of this line.
        Subpath& s = open_subpath(w);
        w.current = map(w, x, y);
        s.segments.push_back({false, {}, {}, w.current});
    });
}

void walk_curve(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3,
                float y3) {
    step(arg, [&](Walk& w) {
        Subpath& s = open_subpath(w);
        w.current = map(w, x3, y3);
        s.segments.push_back({true, map(w, x1, y1), map(w, x2, y2), w.current});
    });
}

void walk_close(fz_context*, void* arg) {
    step(arg, [&](Walk& w) {
        // A close before any move or line has nothing to close. A repeated close just sets the
        // same values again.
        if (w.out->empty()) return;
        Subpath& s = w.out->back();
        s.closed = true;
        w.current = s.start;
    });
}

// Whether p lies within `tolerance` of the line through a and b (of a itself when they meet).
bool near_line(DevicePoint p, DevicePoint a, DevicePoint b, double tolerance) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    // With a and b together the cross product below is zero for every p, so a loop that returns to
    // its start would pass as flat and vanish. The distance to a is tested instead.
    if (lengthSquared < 1e-18) {
        const double ex = p.x - a.x, ey = p.y - a.y;
        return ex * ex + ey * ey <= tolerance * tolerance;
    }
    // The cross product is the distance from the line times the length of ab; comparing squares
    // saves the root. For a = (0,0), b = (10,0), p = (5,0.2) and tolerance 0.25 it is -2, and 4 <=
    // 6.25 passes; at p.y = 0.3 it is -3, and 9 fails.
    const double cross = (p.x - a.x) * dy - (p.y - a.y) * dx;
    return cross * cross <= tolerance * tolerance * lengthSquared;
}

// Halves the curve until both control points lie within a quarter pixel of the chord, then emits
// the end point alone. The caller must already have put p0 in `out`. The depth limit bounds one
// curve to 4096 points, even when its coordinates never pass the flatness test.
void flatten_curve(DevicePoint p0, DevicePoint p1, DevicePoint p2, DevicePoint p3, int depth,
                   std::vector<DevicePoint>& out) {
    if (depth >= 12 || (near_line(p1, p0, p3, 0.25) && near_line(p2, p0, p3, 0.25))) {
        out.push_back(p3);
        return;
    }
    const auto mid = [](DevicePoint a, DevicePoint b) {
        return DevicePoint{(a.x + b.x) / 2, (a.y + b.y) / 2};
    };
    const DevicePoint a = mid(p0, p1), b = mid(p1, p2), c = mid(p2, p3);
    const DevicePoint d = mid(a, b), e = mid(b, c), m = mid(d, e);
    // The first half goes before the second, as `out` collects the points in drawing order. Both
    // halves share m, which only the first one emits.
    flatten_curve(p0, a, d, m, depth + 1, out);
    flatten_curve(m, e, c, p3, depth + 1, out);
}

std::int32_t clamp_coordinate(double v) {
    // Far outside any page; keeps the conversion defined for absurd coordinates.
    constexpr double LIMIT = 1e9;
    // Written as a negation so that NaN, which fails every comparison, also ends here and never
    // reaches lround.
    if (!(v > -LIMIT)) return static_cast<std::int32_t>(-LIMIT);
    if (!(v < LIMIT)) return static_cast<std::int32_t>(LIMIT);
    return static_cast<std::int32_t>(std::lround(v));
}

// Drops a point equal to the one before it, since neighbouring points often round to the same
// pixel. Equal points further apart are kept.
void push_distinct(std::vector<Point>& points, Point p) {
    if (points.empty() || !(points.back() == p)) points.push_back(p);
}

}  // namespace

Point rounded(DevicePoint p) {
    return {clamp_coordinate(p.x), clamp_coordinate(p.y)};
}

std::vector<Subpath> walk_path(fz_context* ctx, const fz_path* path, fz_matrix ctm) {
    std::vector<Subpath> out;
    // The four empty entries are MuPDF's optional callbacks. Without them it expresses those
    // operators through the first four, so a rectangle arrives as a move, three lines and a close.
    static const fz_path_walker walker = {walk_move, walk_line, walk_curve, walk_close,
                                          nullptr,   nullptr,   nullptr,    nullptr};
    Walk w{ctm, &out, {0, 0}};
    fz_walk_path(ctx, path, &walker, &w);
    // Only here, with MuPDF's frames gone from the stack, may the failure become an exception
    // again. Whatever was thrown inside a step comes out as bad_alloc.
    if (w.failed) throw std::bad_alloc();
    return out;
}

std::vector<DevicePoint> flatten_subpath(const Subpath& subpath) {
    // The start is there even without segments, so the result is never empty; stroke_pieces relies
    // on that when it reads the first point.
    std::vector<DevicePoint> out{subpath.start};
    DevicePoint current = subpath.start;
    for (const auto& seg : subpath.segments) {
        if (seg.curve)
            flatten_curve(current, seg.c1, seg.c2, seg.end, 0, out);
        else
            out.push_back(seg.end);
        current = seg.end;
    }
    if (subpath.closed) out.push_back(subpath.start);
    return out;
}

std::vector<std::vector<Point>> subpath_polygons(const std::vector<Subpath>& subpaths) {
    std::vector<std::vector<Point>> out;
    for (const auto& subpath : subpaths) {
        const auto flat = flatten_subpath(subpath);
        std::vector<Point> points;
        for (const auto& p : flat)
            push_distinct(points, rounded(p));
        // Polygons close implicitly, so a repeated first point at the end is removed: (0,0),
        // (10,0), (10,10), (0,0) keeps three points. Open subpaths thereby become closed polygons
        // too.
        while (points.size() > 1 && points.back() == points.front())
            points.pop_back();
        // Fewer than three points enclose nothing. fill_polygons and inside read the first and
        // last point unchecked and depend on this minimum.
        if (points.size() >= 3) out.push_back(std::move(points));
    }
    return out;
}

namespace {

// One fill outline with its place in the nesting. `parent` and `children` are indexes into the
// outline list, `depth` counts the outlines around this one, and only holes are entered as
// children.
struct Outline {
    std::vector<Point> points;
    double area = 0;
    Point lo, hi;
    int parent = -1;
    int depth = 0;
    std::vector<int> children;
};

// Even-odd test with a ray running right from p. For the square (0,0) to (10,10) and p = (5,5),
// only the edge at x = 10 lies to the right, so the answer flips once and is true.
bool inside(const std::vector<Point>& polygon, Point p) {
    bool in = false;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Point a = polygon[i], b = polygon[j];
        // Counting each edge at one of its ends only keeps a ray through a vertex from counting it
        // twice. It also rules out horizontal edges, so the division below never meets zero.
        if ((a.y > p.y) != (b.y > p.y)) {
            const double x = a.x + static_cast<double>(p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (p.x < x) in = !in;
        }
    }
    return in;
}

// Computed in double because the square of a coordinate difference can exceed 32 bits.
double squared(Point a, Point b) {
    const double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y;
    return dx * dx + dy * dy;
}

}  // namespace

std::vector<std::vector<Point>> fill_polygons(const std::vector<Subpath>& subpaths) {
    std::vector<Outline> outlines;
    for (auto& points : subpath_polygons(subpaths)) {
        Outline o;
        o.lo = o.hi = points[0];
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Point a = points[i], b = points[(i + 1) % points.size()];
            // The shoelace sum, which gives twice the signed area. The sign depends on the walking
            // direction and is dropped below; nesting alone decides what is a hole.
            o.area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
            o.lo = {std::min(o.lo.x, a.x), std::min(o.lo.y, a.y)};
            o.hi = {std::max(o.hi.x, a.x), std::max(o.hi.y, a.y)};
        }
        o.area = std::fabs(o.area) / 2;
        o.points = std::move(points);
        outlines.push_back(std::move(o));
    }
    const int n = static_cast<int>(outlines.size());
    // Nesting: the parent of an outline is the smallest one around it.
    for (int j = 0; j < n; ++j) {
        Outline& child = outlines[j];
        for (int i = 0; i < n; ++i) {
            const Outline& around = outlines[i];
            // The area must be strictly larger, so two identical outlines never contain each other
            // and parent links cannot form a cycle. The box test is a cheap refusal before the
            // walk round the polygon.
            if (i == j || !(around.area > child.area) || around.lo.x > child.lo.x ||
                around.lo.y > child.lo.y || around.hi.x < child.hi.x || around.hi.y < child.hi.y)
                continue;
            // One vertex is enough for outlines that do not cross, as then all of the child lies
            // on the same side.
            if (!inside(around.points, child.points[0])) continue;
            ++child.depth;
            // Of three nested squares with sides 30, 20 and 10, the innermost has depth 2 and the
            // middle one as parent. Its even depth makes it a polygon of its own, while the middle
            // one becomes a hole of the largest.
            if (child.parent < 0 || outlines[child.parent].area > around.area) child.parent = i;
        }
    }
    // Outlines at an even depth are filled areas of their own; those at an odd depth are holes
    // of their parent.
    for (int j = 0; j < n; ++j)
        if (outlines[j].depth % 2 == 1 && outlines[j].parent >= 0)
            outlines[outlines[j].parent].children.push_back(j);
    std::vector<std::vector<Point>> out;
    for (int i = 0; i < n; ++i) {
        const Outline& root = outlines[i];
        if (root.depth % 2 == 1 && root.parent >= 0) continue;
        // Each hole hangs at the root vertex nearest to it, entered and left at its own vertex
        // nearest to that one.
        std::vector<std::vector<std::pair<int, std::size_t>>> hanging(root.points.size());
        for (int c : root.children) {
            const auto& hole = outlines[c].points;
            std::size_t bestRoot = 0, bestHole = 0;
            double best = -1;
            // Trying every pair of vertices is quadratic, so beyond four million pairs only the
            // hole's first vertex is matched against the root. The joining edge may then be
            // longer, but the outline stays valid.
            const bool exhaustive = root.points.size() * hole.size() <= 4000000;
            for (std::size_t h = 0; h < (exhaustive ? hole.size() : 1); ++h)
                for (std::size_t r = 0; r < root.points.size(); ++r) {
                    const double d = squared(root.points[r], hole[h]);
                    if (best < 0 || d < best) {
                        best = d;
                        bestRoot = r;
                        bestHole = h;
                    }
                }
            hanging[bestRoot].push_back({c, bestHole});
        }
        std::vector<Point> polygon;
        for (std::size_t r = 0; r < root.points.size(); ++r) {
            polygon.push_back(root.points[r]);
            for (const auto& [c, start] : hanging[r]) {
                const auto& hole = outlines[c].points;
                // Runs one step past the hole's size to return to the vertex it entered by: with
                // four vertices and start 2 the order is 2, 3, 0, 1, 2. The root vertex is then
                // repeated, so the joining edge is walked both ways and encloses no area.
                for (std::size_t k = 0; k <= hole.size(); ++k)
                    polygon.push_back(hole[(start + k) % hole.size()]);
                polygon.push_back(root.points[r]);
            }
        }
        out.push_back(std::move(polygon));
    }
    return out;
}

bool as_rectangle(const std::vector<Subpath>& subpaths, fz_rect& rect) {
    if (subpaths.size() != 1) return false;
    const Subpath& s = subpaths[0];
    std::vector<DevicePoint> corners{s.start};
    for (const auto& seg : s.segments) {
        if (seg.curve) return false;
        corners.push_back(seg.end);
    }
    const auto same = [](DevicePoint a, DevicePoint b) {
        return std::fabs(a.x - b.x) < 0.01 && std::fabs(a.y - b.y) < 0.01;
    };
    // Some paths draw the fourth side as a line back to the start, which gives a fifth corner
    // equal to the first.
    if (corners.size() == 5 && same(corners[4], corners[0])) corners.pop_back();
    if (corners.size() != 4) return false;
    // The first side may run either way, for instance after a quarter turn of the page. The
    // tolerance of 0.01 pixel absorbs rounding in the transformed coordinates.
    const bool horizontalFirst = std::fabs(corners[0].y - corners[1].y) < 0.01 &&
                                 std::fabs(corners[1].x - corners[2].x) < 0.01 &&
                                 std::fabs(corners[2].y - corners[3].y) < 0.01 &&
                                 std::fabs(corners[3].x - corners[0].x) < 0.01;
    const bool verticalFirst = std::fabs(corners[0].x - corners[1].x) < 0.01 &&
                               std::fabs(corners[1].y - corners[2].y) < 0.01 &&
                               std::fabs(corners[2].x - corners[3].x) < 0.01 &&
                               std::fabs(corners[3].y - corners[0].y) < 0.01;
    if (!horizontalFirst && !verticalFirst) return false;
    // Corners 0 and 2 are opposite in both walking orders. Minimum and maximum are needed because
    // the matrix may flip or turn the rectangle.
    rect.x0 = static_cast<float>(std::min(corners[0].x, corners[2].x));
    rect.x1 = static_cast<float>(std::max(corners[0].x, corners[2].x));
    rect.y0 = static_cast<float>(std::min(corners[0].y, corners[2].y));
    rect.y1 = static_cast<float>(std::max(corners[0].y, corners[2].y));
    return true;
}

std::vector<StrokePiece> stroke_pieces(const std::vector<Subpath>& subpaths,
                                       const std::vector<double>& dashes, double phase) {
    std::vector<StrokePiece> pieces;
    double total = 0;
    for (double d : dashes)
        total += d;
    // Without a usable pattern the stroke is solid. The test on the sum also protects the fmod and
    // the loops below from a zero total, and its negated form catches NaN.
    if (dashes.empty() || !(total > 0.5)) {
        for (const auto& s : subpaths) {
            StrokePiece piece;
            bool anyCurve = false;
            for (const auto& seg : s.segments)
                anyCurve = anyCurve || seg.curve;
            // A piece is all curves or all lines, so a single curve turns every segment into three
            // points. One curve and one line, closed, give 1 + 3 + 3 + 3 = 10 points.
            piece.curves = anyCurve;
            piece.points.push_back(rounded(s.start));
            for (const auto& seg : s.segments) {
                if (anyCurve) {
                    // A straight segment as a curve whose control points lie on its ends.
                    const Point from = piece.points.back();
                    piece.points.push_back(seg.curve ? rounded(seg.c1) : from);
                    piece.points.push_back(seg.curve ? rounded(seg.c2) : rounded(seg.end));
                }
                piece.points.push_back(rounded(seg.end));
            }
            if (s.closed) {
                if (anyCurve) {
                    const Point from = piece.points.back();
                    piece.points.push_back(from);
                    piece.points.push_back(rounded(s.start));
                }
                piece.points.push_back(rounded(s.start));
            }
            // A subpath with only a move has one point and draws nothing here.
            if (piece.points.size() >= 2) pieces.push_back(std::move(piece));
        }
        return pieces;
    }
    // Cut each flattened subpath into the pattern's "on" stretches; the pattern restarts with
    // every subpath, as PDF's does.
    for (const auto& s : subpaths) {
        const auto flat = flatten_subpath(s);
        std::size_t index = 0;
        double left = 0;
        double offset = std::fmod(std::max(0.0, phase), total);
        // Skips the part of the pattern that the phase uses up. With dashes 6, 3 and phase 8, the
        // first dash takes 6 and leaves 2 inside the gap, so the line starts with one more pixel
        // of gap.
        while (offset >= dashes[index]) {
            offset -= dashes[index];
            index = (index + 1) % dashes.size();
        }
        left = dashes[index] - offset;
        bool on = index % 2 == 0;
        StrokePiece piece;
        if (on) piece.points.push_back(rounded(flat[0]));
        for (std::size_t i = 1; i < flat.size(); ++i) {
            DevicePoint a = flat[i - 1];
            const DevicePoint b = flat[i];
            double length = std::hypot(b.x - a.x, b.y - a.y);
            // Cuts while the segment outlasts the current dash or gap. A 10 pixel line with dashes
            // 4, 2 is cut at 4 and 6; the next dash ends exactly at 10, stays open, and is emitted
            // after the loop.
            while (length > left) {
                const double t = left / length;
                const DevicePoint cut{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
                if (on) {
                    push_distinct(piece.points, rounded(cut));
                    if (piece.points.size() >= 2) pieces.push_back(std::move(piece));
                    piece = StrokePiece{};
                } else {
                    piece.points.push_back(rounded(cut));
                }
                // Flipped at each cut rather than read from the index, so a pattern of one length
                // still alternates between dash and gap.
                on = !on;
                length -= left;
                a = cut;
                index = (index + 1) % dashes.size();
                left = dashes[index];
                if (pieces.size() > 200000) return pieces;  // a pattern far finer than a pixel
            }
            // What remains of the dash or gap carries over to the next segment, so a dash can bend
            // round a corner instead of restarting there.
            left -= length;
            if (on) push_distinct(piece.points, rounded(b));
        }
        if (on && piece.points.size() >= 2) pieces.push_back(std::move(piece));
    }
    return pieces;
}

namespace {

// The point where segments ab and cd cross, when they cross inside both (touching ends do not
// count).
std::optional<Point> crossing(Point a, Point b, Point c, Point d) {
    // Solves a + t·r = c + u·s with cross products. For (0,0)-(10,10) and (0,10)-(10,0) the
    // denominator is -200 and t = u = 0.5, giving (5,5). Parallel segments, even overlapping ones,
    // have denominator zero and count as not crossing.
    const double rx = b.x - a.x, ry = b.y - a.y, sx = d.x - c.x, sy = d.y - c.y;
    const double denominator = rx * sy - ry * sx;
    if (denominator == 0) return std::nullopt;
    const double qx = c.x - a.x, qy = c.y - a.y;
    const double t = (qx * sy - qy * sx) / denominator;
    const double u = (qx * ry - qy * rx) / denominator;
    if (!(t > 0 && t < 1 && u > 0 && u < 1)) return std::nullopt;
    return Point{static_cast<std::int32_t>(std::lround(a.x + t * rx)),
                 static_cast<std::int32_t>(std::lround(a.y + t * ry))};
}

struct Box {
    Point lo, hi;
};

Box box_of(const std::vector<Point>& points) {
    Box box{points[0], points[0]};
    for (const Point& p : points) {
        box.lo = {std::min(box.lo.x, p.x), std::min(box.lo.y, p.y)};
        box.hi = {std::max(box.hi.x, p.x), std::max(box.hi.y, p.y)};
    }
    return box;
}

// Boxes that merely touch count as overlapping; this is only a filter before the exact edge tests.
bool overlap(const Box& a, const Box& b) {
    return a.lo.x <= b.hi.x && b.lo.x <= a.hi.x && a.lo.y <= b.hi.y && b.lo.y <= a.hi.y;
}

// One polygon from a and b crossing at p between a[i], a[i + 1] and b[j], b[j + 1]: a up to its
// segment, p, all of b from b[j + 1] round to b[j], p again, the rest of a.
std::vector<Point> joined(const std::vector<Point>& a, std::size_t i, const std::vector<Point>& b,
                          std::size_t j, Point p) {
    // Works for the closing edge as well: with i at the last index all of a is copied first and
    // nothing follows the second p. The result has the points of both outlines plus two.
    std::vector<Point> out(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(i + 1));
    out.push_back(p);
    for (std::size_t k = 1; k <= b.size(); ++k)
        out.push_back(b[(j + k) % b.size()]);
    out.push_back(p);
    out.insert(out.end(), a.begin() + static_cast<std::ptrdiff_t>(i + 1), a.end());
    return out;
}

// The search compares edges pairwise, so two outlines of 10,000 points already mean 100 million
// tests.
constexpr std::size_t MAX_JOIN_POINTS = 20000;

}  // namespace

std::vector<std::vector<Point>> join_crossing_outlines(std::vector<std::vector<Point>> polygons) {
    std::size_t total = 0;
    for (const auto& p : polygons)
        total += p.size();
    if (polygons.size() < 2 || total > MAX_JOIN_POINTS) return polygons;
    for (std::size_t a = 0; a < polygons.size(); ++a) {
        bool merged = true;
        // After a merge the scan starts over, because the grown outline may cross polygons that
        // were passed before. It ends because each merge removes one polygon from the list.
        while (merged) {
            merged = false;
            if (polygons[a].size() < 3) break;
            const Box boxA = box_of(polygons[a]);
            for (std::size_t b = a + 1; b < polygons.size() && !merged; ++b) {
                const auto& pa = polygons[a];
                const auto& pb = polygons[b];
                if (pb.size() < 3 || !overlap(boxA, box_of(pb))) continue;
                for (std::size_t i = 0; i < pa.size() && !merged; ++i) {
                    for (std::size_t j = 0; j < pb.size() && !merged; ++j) {
                        const auto at = crossing(pa[i], pa[(i + 1) % pa.size()], pb[j],
                                                 pb[(j + 1) % pb.size()]);
                        if (!at) continue;
                        polygons[a] = joined(pa, i, pb, j, *at);
                        polygons.erase(polygons.begin() + static_cast<std::ptrdiff_t>(b));
                        merged = true;
                    }
                }
            }
        }
    }
    return polygons;
}

}  // namespace pdf2spool
