/*
 * Turns graphics records into drawing calls for two outputs, a metafile device context and a PDF
 * page, either or both of which may be in use. Each record first settles pen and brush, then its
 * own clip, then goes through one switch per output, and the clip is undone at the end. Scan lines
 * are the exception to this record-by-record scheme: a begin record opens a run in the page's
 * translation state, the span records add to it, and the end record paints the PDF part in one go.
 * That run state and the cached PDF colours carry over between records, so records must arrive in
 * their spooled order.
 */
#include "printconv/pagexlate/shapes.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <span>

#include "pdfwriter/pdf.h"
#include "printconv/pagexlate/drawing_state.h"
#include "printconv/pagexlate/page_translation.h"
#include "printconv/pagexlate/shape_geometry.h"

namespace printconv {

namespace emf = platform::emf;
using spool::OutputRecord;
using spool::Point;

namespace {

// Brings a 64-bit result back into 32 bits by holding it at the limits instead of wrapping. A
// width from -2000000000 to 2000000000 is 4000000000 and becomes 2147483647, still positive, where
// a plain cast would give a negative width.
std::int32_t saturate(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Takes 64 bits so that callers can subtract two 32-bit coordinates without overflow before
// rounding. A float holds whole numbers exactly up to 16777216; 16777217 already rounds to that
// value.
float to_float(std::int64_t value) {
    return static_cast<float>(value);
}

// A plain one-pixel solid pen: a scan-line run drawn with it is traced into polygons.
bool has_plain_scan_pen(const OutputRecord& record) {
    // Only a width of exactly 1 counts; a solid pen of width 0 or 2 leaves the run untraced.
    return record.hasPen() && record.pen.style == spool::PS_SOLID && record.pen.widthX == 1;
}

// The record's points from `first` on, for the metafile calls.
std::span<const emf::Point> metafile_points(PageTranslation& state, const OutputRecord& record) {
    // The returned span looks into the shared scratch buffer, so it is valid only until the next
    // call refills it. Reusing the buffer keeps its capacity from record to record.
    auto& points = state.pointScratch;
    points.clear();
    points.reserve(record.pointCount);
    for (std::size_t i = 0; i < record.pointCount; ++i) {
        const Point p = record.point(i);
        points.push_back({p.x, p.y});
    }
    return points;
}

emf::Rect box_of(Point corner0, Point corner1) {
    return {corner0.x, corner0.y, corner1.x, corner1.y};
}

emf::Point emf_point(Point p) {
    return {p.x, p.y};
}

// ---- Page metafile ----------------------------------------------------------------------------

void draw_metafile_shape(PageTranslation& state, emf::MetafileDC& dc, const OutputRecord& r) {
    const std::size_t count = r.pointCount;
    switch (r.style) {
        case spool::STYLE_POLYBEZIER:
            dc.poly_bezier(metafile_points(state, r));
            break;
        case spool::STYLE_ARC:
            // Points 0 and 1 are the corners of the ellipse's box, points 2 and 3 give the start
            // and end directions. A record with another count is skipped whole.
            if (count == 5)
                dc.arc(box_of(r.point(0), r.point(1)), emf_point(r.point(2)),
                       emf_point(r.point(3)));
            break;
        case spool::STYLE_PIE:
            if (count == 5)
                dc.pie(box_of(r.point(0), r.point(1)), emf_point(r.point(2)),
                       emf_point(r.point(3)));
            break;
        case spool::STYLE_CHORD:
            if (count == 5)
                dc.chord(box_of(r.point(0), r.point(1)), emf_point(r.point(2)),
                         emf_point(r.point(3)));
            break;
        case spool::STYLE_SCANLINES:
            if (count > 0) {
                // Point 0 carries only the row, in its y. Each later point is a span whose x and y
                // are both horizontal positions: (0,50), (10,20), (30,35) draws 10 to 20 and 30 to
                // 35 on row 50.
                const std::int32_t row = r.point(0).y;
                for (std::size_t i = 1; i < count; ++i) {
                    const Point span = r.point(i);
                    dc.move_to({span.x, row});
                    dc.line_to({span.y, row});
                }
            }
            break;
        case spool::STYLE_RECTANGLE:
            if (count != 2) break;
            if (r.patInvert()) {
                const Point p0 = r.point(0);
                const Point p1 = r.point(1);
                // The blit takes a width and height where the rectangle call takes corners, so the
                // differences are formed in 64 bits and then saturated.
                dc.pat_blt(p0.x, p0.y, saturate(std::int64_t{p1.x} - p0.x),
                           saturate(std::int64_t{p1.y} - p0.y), emf::PATINVERT);
            } else {
                dc.rectangle(box_of(r.point(0), r.point(1)));
            }
            break;
        case spool::STYLE_ELLIPSE:
        case spool::STYLE_CIRCLE:
            if (count == 2) dc.ellipse(box_of(r.point(0), r.point(1)));
            break;
        case spool::STYLE_POLYLINE:
            dc.polyline(metafile_points(state, r));
            break;
        case spool::STYLE_WINDPOLYGON:
        case spool::STYLE_ALTPOLYGON:
            // The fill mode stays set in the device context after the call, so each polygon sets
            // its own and does not inherit the one before it.
            dc.set_poly_fill_mode(r.style == spool::STYLE_WINDPOLYGON ? emf::WINDING
                                                                      : emf::ALTERNATE);
            dc.polygon(metafile_points(state, r));
            break;
        default:
            break;
    }
}

// ---- PDF page ---------------------------------------------------------------------------------

bool same(Point a, Point b) {
    return a == b;
}

// Polylines and polygons: a closed axis-parallel rectangle becomes one rectangle; otherwise
// repeated points and points on the line through their neighbours are dropped. True when the
// path is that one rectangle (a closed figure already).
bool write_simplified_path(PdfWriter* pdf, const OutputRecord& r) {
    const std::size_t count = r.pointCount;
    if (count == 5 && r.point(4) == r.point(0)) {
        const Point p0 = r.point(0), p1 = r.point(1), p2 = r.point(2), p3 = r.point(3),
                    p4 = r.point(4);
        // The five points may start with a horizontal or a vertical edge. (0,0), (10,0), (10,5),
        // (0,5), (0,0) passes the first test and becomes a rectangle at (0,0), 10 wide and 5 high.
        // Points 0 and 2 are opposite corners, so width and height are negative when point 2 lies
        // left of or above point 0.
        const bool flatFirst = p0.y == p1.y && p1.x == p2.x && p2.y == p3.y && p3.x == p4.x;
        const bool steepFirst = p0.x == p1.x && p1.y == p2.y && p2.x == p3.x && p3.y == p4.y;
        if (flatFirst || steepFirst) {
            PDF_path_rect_inline(pdf, to_float(p0.x), to_float(p0.y),
                                 to_float(std::int64_t{p2.x} - p0.x),
                                 to_float(std::int64_t{p2.y} - p0.y));
            PDF_set_fill_rule(pdf, "winding");
            return true;
        }
    }
    // From here `last` is the last point written and `queued` the newest one still held back. A
    // point is written only once its successor shows that the path turns there. The caller must
    // rule out an empty record, since point 0 is read unconditionally.
    Point last = r.point(0);
    PDF_path_move(pdf, to_float(last.x), to_float(last.y));
    bool pending = false;
    Point queued;
    for (std::size_t i = 1; i < count; ++i) {
        const Point next = r.point(i);
        // The comparison is with the held-back point when there is one, because that is the newest
        // point of the path. If all points are equal, only the move is written.
        if (same(next, pending ? queued : last)) continue;
        if (pending) {
            // The two products are equal when `last`, `queued` and `next` lie on one line. With
            // (0,0), (5,0), (10,0) both are 0 and (5,0) is dropped; with (10,10) next, they are 0
            // and 100, so the line to (10,0) is written.
            const double cross1 = (double(next.x) - last.x) * (double(queued.y) - last.y);
            const double cross2 = (double(next.y) - last.y) * (double(queued.x) - last.x);
            if (cross1 != cross2) {
                PDF_path_line(pdf, to_float(queued.x), to_float(queued.y));
                last = queued;
            }
        }
        queued = next;
        pending = true;
    }
    // The final point has no successor to trigger its writing, so it is flushed here.
    if (pending) PDF_path_line(pdf, to_float(queued.x), to_float(queued.y));
    return false;
}

void write_curves(PdfWriter* pdf, std::span<const CurvePoint> points) {
    // Point 0 is the start, which the caller has already moved or drawn a line to; each following
    // three are two control points and an end point. 13 points give four curves, and an incomplete
    // last group is left out.
    for (std::size_t i = 1; i + 2 < points.size(); i += 3) {
        PDF_path_curve(pdf, static_cast<float>(points[i].x), static_cast<float>(points[i].y),
                       static_cast<float>(points[i + 1].x), static_cast<float>(points[i + 1].y),
                       static_cast<float>(points[i + 2].x), static_cast<float>(points[i + 2].y));
    }
}

void move_to(PdfWriter* pdf, const CurvePoint& p) {
    PDF_path_move(pdf, static_cast<float>(p.x), static_cast<float>(p.y));
}

void write_stroke_and_fill_colour(PdfWriter* pdf, PdfStateCache& cache, std::uint32_t colour) {
    constexpr float SCALE = 0.003921569f;
    // The lowest byte is red, then green, then blue, so 0x0000FF is pure red. The reduced value is
    // what the cache stores, so it must also be the one compared. Each cache field changes only
    // together with its PDF operator; otherwise a later colour change would be skipped by mistake.
    const std::uint32_t c = colour24(colour);
    const float red = static_cast<float>(c & 0xFF) * SCALE;
    const float green = static_cast<float>((c >> 8) & 0xFF) * SCALE;
    const float blue = static_cast<float>((c >> 16) & 0xFF) * SCALE;
    if (c != cache.strokeColour) {
        PDF_setrgbcolor_stroke(pdf, red, green, blue);
        cache.strokeColour = c;
    }
    if (c != cache.fillColour) {
        PDF_setrgbcolor_fill(pdf, red, green, blue);
        cache.fillColour = c;
    }
}

void draw_pdf_shape(JobContext& job, PageTranslation& state, const OutputRecord& r) {
    PdfWriter* pdf = job.pdf;
    const std::size_t count = r.pointCount;
    switch (r.style) {
        case spool::STYLE_POLYBEZIER:
            if (count == 0) break;
            PDF_path_move(pdf, to_float(r.point(0).x), to_float(r.point(0).y));
            // Each curve needs three points after the current one. A count of 7 gives two curves;
            // a count of 6 gives one, and the last two points are ignored.
            for (std::size_t k = 1; 3 * k < count; ++k) {
                const Point a = r.point(3 * k - 2), b = r.point(3 * k - 1), c = r.point(3 * k);
                PDF_path_curve(pdf, to_float(a.x), to_float(a.y), to_float(b.x), to_float(b.y),
                               to_float(c.x), to_float(c.y));
            }
            choose_paint(job, false);
            break;
        case spool::STYLE_ARC:
        case spool::STYLE_PIE:
        case spool::STYLE_CHORD: {
            if (count != 5) break;
            const auto points = arc_curve_points(r.point(0), r.point(1), r.point(2), r.point(3));
            // Leaving before any path operator also skips the paint call, which would have no path
            // to paint.
            if (points.empty()) break;
            // A pie starts at the centre and runs out to the arc's start, so closing it draws the
            // second radius. A chord starts on the arc itself, so closing it draws the straight
            // edge. An arc stays open.
            if (r.style == spool::STYLE_PIE) {
                move_to(pdf, ellipse_centre(r.point(0), r.point(1)));
                PDF_path_line(pdf, static_cast<float>(points[0].x),
                              static_cast<float>(points[0].y));
            } else {
                move_to(pdf, points[0]);
            }
            write_curves(pdf, points);
            if (r.style == spool::STYLE_ARC) {
                choose_paint(job, false);
            } else {
                PDF_path_close(pdf);
                choose_paint(job, true);
            }
            break;
        }
        case spool::STYLE_SCANLINES:
            if (count == 0) break;
            for (std::size_t i = 1; i < count; ++i) {
                const Point span = r.point(i);
                const std::int32_t row = r.point(0).y;
                // Nothing is painted here. Traced spans are collected, the others lengthen the
                // current path, and close_scan_run paints either kind.
                if (state.scanRun.trace) {
                    state.scanRun.trace->add_span(span.x, span.y, row);
                } else {
                    PDF_path_move(pdf, to_float(span.x), to_float(row));
                    PDF_path_line(pdf, to_float(span.y), to_float(row));
                    state.scanRun.pathStarted = true;
                }
            }
            break;
        case spool::STYLE_RECTANGLE: {
            if (count != 2) break;
            const Point p0 = r.point(0), p1 = r.point(1);
            PDF_set_fill_rule(pdf, "winding");
            // The second corner is exclusive, as in the graphics engine's rectangle call, so the
            // outline runs through the last pixel inside it: corners (10,10) and (20,30) give a
            // path 9 wide and 19 high.
            PDF_path_rect_inline(pdf, to_float(p0.x), to_float(p0.y),
                                 to_float(std::int64_t{p1.x} - p0.x - 1),
                                 to_float(std::int64_t{p1.y} - p0.y - 1));
            choose_paint(job, true);
            break;
        }
        case spool::STYLE_ELLIPSE:
        case spool::STYLE_CIRCLE: {
            if (count != 2) break;
            const auto points = ellipse_curve_points(r.point(0), r.point(1));
            move_to(pdf, points[0]);
            write_curves(pdf, points);
            choose_paint(job, true);
            break;
        }
        case spool::STYLE_POLYLINE:
            if (count == 0) break;
            // The result is not needed: a polyline is never closed here, and it takes the
            // open-path paint even when it came out as a rectangle.
            write_simplified_path(pdf, r);
            choose_paint(job, false);
            break;
        case spool::STYLE_WINDPOLYGON:
        case spool::STYLE_ALTPOLYGON:
            if (count == 0) break;
            // The rectangle shortcut replaces this rule with winding, which makes no difference
            // there, since a single rectangle has the same interior under both rules.
            PDF_set_fill_rule(pdf, r.style == spool::STYLE_WINDPOLYGON ? "winding" : "evenodd");
            // The page metafile's polygon is a closed outline: its last edge leads back to the
            // first point whether or not the application repeated it.
            if (!write_simplified_path(pdf, r)) PDF_path_close(pdf);
            choose_paint(job, true);
            break;
        default:
            break;
    }
}

// ---- Scan-line runs ---------------------------------------------------------------------------

// Begin scan: the run's pen decides whether its spans are traced into polygons. A traced run
// still draws its spans into the page metafile with its pen.
void open_scan_run(JobContext& job, PageTranslation& state, const OutputRecord& r, int dpi,
                   unsigned targetFlags) {
    // A run still open at this point is dropped without being painted, so its trace cannot leak
    // into the new one.
    reset_scan_run(job);
    state.scanRun.open = true;
    const bool plain = has_plain_scan_pen(r);
    if (plain) {
        try {
            state.scanRun.trace = std::make_unique<ScanTrace>(r.pen.colour);
        } catch (const std::bad_alloc&) {
            state.scanRun.trace.reset();  // the run falls back to plain span lines
        }
    }
    const spool::Pen* pen = r.hasPen() ? &r.pen : nullptr;
    const spool::Brush* brush = r.hasBrush() ? &r.brush : nullptr;
    // A traced run sends its pen and brush to the metafile only, because close_scan_run sets the
    // PDF colours itself. If the trace could not be allocated, the spans are stroked in the PDF
    // too, so all targets need the pen. For other pens, draw_output_record has dealt with the pen
    // before this call.
    if (state.scanRun.trace) {
        apply_pen_and_brush(job, pen, brush, r.drawMode, dpi, targetFlags & TARGET_METAFILE);
    } else if (plain) {
        apply_pen_and_brush(job, pen, brush, r.drawMode, dpi, targetFlags);
    }
}

// End scan: a traced run is painted in its colour as one path of closed regions.
void close_scan_run(JobContext& job, PageTranslation& state, bool pdf) {
    ScanRun& run = state.scanRun;
    if (pdf) {
        if (run.trace) {
            write_stroke_and_fill_colour(job.pdf, state.pdfState, run.trace->colour());
            run.trace->write_regions(job.pdf);
            // A run without spans wrote no path, and painting no path is an error.
            if (state.maskFilter.state != MaskGroupState::ReplayMask && !run.trace->empty()) {
                PDF_fill_stroke(job.pdf);
            }
        } else if (run.pathStarted) {
            // The flag is set by the first untraced span, so a run without spans does not reach
            // the paint call.
            choose_paint(job, false);
        }
    }
    reset_scan_run(job);
}

}  // namespace

OutputRecord effective_output_record(const OutputRecord& record) {
    OutputRecord drawn = record;
    if (record.style == spool::STYLE_BEGINSCAN && record.hasBrush()) {
        // The new pen meets has_plain_scan_pen, so a begin record with a brush is traced, whatever
        // pen it came with. The flag must be set along with it, because the pen is used only where
        // hasPen() holds.
        drawn.pen = spool::Pen{record.brush.colour, spool::PS_SOLID, 1, record.pen.widthY};
        drawn.flags |= spool::OUT_HAS_PEN;
    }
    return drawn;
}

void reset_scan_run(JobContext& job) {
    // Also destroys the trace and its collected spans. Path operators already sent to the PDF are
    // not taken back.
    ScanRun& run = page_translation(job).scanRun;
    run.trace.reset();
    run.open = false;
    run.pathStarted = false;
}

void draw_output_record(JobContext& job, const OutputRecord& r, int dpi,
                        const spool::Rect& printable, unsigned targetFlags) {
    PageTranslation& state = page_translation(job);
    const bool pdf = pdf_in_use(job, targetFlags);
    emf::MetafileDC* dc = metafile_in_use(job, targetFlags) ? state.pageMetafileDC.get() : nullptr;

    // Pen, brush and draw mode; a run of scan lines keeps the pen of its begin record.
    if (r.style == spool::STYLE_BEGINSCAN) {
        // Must come before open_scan_run, which marks the run as open. Plain pens are left to that
        // function, since the targets they go to depend on whether a trace exists.
        if (!state.scanRun.open && !has_plain_scan_pen(r)) {
            apply_pen_and_brush(job, r.hasPen() ? &r.pen : nullptr,
                                r.hasBrush() ? &r.brush : nullptr, r.drawMode, dpi, targetFlags);
        }
        open_scan_run(job, state, r, dpi, targetFlags);
        return;
    }
    if (r.style == spool::STYLE_ENDSCAN) {
        close_scan_run(job, state, pdf);
        return;
    }
    // While a run is open, a record's own pen, brush and draw mode are ignored, whatever its
    // style. This also comes before the clip's save, so the choice made here is not undone by the
    // restore at the end.
    if (!state.scanRun.open) {
        apply_pen_and_brush(job, r.hasPen() ? &r.pen : nullptr, r.hasBrush() ? &r.brush : nullptr,
                            r.drawMode, dpi, targetFlags);
    }

    // The record's clip rectangle, for this record only.
    bool metafileSaved = false;
    bool pdfSaved = false;
    PdfStateCache savedCache;
    if (r.hasClip()) {
        // A zero from save_dc means nothing was saved. The clip is then skipped, since it could
        // not be removed again and would cut off later records.
        if (dc != nullptr && dc->save_dc() != 0) {
            metafileSaved = true;
            // The record's clip includes its right and bottom pixels, while the metafile rectangle
            // excludes them, hence the added 1; an edge already at the 32-bit maximum stays there.
            const emf::Rect logical{r.clip.left, r.clip.top,
                                    saturate(std::int64_t{r.clip.right} + 1),
                                    saturate(std::int64_t{r.clip.bottom} + 1)};
            dc->select_clip_rect(dc->lp_to_dp(logical));
        }
        const MaskGroupState filter = state.maskFilter.state;
        // A clip that covers the printable area would change nothing, so it is not written to the
        // PDF. With a printable area from 100 to 2100, a clip from 0 to 2000 is not narrower, but
        // one ending at 1999 is.
        const bool narrower = r.clip.left > 0 || r.clip.top > 0 ||
                              r.clip.right < std::int64_t{printable.right} - printable.left ||
                              r.clip.bottom < std::int64_t{printable.bottom} - printable.top;
        if (pdf && narrower && filter != MaskGroupState::ReplayPattern) {
            PDF_set_fill_rule(job.pdf, "winding");
            // During a mask replay the clip is set without a save, so it stays in force after this
            // record. Otherwise the cache is saved with the PDF state, so that both go back
            // together.
            if (filter != MaskGroupState::ReplayMask) {
                savedCache = save_pdf_state(job.pdf, state.pdfState);
                pdfSaved = true;
            }
            // The added 1 counts both end pixels: a clip from 10 to 19 is 10 wide.
            PDF_path_rect_inline(job.pdf, to_float(r.clip.left), to_float(r.clip.top),
                                 to_float(std::int64_t{r.clip.right} - r.clip.left + 1),
                                 to_float(std::int64_t{r.clip.bottom} - r.clip.top + 1));
            PDF_clip_end(job.pdf);
        }
    }

    if (dc != nullptr) draw_metafile_shape(state, *dc, r);
    if (pdf) draw_pdf_shape(job, state, r);

    // Restoring brings back the earlier clip, and the saved copy brings the colour cache back in
    // line with it.
    if (pdfSaved) restore_pdf_state(job.pdf, state.pdfState, savedCache);
    if (metafileSaved) dc->restore_dc(-1);
}

}  // namespace printconv
