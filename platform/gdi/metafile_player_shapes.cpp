// Lines, shapes and pattern blits of the metafile player: coverage from cairo or from our own
// one-pixel stepping, combined into the bitmap with the binary raster operation.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/bytes/bytes.h"
#include "platform/gdi/metafile_playback.h"

namespace platform::player {

namespace {

// cairo keeps coordinates in 24.8 fixed point; positions beyond this are damaged input anyway.
constexpr double COORDINATE_LIMIT = 4.0e6;

// 24.8 fixed point leaves 23 bits for whole pixels, about 8.4 million either way. With the limit
// at 4.0e6 even the distance between two clamped values, at most 8.0e6, still fits, which matters
// where widths are taken as differences of edges.
double limited(double v) {
    return std::clamp(v, -COORDINATE_LIMIT, COORDINATE_LIMIT);
}

// The cosmetic pen styles as runs of pixels on and off.
std::vector<int> style_runs(std::uint32_t style) {
    // Runs alternate between on and off and begin with on. Each list has an even length, so a
    // period ends with a gap and the next one starts with a dash again. Every style not listed
    // gives an empty list, which the stepper takes as solid.
    switch (style) {
        case PS_DASH:
            return {18, 6};
        case PS_DOT:
            return {3, 3};
        case PS_DASHDOT:
            return {9, 6, 3, 6};
        case PS_DASHDOTDOT:
            return {9, 3, 3, 3, 3, 3};
        default:
            return {};
    }
}

// Steps one-pixel lines and hands each pixel inside the box that the pen style sets to the
// sink: a coverage mask, or the bitmap itself where painting a pixel twice changes nothing.
template <typename Sink>
class LineStepper {
  public:
    // The period is the sum of the runs, 18 + 6 = 24 for PS_DASH, and stays 0 for a solid pen.
    LineStepper(const raster::PixelRect& box, std::uint32_t style, Sink sink)
        : box_(box), runs_(style_runs(style)), sink_(sink) {
        for (int run : runs_)
            period_ += run;
    }

    // Bresenham from (x0, y0) up to, not including, (x1, y1). A segment reaching far beyond the
    // box is cut to the box first (with a margin), so damaged coordinates cost no long walks.
    void segment(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
        // A segment that misses the box still uses up its share of the dash pattern, one step per
        // pixel of the longer axis, so the dashes of the segments after it keep their place. The
        // ends are still the full ones here, because a failed cut leaves them unchanged.
        if (!cut_to_box(x0, y0, x1, y1)) {
            counter_ += std::max(std::llabs(x1 - x0), std::llabs(y1 - y0));
            return;
        }
        const std::int64_t dx = std::llabs(x1 - x0);
        const std::int64_t dy = std::llabs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1;
        const int sy = y0 < y1 ? 1 : -1;
        // One pixel per step along the longer axis. The end pixel is left to the segment that
        // starts there, so a shared vertex is neither painted nor counted in the dash pattern
        // twice; a segment of no length paints nothing.
        std::int64_t steps = std::max(dx, dy);
        std::int64_t error = 0;
        std::int64_t x = x0;
        std::int64_t y = y0;
        if (dx >= dy) {
            // The error tells when the line has moved more than half a pixel off the current row.
            // From (0, 0) to (4, 2) it starts at 2 * 2 - 4 = 0 and the pixels are (0, 0), (1, 0),
            // (2, 1), (3, 1). A tie, error 0, stays on the row.
            error = 2 * dy - dx;
            for (; steps > 0; --steps) {
                put(x, y);
                if (error > 0) {
                    y += sy;
                    error -= 2 * dx;
                }
                error += 2 * dy;
                x += sx;
            }
        } else {
            // The same with the axes swapped: a line steeper than 45 degrees has to step along y,
            // or it would skip rows.
            error = 2 * dx - dy;
            for (; steps > 0; --steps) {
                put(x, y);
                if (error > 0) {
                    x += sx;
                    error -= 2 * dy;
                }
                error += 2 * dx;
                y += sy;
            }
        }
    }

  private:
    // Shortens a segment whose ends lie far outside the box to its part near the box; false when
    // it misses the box altogether. Segments that stay near the box are left exactly as they are.
    bool cut_to_box(std::int64_t& x0, std::int64_t& y0, std::int64_t& x1, std::int64_t& y1) const {
        // Cut ends are rounded to whole pixels, which can tilt the line slightly. The margin puts
        // these ends well outside the box, and a segment that only just leaves the box is not cut
        // at all.
        constexpr std::int64_t MARGIN = 64;
        const raster::PixelRect& b = box_;
        const double left = double(b.left) - MARGIN, right = double(b.right) + MARGIN;
        const double top = double(b.top) - MARGIN, bottom = double(b.bottom) + MARGIN;
        auto inside = [&](std::int64_t x, std::int64_t y) {
            return x >= left && x <= right && y >= top && y <= bottom;
        };
        if (inside(x0, y0) && inside(x1, y1)) return true;
        // Liang-Barsky on the widened box.
        const double dx = double(x1 - x0), dy = double(y1 - y0);
        double t0 = 0, t1 = 1;
        // One p and q per side, in the order left, right, top, bottom: the point at t lies within
        // a side while t * p <= q. For x from -1000 to 1000 and a box from 0 to 100, widened to
        // -64 to 164, the left side gives t0 = -936 / -2000 = 0.468 and the right side t1 = 1164 /
        // 2000 = 0.582, so the cut ends are x = -64 and x = 164.
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4] = {double(x0) - left, right - double(x0), double(y0) - top,
                             bottom - double(y0)};
        for (int i = 0; i < 4; ++i) {
            // The segment runs parallel to this side, so it lies either wholly within it or wholly
            // beyond it, and dividing by p is not possible.
            if (p[i] == 0) {
                if (q[i] < 0) return false;
                continue;
            }
            const double t = q[i] / p[i];
            // Dividing by a negative p turns the inequality round: such a side bounds t from
            // below, where the segment enters, and the others bound it from above, where it
            // leaves.
            if (p[i] < 0) {
                t0 = std::max(t0, t);
            } else {
                t1 = std::min(t1, t);
            }
            if (t0 > t1) return false;
        }
        // The old start is kept because x0 and y0 are overwritten before the new end is worked out
        // from them. An end already inside the widened box has t of 0 or 1 and so keeps its exact
        // pixel.
        const double ax = double(x0), ay = double(y0);
        x0 = std::llround(ax + t0 * dx), y0 = std::llround(ay + t0 * dy);
        x1 = std::llround(ax + t1 * dx), y1 = std::llround(ay + t1 * dy);
        return true;
    }

