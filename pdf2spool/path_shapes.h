#pragma once
// A PDF path in device pixels, as the records can carry it: polygons for fills (curves
// flattened), polylines or Bezier runs for strokes, dash patterns cut into solid pieces.

#include <mupdf/fitz.h>

#include <cstdint>
#include <vector>

#include "printconv/spool/drawing_records.h"

namespace pdf2spool {

struct DevicePoint {
    double x = 0;
    double y = 0;
};

// One subpath: its start, then segments; a curve segment has two control points before its end.
struct Subpath {
    struct Segment {
        bool curve = false;
        DevicePoint c1, c2, end;
    };
    DevicePoint start;
    std::vector<Segment> segments;
    bool closed = false;
};

// The subpaths of `path` under `ctm`. Calls MuPDF: call it guarded.
std::vector<Subpath> walk_path(fz_context* ctx, const fz_path* path, fz_matrix ctm);

// The subpath as a polyline with curves flattened to within a quarter pixel (closing point
// added when closed).
std::vector<DevicePoint> flatten_subpath(const Subpath& subpath);

using printconv::spool::Point;

// The polygons of a fill. A polygon record has one outline, and a PDF renderer paints every pixel
// a shape touches, so an edge walked there and back between two outlines shows as a hairline:
// outlines that do not lie inside one another become polygons of their own, and a hole is joined
// to the outline around it at their nearest points, where the joining edge runs through ink.
std::vector<std::vector<Point>> fill_polygons(const std::vector<Subpath>& subpaths);

// For the even-odd rule: polygons whose outlines cross are joined into one at a point where they
// cross (each walked around from that point), so that the rule empties their overlap as it
// does in the document; the join has no length, so no hairline shows. Polygons that do not
// cross stay apart. Fills of very many points are left as they are.
std::vector<std::vector<Point>> join_crossing_outlines(std::vector<std::vector<Point>> polygons);

// Each subpath as a closed polygon of its own (for clip paths, whose records add up to one path).
std::vector<std::vector<Point>> subpath_polygons(const std::vector<Subpath>& subpaths);

// A closed axis-parallel rectangle, in device pixels (half-open), when the path is exactly one.
bool as_rectangle(const std::vector<Subpath>& subpaths, fz_rect& rect);

// One stroke piece: Bezier points (start, then three per curve) when `curves`, else a polyline.
struct StrokePiece {
    bool curves = false;
    std::vector<Point> points;
};

// The pieces of a stroke: one per subpath, or per dash when `dashes` is not empty (dash and gap
// lengths in device pixels, starting `phase` pixels into the pattern).
std::vector<StrokePiece> stroke_pieces(const std::vector<Subpath>& subpaths,
                                       const std::vector<double>& dashes, double phase);

Point rounded(DevicePoint p);

}  // namespace pdf2spool
