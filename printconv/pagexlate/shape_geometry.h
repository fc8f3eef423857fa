#pragma once
// The curves of ellipses and elliptic arcs as cubic Bézier points, in device pixels, computed in
// double precision (the writer receives floats).

#include <array>
#include <vector>

#include "printconv/spool/drawing_records.h"

namespace printconv {

struct CurvePoint {
    double x = 0;
    double y = 0;
};

// The centre of the box of two corners.
CurvePoint ellipse_centre(spool::Point corner0, spool::Point corner1);

// The full ellipse in the box of two corners: point 0, then eight 45-degree curves (three
// points each) starting at angle 0 and turning toward +y.
std::array<CurvePoint, 25> ellipse_curve_points(spool::Point corner0, spool::Point corner1);

// The arc of the ellipse in the box (corner0, corner1) from the radial through `start` to the
// radial through `end`, counter-clockwise as seen on the page: the start point, then three
// points per curve. Start and end on one radial sweep the full turn, as the page metafile draws
// it; empty only for a box of no size.
std::vector<CurvePoint> arc_curve_points(spool::Point corner0, spool::Point corner1,
                                         spool::Point start, spool::Point end);

}  // namespace printconv