    void put(std::int64_t x, std::int64_t y) {
        // The pattern moves on for pixels in a gap and for pixels outside the box too. Counting
        // only painted pixels would never get past a gap, and would make the dashes depend on
        // where the box lies.
        const bool on = period_ == 0 || on_at(counter_ % period_);
        ++counter_;
        if (!on) return;
        const raster::PixelRect& box = box_;
        // Cutting only brings a segment near the box, so the exact test is made here for each
        // pixel. The sinks rely on it: they index the mask or the bitmap without a test of their
        // own.
        if (x < box.left || y < box.top || x >= box.right || y >= box.bottom) return;
        sink_(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
    }
    // Walks the runs, taking each one off the position. For PS_DASHDOT, position 16 passes the
    // dash of 9 (7 left) and the gap of 6 (1 left) and falls in the dot of 3, so it is on. The
    // position must be below the period, as the remainder in put makes it.
    bool on_at(std::int64_t position) const {
        bool on = true;
        for (int run : runs_) {
            if (position < run) return on;
            position -= run;
            on = !on;
        }
        return on;
    }

    raster::PixelRect box_;
    // Lengths of the on and off runs, on first; empty for a solid pen.
    std::vector<int> runs_;
    Sink sink_;
    std::int64_t period_ = 0;
    // Pixels stepped since the stepper was made. It is not reset between segments, so a dash runs
    // on round a corner and from one figure of a path into the next.
    std::int64_t counter_ = 0;
};

struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
// Surfaces are reference counted: this gives up our reference, while a context created on the
// surface holds its own.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
// Paths copied out of a context are allocated by cairo and have to go back through
// cairo_path_destroy.
struct PathDeleter {
    void operator()(cairo_path_t* p) const { cairo_path_destroy(p); }
};

// A coverage with nothing set. For an empty box the mask has no bytes at all, which callers test
// before they create a surface.
raster::Coverage empty_coverage(const raster::PixelRect& box) {
    raster::Coverage coverage;
    coverage.box = box;
    if (box.empty()) {
        coverage.box = {};
        return coverage;
    }
    const int width = box.right - box.left;
    // cairo asks for rows of its own stride, padded to whole 32-bit words: a width of 10 gives 12
    // bytes. Mask offsets must therefore use the stride and not the width.
    coverage.stride =
        static_cast<std::size_t>(cairo_format_stride_for_width(CAIRO_FORMAT_A8, width));
    coverage.mask.assign(coverage.stride * static_cast<std::size_t>(box.bottom - box.top), 0);
    return coverage;
}

// Rounds down rather than towards zero, so -0.5 belongs to pixel -1; a plain cast would put it in
// pixel 0 together with 0.5. Limiting first keeps the cast within range.
std::int64_t pixel_of(double v) {
    return static_cast<std::int64_t>(std::floor(limited(v)));
}

// An ellipse path around (cx, cy); a flat one becomes a line, which cairo's scaling cannot take.
void add_ellipse(cairo_t* cr, double cx, double cy, double rx, double ry) {
    if (rx <= 0 || ry <= 0) {
        // This happens, for example, for the outline of a box one device pixel wide, whose first
        // and last pixels are the same.
        cairo_move_to(cr, limited(cx - rx), limited(cy - ry));
        cairo_line_to(cr, limited(cx + rx), limited(cy + ry));
        return;
    }
    // The unit circle is scaled into the ellipse while the path is built. Restoring undoes the
    // scale but keeps the path, so a stroke made later has a pen of even width all round.
    cairo_save(cr);
    cairo_translate(cr, limited(cx), limited(cy));
    cairo_scale(cr, rx, ry);
    // Without a new sub-path cairo would join the current point, if there is one, to the start of
    // the arc.
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
    cairo_close_path(cr);
    cairo_restore(cr);
}

// A rectangle whose corners are quarters of an ellipse of ew × eh (each at most the side).
void add_round_rect(cairo_t* cr, double l, double t, double r, double b, double ew, double eh) {
    // The sizes are full widths of the corner ellipse, so the radii are half of them. With a side
    // of 20 and a corner width of 50 the radius is 10, and the two corners just meet in the
    // middle. A zero radius gives a plain rectangle.
    const double rx = std::min(std::abs(ew), r - l) / 2, ry = std::min(std::abs(eh), b - t) / 2;
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, limited(l), limited(t), r - l, b - t);
        return;
    }
    // Adds a quarter circle, scaled, starting at the given angle. cairo joins the current point to
    // the start of each arc, and these joins are the straight sides, so the corners must be added
    // in order round the box.
    auto corner = [&](double cx, double cy, double from) {
        cairo_save(cr);
        cairo_translate(cr, limited(cx), limited(cy));
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, from, from + std::numbers::pi / 2);
        cairo_restore(cr);
    };
    cairo_new_sub_path(cr);
    // On a y-down page growing angles turn clockwise: -π/2 is the top of the circle and 0 its
    // right, which makes this the top right corner. The close at the end draws the top side.
    corner(r - rx, t + ry, -std::numbers::pi / 2);
    corner(r - rx, b - ry, 0);
    corner(l + rx, b - ry, std::numbers::pi / 2);
    corner(l + rx, t + ry, std::numbers::pi);
    cairo_close_path(cr);
}

