#include "printconv/pagexlate/shape_geometry.h"

#include <algorithm>
#include <cmath>

namespace printconv {

namespace {

// Pi as the arc construction takes it, a little short: a quarter turn so comes out a hair above
// one segment's worth and is drawn in two curves, as documents converted earlier were.
constexpr double ARC_PI = 3.1415926535;

constexpr double K = 0.26521648984;  // 4/3 tan(11.25 degrees)
constexpr double A = 0.89464315963;  // cos 45 + K sin 45
constexpr double B = 0.51957040274;  // sin 45 - K cos 45
constexpr double C = 0.70710678119;  // cos 45

constexpr std::array<CurvePoint, 25> UNIT_ELLIPSE = {{
    {1.0, 0.0}, {1.0, K}, {A, B},    {C, C},     {B, A},      {K, 1.0},    {0.0, 1.0},
    {-K, 1.0},  {-B, A},  {-C, C},   {-A, B},    {-1.0, K},   {-1.0, 0.0}, {-1.0, -K},
    {-A, -B},   {-C, -C}, {-B, -A},  {-K, -1.0}, {0.0, -1.0}, {K, -1.0},   {B, -A},
    {C, -C},    {A, -B},  {1.0, -K}, {1.0, 0.0},
}};

struct Ellipse {
    double cx, cy, rx, ry;
};

// Centre and radii of the box, with no allowance for GDI's exclusive right and bottom edges.
Ellipse ellipse_of(spool::Point corner0, spool::Point corner1) {
    const double xmin = std::min(corner0.x, corner1.x);
    const double xmax = std::max(corner0.x, corner1.x);
    const double ymin = std::min(corner0.y, corner1.y);
    const double ymax = std::max(corner0.y, corner1.y);
    return {xmin + (xmax - xmin) / 2, ymin + (ymax - ymin) / 2, (xmax - xmin) / 2,
            (ymax - ymin) / 2};
}

// The angle brought into [-pi, pi) by its signed fractional turn.
double normalise_angle(double angle) {
    const double turn = angle / (2 * ARC_PI);
    const double fraction = turn - std::trunc(turn);
    if (fraction < -0.5) return (fraction + 1) * 2 * ARC_PI;
    if (fraction >= 0.5) return (fraction - 1) * 2 * ARC_PI;
    return fraction * 2 * ARC_PI;
}

}  // namespace

CurvePoint ellipse_centre(spool::Point corner0, spool::Point corner1) {
    const Ellipse e = ellipse_of(corner0, corner1);
    return {e.cx, e.cy};
}

std::array<CurvePoint, 25> ellipse_curve_points(spool::Point corner0, spool::Point corner1) {
    const Ellipse e = ellipse_of(corner0, corner1);
    std::array<CurvePoint, 25> points;
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i] = {e.cx + e.rx * UNIT_ELLIPSE[i].x, e.cy + e.ry * UNIT_ELLIPSE[i].y};
    }
    return points;
}

std::vector<CurvePoint> arc_curve_points(spool::Point corner0, spool::Point corner1,
                                         spool::Point start, spool::Point end) {
    const Ellipse e = ellipse_of(corner0, corner1);
    // Parameter angles of x = cx + rx cos t, y = cy - ry sin t.
    const double a0 = normalise_angle(std::atan2(e.rx * (e.cy - start.y), e.ry * (start.x - e.cx)));
    const double a1 = normalise_angle(std::atan2(e.rx * (e.cy - end.y), e.ry * (end.x - e.cx)));
    double half = (a1 - a0) / 2;
    if (half < 0) half += ARC_PI;
    // Start and end on one radial: the graphics engine draws the whole ellipse, from that
    // radial round to it again. An empty box has no figure at all.
    if (half < 1e-12) {
        if (e.rx == 0 && e.ry == 0) return {};
        half = ARC_PI;
    }
    const int segments = static_cast<int>(std::ceil(half * 4 / ARC_PI));
    const double step = segments > 1 ? half / segments : half;
    if (step < 1e-12) return {};

    const double co = std::cos(step);
    const double si = std::sin(step);
    const double k = (1 - co) * 4 / (3 * si);
    const CurvePoint unit[4] = {
        {co, -si}, {co + k * si, -si + k * co}, {co + k * si, si - k * co}, {co, si}};

    std::vector<CurvePoint> points;
    points.reserve(3 * static_cast<std::size_t>(segments) + 1);
    for (int i = 0; i < segments; ++i) {
        const double phi = a0 + (2 * i + 1) * step;
        const double c = std::cos(phi);
        const double s = std::sin(phi);
        for (int j = i == 0 ? 0 : 1; j < 4; ++j) {
            const double x = unit[j].x * c - unit[j].y * s;
            const double y = unit[j].x * s + unit[j].y * c;
            points.push_back({e.cx + e.rx * x, e.cy - e.ry * y});
        }
    }
    return points;
}

}  // namespace printconv