// A field that cannot be read counts as 0; callers that need to know whether it is there compare
// the record's size first.
std::int32_t field(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return platform::read_le<std::int32_t>(bytes, offset).value_or(0);
}

}  // namespace

// Runs the drawing callback on a surface laid directly over the mask's own bytes, so nothing is
// copied afterwards. The mask must not be resized while the surface exists.
raster::Coverage cairo_coverage(const raster::PixelRect& box,
                                const std::function<void(cairo_t*)>& draw) {
    raster::Coverage coverage = empty_coverage(box);
    if (coverage.mask.empty()) return coverage;
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_image_surface_create_for_data(
        coverage.mask.data(), CAIRO_FORMAT_A8, box.right - box.left, box.bottom - box.top,
        static_cast<int>(coverage.stride)));
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
    // Without antialiasing a pixel is either covered or not, which is what a raster operation on
    // whole pixels needs.
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
    // Lets the callback draw in bitmap coordinates while the mask's first byte stands for the
    // box's top left pixel.
    cairo_translate(cr.get(), -box.left, -box.top);
    draw(cr.get());
    // The context is released first, then the flush makes cairo finish any pending drawing before
    // the mask is read as plain memory.
    cr.reset();
    cairo_surface_flush(surface.get());
    return coverage;
}

// Has cairo turn the path into straight pieces and steps them pixel by pixel, with the pen style's
// dashes, for pens too thin to be stroked.
raster::Coverage stepped_coverage(const raster::PixelRect& box,
                                  const std::function<void(cairo_t*)>& path,
                                  std::uint32_t penStyle) {
    raster::Coverage coverage = empty_coverage(box);
    if (coverage.mask.empty()) return coverage;
    // A context only to flatten the path (curves into segments) in bitmap coordinates.
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> scratch(
        cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(scratch.get()));
    // Flattened curves stay within about a tenth of a pixel of the true ones, which is finer than
    // the whole pixels they are stepped in.
    cairo_set_tolerance(cr.get(), 0.1);
    path(cr.get());
    std::unique_ptr<cairo_path_t, PathDeleter> flat(cairo_copy_path_flat(cr.get()));
    // When cairo could not build the path, the mask is returned with nothing set, so the outline
    // covers no pixel.
    if (!flat || flat->status != CAIRO_STATUS_SUCCESS) return coverage;

    // Setting a byte to 0xFF again changes nothing, so lines that cross or repeat need no special
    // care.
    LineStepper stepper(box, penStyle, [&coverage](std::int32_t x, std::int32_t y) {
        coverage.mask[static_cast<std::size_t>(y - coverage.box.top) * coverage.stride +
                      static_cast<std::size_t>(x - coverage.box.left)] = 0xFF;
    });
    bool have = false;
    std::int64_t lastX = 0, lastY = 0, startX = 0, startY = 0;
    // A header's length counts the header itself and its points: a move or a line takes two
    // entries, with the point at i + 1.
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
        const cairo_path_data_t& head = flat->data[i];
        switch (head.header.type) {
            case CAIRO_PATH_MOVE_TO:
                lastX = startX = pixel_of(flat->data[i + 1].point.x);
                lastY = startY = pixel_of(flat->data[i + 1].point.y);
                have = true;
                break;
            case CAIRO_PATH_LINE_TO: {
                const std::int64_t x = pixel_of(flat->data[i + 1].point.x);
                const std::int64_t y = pixel_of(flat->data[i + 1].point.y);
                // The stepping stops before the end vertex. The next segment paints that pixel,
                // and an open line leaves its last pixel unpainted.
                if (have) stepper.segment(lastX, lastY, x, y);
                lastX = x;
                lastY = y;
                have = true;
                break;
            }
            case CAIRO_PATH_CLOSE_PATH:
                // The closing segment stops just before the start pixel, which the figure's first
                // segment has already painted. The current point then goes back to the start, as
                // it does in cairo.
                if (have) stepper.segment(lastX, lastY, startX, startY);
                lastX = startX;
                lastY = startY;
                break;
            default:
                break;
        }
    }
    return coverage;
}

// Clears the fill wherever the outline covers. The two boxes may differ: only their common part is
// visited, and each mask is addressed from its own corner.
void subtract(raster::Coverage& fill, const raster::Coverage& outline) {
    const raster::PixelRect both = raster::intersect(fill.box, outline.box);
    if (both.empty() || fill.mask.empty() || outline.mask.empty()) return;
    for (std::int32_t y = both.top; y < both.bottom; ++y) {
        for (std::int32_t x = both.left; x < both.right; ++x) {
            if (outline.covered(x, y)) {
                fill.mask[static_cast<std::size_t>(y - fill.box.top) * fill.stride +
                          static_cast<std::size_t>(x - fill.box.left)] = 0;
            }
        }
    }
}

// Bitmap position of a device coordinate taken as an edge, as the fills use it; the outlines go
// through centre_x and centre_y instead.
double Playback::edge_x(double deviceX) const {
    return limited(mapping_.x(deviceX));
}
double Playback::edge_y(double deviceY) const {
    return limited(mapping_.y(deviceY));
}

void Playback::draw_figure(const PathBuilder& fill, const PathBuilder& outline, double left,
                           double top, double right, double bottom) {
    // No ink is looked up here: pen and brush are chosen when the finished path is drawn. Only the
    // outline is recorded, and the box grows with it because draw_path later needs the extent.
    if (pathRecording_) {
        // Inside a path bracket the figure becomes part of the path.
        if (outline) outline(pathRecording_.get());
        extend_path_box(std::min(left, right), std::min(top, bottom), std::max(left, right),
                        std::max(top, bottom));
        return;
    }
    // An empty builder means the figure has no such part, so an open line asks for no brush.
    // Without either ink there is nothing to paint.
    const std::optional<raster::Ink> brush = fill ? brush_ink() : std::nullopt;
    const std::optional<raster::Ink> pen = outline ? pen_ink() : std::nullopt;
    if (!brush && !pen) return;
    const double width = pen ? pen_width() : 0;
    // Pens below 1.5 pixels are stepped and show their dashes; from 1.5 on cairo strokes them as
    // solid lines with round ends and joins.
    const bool stepped = width < 1.5;
    // Both masks share this box, which takes in the pen's width even though the fill does not need
    // it.
    const raster::PixelRect box = figure_box(left, top, right, bottom, width);
    if (box.empty()) return;

    raster::Coverage outlineCoverage;
    if (pen) {
        if (stepped) {
            outlineCoverage = stepped_coverage(box, outline, state_.pen.style);
        } else {
            outlineCoverage = cairo_coverage(box, [&](cairo_t* cr) {
                outline(cr);
                cairo_set_line_width(cr, width);
                cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
                cairo_stroke(cr);
            });
        }
    }
    if (brush) {
        raster::Coverage fillCoverage = cairo_coverage(box, [&](cairo_t* cr) {
            fill(cr);
            // The rule matters where figures overlap: a square inside another becomes a hole with
            // even-odd filling, while with winding it is filled if both run the same way round.
            cairo_set_fill_rule(cr, state_.polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING
                                                                   : CAIRO_FILL_RULE_EVEN_ODD);
            cairo_fill(cr);
        });
        // Each pixel must go through the raster operation once. With an XOR mode, a pixel under
        // both fill and outline would otherwise mix the brush and the pen colour.
        if (pen) subtract(fillCoverage, outlineCoverage);
        raster::paint(target_, fillCoverage, state_.clip, *brush, state_.rop2);
    }
    if (pen) raster::paint(target_, outlineCoverage, state_.clip, *pen, state_.rop2);
}

raster::PixelRect Playback::figure_box(double left, double top, double right, double bottom,
                                       double penWidth) const {
    raster::PixelRect box = pixel_rect(std::min(left, right), std::min(top, bottom),
                                       std::max(left, right) + 1, std::max(top, bottom) + 1);
    // Half the pen lies on either side of the line, and 2 more pixels allow for rounding: a width
    // of 5 gives 2 + 2 = 4. Capping the width at 1.0e6 keeps the cast to an integer in range.
    const std::int32_t margin = static_cast<std::int32_t>(std::min(penWidth, 1.0e6) / 2) + 2;
    box = {box.left - margin, box.top - margin, box.right + margin, box.bottom + margin};
    // Cutting to the bitmap bounds the size of the masks however large the figure is, and lets
    // direct_polyline write pixels without further tests.
    return raster::intersect(box, {0, 0, target_.width(), target_.height()});
}

// Paints thin lines straight into the bitmap without a mask. True means the line is dealt with,
// even if nothing was visible; false means nothing has been painted and the caller must go through
// draw_figure.
bool Playback::direct_polyline(std::span<const Point> points, double left, double top, double right,
                               double bottom) {
    if (pathRecording_ || points.empty()) return false;
    const std::optional<raster::Ink> pen = pen_ink();
    if (!pen) return true;  // a null pen draws nothing
    // Only a plain copy may be painted directly: the pixels below are overwritten without being
    // read, and a pixel met twice ends up the same. Other modes need the mask, where a pixel
    // counts once.
    if (state_.rop2 != R2_COPYPEN) return false;
    const double width = pen_width();
    // Written as a negation so that a width that is not a number takes the general route as well.
    if (!(width < 1.5)) return false;
    const raster::PixelRect box = figure_box(left, top, right, bottom, width);
    if (box.empty()) return true;

    // The vertices through pixel centres. The flattened path of the general route drops a line
    // to the point it starts from and merges a line that continues the one before in the same
    // direction; neither changes the pixels stepped (a line through a whole pixel steps on from
    // it as a new line from there would), so the vertices are stepped as they come.
    struct Vertex {
        std::int64_t x, y;
    };
    std::vector<Vertex> kept;
    kept.reserve(points.size());
    for (const Point& p : points)
        kept.push_back({pixel_of(centre_x(dx(p.x))), pixel_of(centre_y(dy(p.y)))});

    const raster::ClipRects& clip = state_.clip;
    // A colour value keeps red in its lowest byte, while the bitmap stores blue, green, red:
    // 0x00FF8000 gives b = 0xFF, g = 0x80, r = 0.
    const std::uint8_t b = static_cast<std::uint8_t>(pen->color >> 16);
    const std::uint8_t g = static_cast<std::uint8_t>(pen->color >> 8);
    const std::uint8_t r = static_cast<std::uint8_t>(pen->color);
    LineStepper stepper(box, state_.pen.style, [&](std::int32_t x, std::int32_t y) {
        // No clip at all lets every pixel through; with a clip, a pixel must lie in at least one
        // of its parts, so an empty list lets none through.
        if (clip) {
            bool inside = false;
            for (const raster::PixelRect& part : *clip) {
                if (x >= part.left && x < part.right && y >= part.top && y < part.bottom) {
                    inside = true;
                    break;
                }
            }
            if (!inside) return;
        }
        std::uint8_t* pixel = target_.row(y) + 3 * static_cast<std::size_t>(x);
        pixel[0] = b;
        pixel[1] = g;
        pixel[2] = r;
    });
    // A solid pen's level line is a run of pixels: from its first pixel up to, not including,
    // its last, inside the box; laid down a clip part at a time.
    const bool solid = style_runs(state_.pen.style).empty();
    auto level_run = [&](const Vertex& from, const Vertex& to) {
        // Gives the same pixels as the stepper, in either direction. From x = 2 to 5 the run is 2,
        // 3, 4; from 5 to 2 it is 3, 4, 5, as the start is painted and the end is not.
        const std::int64_t first = from.x < to.x ? from.x : to.x + 1;
        const std::int64_t last = from.x < to.x ? to.x - 1 : from.x;  // inclusive
        // The run is trimmed only sideways below, so its row has to be tested here.
        if (from.y < box.top || from.y >= box.bottom) return;
        const raster::PixelRect run{
            static_cast<std::int32_t>(std::max<std::int64_t>(first, box.left)),
            static_cast<std::int32_t>(from.y),
            static_cast<std::int32_t>(std::min<std::int64_t>(last + 1, box.right)),
            static_cast<std::int32_t>(from.y + 1)};
        auto lay = [&](const raster::PixelRect& part) {
            if (part.empty()) return;
            std::uint8_t* pixel = target_.row(part.top) + 3 * static_cast<std::size_t>(part.left);
            for (std::int32_t x = part.left; x < part.right; ++x, pixel += 3) {
                pixel[0] = b;
                pixel[1] = g;
                pixel[2] = r;
            }
        };
        if (!clip) {
            lay(run);
            return;
        }
        // Parts that overlap would only write the same colour again.
        for (const raster::PixelRect& part : *clip)
            lay(raster::intersect(run, part));
    };
    for (std::size_t i = 1; i < kept.size(); ++i) {
        const Vertex& from = kept[i - 1];
        const Vertex& to = kept[i];
        // Dashed lines must go through the stepper, which keeps the place in the pattern. A solid
        // pen has no such place to lose, so runs and stepped segments can be mixed freely.
        if (solid && from.y == to.y && from.x != to.x) {
            level_run(from, to);
        } else {
            stepper.segment(from.x, from.y, to.x, to.y);
        }
    }
    return true;
}

// Outlines of boxes run through the box's first and last device pixels (right and bottom edges
// exclusive), each landing on the bitmap pixel nearest to it.
void Playback::rectangle(const Rect& box) {
    // The corners may come in either order, so they are sorted before they are turned into device
    // coordinates.
    const double l = dx(std::min(box.left, box.right)), r = dx(std::max(box.left, box.right));
    const double t = dy(std::min(box.top, box.bottom)), b = dy(std::max(box.top, box.bottom));
    draw_figure(
        [&](cairo_t* cr) {
            cairo_rectangle(cr, edge_x(l), edge_y(t), edge_x(r) - edge_x(l), edge_y(b) - edge_y(t));
        },
        [&](cairo_t* cr) {
            cairo_move_to(cr, centre_x(l), centre_y(t));
            // A device box from 10 to 20 has its outline through 10 and 19, while the fill above
            // reaches the edge at 20.
            cairo_line_to(cr, centre_x(r - 1), centre_y(t));
            cairo_line_to(cr, centre_x(r - 1), centre_y(b - 1));
            cairo_line_to(cr, centre_x(l), centre_y(b - 1));
            cairo_close_path(cr);
        },
        l, t, r, b);
}

void Playback::ellipse(const Rect& box) {
    const double l = dx(std::min(box.left, box.right)), r = dx(std::max(box.left, box.right));
    const double t = dy(std::min(box.top, box.bottom)), b = dy(std::max(box.top, box.bottom));
    draw_figure(
        [&](cairo_t* cr) {
            // Centre and radii are half the sum and half the difference of the mapped edges, so
            // the ellipse touches the same edges that a filled rectangle would.
            add_ellipse(cr, (edge_x(l) + edge_x(r)) / 2, (edge_y(t) + edge_y(b)) / 2,
                        (edge_x(r) - edge_x(l)) / 2, (edge_y(b) - edge_y(t)) / 2);
        },
        [&](cairo_t* cr) {
            add_ellipse(cr, (centre_x(l) + centre_x(r - 1)) / 2,
                        (centre_y(t) + centre_y(b - 1)) / 2, (centre_x(r - 1) - centre_x(l)) / 2,
                        (centre_y(b - 1) - centre_y(t)) / 2);
        },
        l, t, r, b);
}

// EMR_ROUNDRECT: the box (inclusive-exclusive as for a rectangle) and the corner ellipse's size.
void Playback::round_rect(std::span<const std::uint8_t> record) {
    // The last field, the corner's height, starts at byte 28 and takes 4.
    if (record.size() < 32) return;
    const Rect box{field(record, 8), field(record, 12), field(record, 16), field(record, 20)};
    const double ew = length_x(field(record, 24)), eh = length_y(field(record, 28));
    const double l = dx(std::min(box.left, box.right)), r = dx(std::max(box.left, box.right));
    const double t = dy(std::min(box.top, box.bottom)), b = dy(std::max(box.top, box.bottom));
    // The corner sizes are lengths and not positions, so they take only the scale from device to
    // bitmap. Its sign, negative when the mapping mirrors, is dropped.
    const double sx = std::abs(mapping_.scaleX), sy = std::abs(mapping_.scaleY);
    draw_figure(
        [&](cairo_t* cr) {
            add_round_rect(cr, edge_x(l), edge_y(t), edge_x(r), edge_y(b), ew * sx, eh * sy);
        },
        [&](cairo_t* cr) {
            add_round_rect(cr, centre_x(l), centre_y(t), centre_x(r - 1), centre_y(b - 1), ew * sx,
                           eh * sy);
        },
        l, t, r, b);
}

// EMR_POLYPOLYGON, EMR_POLYPOLYLINE and their 16-bit forms: bounds, the number of figures and of
// points, each figure's point count, then the points. Polygons are closed and filled together
// (so the fill mode decides where figures overlap); polylines are outlines only.
void Playback::poly_poly(std::span<const std::uint8_t> record, std::uint32_t type) {
    if (record.size() < 32) return;
    const std::uint32_t figures = static_cast<std::uint32_t>(field(record, 24));
    const std::uint32_t count = static_cast<std::uint32_t>(field(record, 28));
    const bool small = type == EMR_POLYPOLYLINE16 || type == EMR_POLYPOLYGON16;
    const std::size_t pointSize = small ? 4 : 8;
    // Every count must fit in the record before anything is read.
    const std::size_t available = record.size() - 32;
    // This test must come first: it makes sure that the figure counts fit, so that the subtraction
    // in the next test cannot wrap round. In a record of 60 bytes, 28 are available; two figures
    // use 8, and the other 20 hold at most five 16-bit points or two 32-bit ones.
    if (figures == 0 || figures > available / 4) return;
    if (count > (available - std::size_t{figures} * 4) / pointSize) return;
    std::vector<std::uint32_t> sizes(figures);
    // Summed in 64 bits, so that huge counts cannot wrap round to a matching total.
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < figures; ++i) {
        sizes[i] = static_cast<std::uint32_t>(field(record, 32 + 4 * std::size_t{i}));
        total += sizes[i];
    }
    // The path below walks the points by these sizes alone, so a sum that differs from the count
    // would run past the points or leave some out.
    if (total != count) return;
    const std::size_t pointsAt = 32 + 4 * std::size_t{figures};
    std::vector<Point> points(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = pointsAt + pointSize * i;
        if (small) {
            points[i] = {platform::read_le<std::int16_t>(record, at).value_or(0),
                         platform::read_le<std::int16_t>(record, at + 2).value_or(0)};
        } else {
            points[i] = {field(record, at), field(record, at + 4)};
        }
    }
    if (points.empty()) return;
    double l, t, r, b;
    device_bounds(points, l, t, r, b);
    const bool closed = type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16;
    auto path = [&](cairo_t* cr) {
        // The index runs on from one figure to the next, since the points of all figures lie in
        // one list.
        std::size_t at = 0;
        for (const std::uint32_t size : sizes) {
            for (std::uint32_t i = 0; i < size; ++i, ++at) {
                const double x = centre_x(dx(points[at].x)), y = centre_y(dy(points[at].y));
                if (i == 0) {
                    cairo_move_to(cr, x, y);
                } else {
                    cairo_line_to(cr, x, y);
                }
            }
            // A figure without points has added nothing to the path that could be closed.
            if (closed && size > 0) cairo_close_path(cr);
        }
    };
    draw_figure(closed ? PathBuilder(path) : PathBuilder(), path, l, t, r, b);
}

void Playback::arc_figure(const ArcRecord& arc, std::uint32_t type) {
    const double l = dx(std::min(arc.box.left, arc.box.right));
    const double r = dx(std::max(arc.box.left, arc.box.right));
    const double t = dy(std::min(arc.box.top, arc.box.bottom));
    const double b = dy(std::max(arc.box.top, arc.box.bottom));
    const double cx = (l + r) / 2, cy = (t + b) / 2;
    const double rx = (r - l) / 2, ry = (b - t) / 2;
    // A box without width or height draws nothing; the radii are divisors in the lines below.
    if (rx <= 0 || ry <= 0) return;
    // The radials' angles on the unit circle of the ellipse; the engine draws counterclockwise,
    // which on a y-down page is the direction of falling angles.
    const double start = std::atan2((dy(arc.start.y) - cy) / ry, (dx(arc.start.x) - cx) / rx);
    double end = std::atan2((dy(arc.end.y) - cy) / ry, (dx(arc.end.x) - cx) / rx);
    // Radials in the same direction mean the whole ellipse. cairo would draw nothing between equal
    // angles, so the end is put a full turn lower.
    if (std::abs(start - end) < 1e-9) end = start - 2 * std::numbers::pi;

    auto build = [&, type](cairo_t* cr, double ecx, double ecy, double erx, double ery) {
        // The outline can be flat when the device box is not, as it ends one device pixel earlier.
        if (erx <= 0 || ery <= 0) return;
        // A pie starts at its centre: cairo joins that point to the start of the arc, and closing
        // draws the other radius. The move comes before the scaling because the centre is given in
        // bitmap coordinates.
        if (type == EMR_PIE) cairo_move_to(cr, limited(ecx), limited(ecy));
        cairo_save(cr);
        cairo_translate(cr, limited(ecx), limited(ecy));
        cairo_scale(cr, erx, ery);
        // An arc or a chord must not be joined to whatever point the path had before.
        if (type != EMR_PIE) cairo_new_sub_path(cr);
        cairo_arc_negative(cr, 0, 0, 1, start, end);
        cairo_restore(cr);
        // Closing gives a chord its straight side; an arc stays open.
        if (type != EMR_ARC) cairo_close_path(cr);
    };
    PathBuilder fill;
    // An arc encloses nothing, so its fill builder stays empty and draw_figure asks for no brush.
    if (type != EMR_ARC) {
        fill = [&](cairo_t* cr) {
            build(cr, (edge_x(l) + edge_x(r)) / 2, (edge_y(t) + edge_y(b)) / 2,
                  (edge_x(r) - edge_x(l)) / 2, (edge_y(b) - edge_y(t)) / 2);
        };
    }
    draw_figure(
        fill,
        [&](cairo_t* cr) {
            build(cr, (centre_x(l) + centre_x(r - 1)) / 2, (centre_y(t) + centre_y(b - 1)) / 2,
                  (centre_x(r - 1) - centre_x(l)) / 2, (centre_y(b - 1) - centre_y(t)) / 2);
        },
        l, t, r, b);
}

void Playback::device_bounds(std::span<const Point> points, double& left, double& top,
                             double& right, double& bottom) const {
    // The limits start inside out so that the first point sets all four. Without points they stay
    // that way, which is why the callers return early on an empty list.
    left = top = 1e300;
    right = bottom = -1e300;
    for (const Point& p : points) {
        left = std::min(left, dx(p.x));
        right = std::max(right, dx(p.x));
        top = std::min(top, dy(p.y));
        bottom = std::max(bottom, dy(p.y));
    }
}

void Playback::poly(const PolyRecord& poly, std::uint32_t type) {
    const auto& points = poly.points;
    if (points.empty()) return;
    double l, t, r, b;
    device_bounds(points, l, t, r, b);
    const bool bezier = type == EMR_POLYBEZIER || type == EMR_POLYBEZIER16;
    const bool closed = type == EMR_POLYGON || type == EMR_POLYGON16;
    // Open straight lines try the quick route first; when it declines, the same points go through
    // the path below.
    if (!bezier && !closed && direct_polyline(points, l, t, r, b)) return;
    auto path = [&](cairo_t* cr) {
        cairo_move_to(cr, centre_x(dx(points[0].x)), centre_y(dy(points[0].y)));
        if (bezier) {
            // Takes only whole groups of three after the start: of 8 points, the first and two
            // groups are used and the eighth is ignored. A curve stays within the hull of its
            // control points, so bounds taken over all the points contain it.
            for (std::size_t i = 1; i + 2 < points.size(); i += 3) {
                cairo_curve_to(cr, centre_x(dx(points[i].x)), centre_y(dy(points[i].y)),
                               centre_x(dx(points[i + 1].x)), centre_y(dy(points[i + 1].y)),
                               centre_x(dx(points[i + 2].x)), centre_y(dy(points[i + 2].y)));
            }
        } else {
            for (std::size_t i = 1; i < points.size(); ++i) {
                cairo_line_to(cr, centre_x(dx(points[i].x)), centre_y(dy(points[i].y)));
            }
        }
        if (closed) cairo_close_path(cr);
    };
    draw_figure(closed ? PathBuilder(path) : PathBuilder(), path, l, t, r, b);
}

// Starts a fresh recording and drops any earlier path, finished or not. The scratch surface may go
// out of scope here because the context keeps its own reference to it.
void Playback::begin_path() {
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> scratch(
        cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
    pathRecording_.reset(cairo_create(scratch.get()));
    path_.reset();
    pathHasBox_ = false;
}

void Playback::end_path() {
    // An end without a begin leaves an earlier finished path as it was.
    if (!pathRecording_) return;
    // The path is copied out before the context that owns it is released. A failed copy is
    // dropped, so draw_path finds no path and paints nothing.
    path_.reset(cairo_copy_path(pathRecording_.get()));
    pathRecording_.reset();
    if (path_ && path_->status != CAIRO_STATUS_SUCCESS) path_.reset();
}

// Grows the box of the recorded path, kept in device coordinates as left, top, right, bottom. The
// first figure sets it outright, since the old values belong to an earlier path.
void Playback::extend_path_box(double left, double top, double right, double bottom) {
    if (!pathHasBox_) {
        pathBox_[0] = left, pathBox_[1] = top, pathBox_[2] = right, pathBox_[3] = bottom;
        pathHasBox_ = true;
        return;
    }
    pathBox_[0] = std::min(pathBox_[0], left), pathBox_[1] = std::min(pathBox_[1], top);
    pathBox_[2] = std::max(pathBox_[2], right), pathBox_[3] = std::max(pathBox_[3], bottom);
}

void Playback::draw_path(std::uint32_t type) {
    // Nothing is drawn while a recording is still open, nor when there is no finished path or no
    // figure gave it a box.
    if (pathRecording_ || !path_ || !pathHasBox_) return;
    // Drawing uses the path up: it is moved out of the player, so a second call finds none. The
    // local owner keeps it alive while the builders append it.
    const std::unique_ptr<cairo_path_t, CairoPathFree> path = std::move(path_);
    const PathBuilder builder = [&](cairo_t* cr) { cairo_append_path(cr, path.get()); };
    // Stroking leaves out the fill and filling leaves out the outline; any other type does both
    // with the same path.
    draw_figure(type == EMR_STROKEPATH ? PathBuilder() : builder,
                type == EMR_FILLPATH ? PathBuilder() : builder, pathBox_[0], pathBox_[1],
                pathBox_[2], pathBox_[3]);
}

void Playback::line_to(Point to) {
    const Point from = state_.currentPos;
    // The position moves before any of the returns below, so the next line starts here even if
    // this one paints nothing.
    state_.currentPos = to;
    if (pathRecording_) {
        // In a path a line continues the figure from the current position.
        cairo_t* cr = pathRecording_.get();
        // A move is needed only at the start of a figure. Moving each time would break the line
        // into separate pieces and lose the joins between them.
        if (!cairo_has_current_point(cr))
            cairo_move_to(cr, centre_x(dx(from.x)), centre_y(dy(from.y)));
        cairo_line_to(cr, centre_x(dx(to.x)), centre_y(dy(to.y)));
        extend_path_box(std::min(dx(from.x), dx(to.x)), std::min(dy(from.y), dy(to.y)),
                        std::max(dx(from.x), dx(to.x)), std::max(dy(from.y), dy(to.y)));
        return;
    }
    const Point ends[2] = {from, to};
    if (direct_polyline(ends, std::min(dx(from.x), dx(to.x)), std::min(dy(from.y), dy(to.y)),
                        std::max(dx(from.x), dx(to.x)), std::max(dy(from.y), dy(to.y)))) {
        return;
    }
    // Reached by wide pens and by raster operations other than a plain copy; a line has no fill.
    draw_figure(
        PathBuilder(),
        [&](cairo_t* cr) {
            cairo_move_to(cr, centre_x(dx(from.x)), centre_y(dy(from.y)));
            cairo_line_to(cr, centre_x(dx(to.x)), centre_y(dy(to.y)));
        },
        std::min(dx(from.x), dx(to.x)), std::min(dy(from.y), dy(to.y)),
        std::max(dx(from.x), dx(to.x)), std::max(dy(from.y), dy(to.y)));
}

void Playback::pattern_blit(const BitBltRecord& blit) {
    // The third byte of the operation code is the table index that combines pattern, source and
    // bitmap: PATCOPY, 0x00F00021, gives 0xF0.
    const std::uint8_t index = static_cast<std::uint8_t>(blit.rop >> 16);
    const double x0 = dx(blit.dest.x), y0 = dy(blit.dest.y);
    const raster::PixelRect box =
        pixel_rect(x0, y0, x0 + length_x(blit.destSize.cx), y0 + length_y(blit.destSize.cy));
    const std::optional<raster::Ink> brush = brush_ink();
    // Without a brush only operations that need the pattern are skipped. BLACKNESS, for example,
    // ignores it and still paints, with the default ink below having no effect.
    if (raster::rop3_uses_pattern(index) && !brush) return;
    const raster::Ink ink = brush.value_or(raster::Ink{});
    // Colour of the gaps between hatch lines: the ink's own background if it has one, otherwise
    // the current background colour.
    const ColorRef back = ink.background.value_or(state_.bkColor);
    for (const raster::PixelRect& part : raster::visible_parts(box, state_.clip, target_)) {
        for (std::int32_t y = part.top; y < part.bottom; ++y) {
            std::uint8_t* row = target_.row(y);
            for (std::int32_t x = part.left; x < part.right; ++x) {
                // A negative hatch means a plain colour. The hatch is looked up by bitmap position
                // and not from the blit's corner, so neighbouring blits join without a seam.
                const ColorRef p =
                    ink.hatch < 0 || raster::hatch_bit(ink.hatch, x, y) ? ink.color : back;
                std::uint8_t* pixel = row + 3 * x;
                // Works on one colour byte at a time, blue first as the bitmap stores it. A
                // pattern blit has no source, so 0 is passed for it, and the old pixel value is
                // the destination operand.
                pixel[0] = raster::rop3(index, static_cast<std::uint8_t>(p >> 16), 0, pixel[0]);
                pixel[1] = raster::rop3(index, static_cast<std::uint8_t>(p >> 8), 0, pixel[1]);
                pixel[2] = raster::rop3(index, static_cast<std::uint8_t>(p), 0, pixel[2]);
            }
        }
    }
}

}  // namespace platform::player
