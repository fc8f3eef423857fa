/*
 * Turns one glyph into closed contours in font units, from a font program or from a Type 3 glyph's
 * drawing procedure. For a font program, a path in ems comes from FreeType's unhinted design or,
 * failing that, from MuPDF; outline_path walks it through a matrix into an OutlineBuilder. For
 * Type 3, the procedure runs into a Capture device whose fills go through outline_path and whose
 * image masks go through trace_bitmap, both then turned by orient so that their union fills
 * correctly. Failures inside callbacks are kept in a flag on the Capture or Walk and read once
 * MuPDF has returned, because neither C++ exceptions nor MuPDF's long jumps may cross the other's
 * frames.
 */
#include "pdf2spool/glyph_outlines.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string_view>

namespace pdf2spool {

namespace {

using Polygon = std::vector<std::pair<int, int>>;

// Twice the signed area of a contour (its control points), positive when it turns
// counter-clockwise with y up.
long long twice_area(const Contour& c) {
    // The shoelace sum in 64 bits, as products of two coordinates are added up. The square (0,0),
    // (10,0), (10,10), (0,10) gives 0 + 100 + 100 + 0 = 200, twice its area of 100; walked the
    // other way it gives -200.
    long long sum = 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const ContourPoint& a = c[i];
        // The modulo joins the last point to the first, since a contour is closed without
        // repeating its start.
        const ContourPoint& b = c[(i + 1) % c.size()];
        sum += static_cast<long long>(a.x) * b.y - static_cast<long long>(b.x) * a.y;
    }
    return sum;
}

void reverse(Contour& c) {
    // The first point stays first, so an on-curve start stays on the curve.
    if (c.size() > 1) std::reverse(c.begin() + 1, c.end());
}

// Even-odd ray test against the polygon of the control points: each edge crossed to the right of
// (x, y) flips the answer. Curves count as their control polygon, so the answer is approximate
// close to a curved edge.
bool inside(const Contour& c, double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
        const double xi = c[i].x, yi = c[i].y, xj = c[j].x, yj = c[j].y;
        // The comparison of the two sides comes first and is false for a horizontal edge, so the
        // division by yj - yi cannot be by zero.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

// The contours of one fill, turned so that the non-zero rule fills what the fill's own rule
// fills, with the filled area turning counter-clockwise (fills of one glyph then unite).
void orient(std::vector<Contour>& contours, bool evenOdd) {
    if (evenOdd) {
        // Each contour is turned by how many others enclose it: even depth counter-clockwise, odd
        // depth clockwise. For two nested squares the outer has depth 0 and winds +1, the inner
        // has depth 1 and winds -1, so the non-zero rule sees 0 inside the inner one and leaves
        // the hole.
        for (std::size_t i = 0; i < contours.size(); ++i) {
            int depth = 0;
            // Needs contours with at least one point. Coordinates are whole numbers, so the
            // quarter-unit shift keeps the sample off the height of every vertex and off
            // horizontal and vertical edges.
            const double x = contours[i][0].x + 0.25, y = contours[i][0].y + 0.25;
            for (std::size_t j = 0; j < contours.size(); ++j)
                if (j != i && inside(contours[j], x, y)) ++depth;
            if ((twice_area(contours[i]) > 0) != (depth % 2 == 0)) reverse(contours[i]);
        }
        return;
    }
    // Under the non-zero rule the directions relative to each other carry the meaning, so either
    // all contours are reversed or none. The sign of the summed area decides, which undoes a
    // mirroring matrix and keeps holes as holes.
    long long total = 0;
    for (const Contour& c : contours)
        total += twice_area(c);
    if (total < 0)
        for (Contour& c : contours)
            reverse(c);
}

// C++ exceptions must not cross MuPDF's frames: a step of a device or a path walk that fails
// is kept as a failure (and the steps after it are left out), which refuses the glyph.
template <class F>
void keeping_failure(bool& failed, F&& step) {
    if (failed) return;
    try {
        step();
    } catch (...) {
        failed = true;
    }
}

// The fz_device must stay the first member: MuPDF hands the callbacks an fz_device pointer, which
// they cast back to Capture. MuPDF allocates the memory, so no constructor runs;
// outline_type3_glyph constructs the vector and destroys it by hand.
struct Capture {
    fz_device super;
    std::vector<Contour> contours;
    bool failed = false;
};

template <class F>
void capture_step(fz_device* dev, F&& step) {
    auto* c = reinterpret_cast<Capture*>(dev);
    keeping_failure(c->failed, [&] { step(*c); });
}

// Marks the glyph as one that contours cannot express. The run goes on, but capture_step leaves
// out the fills that follow, and outline_type3_glyph returns false.
void c_refuse(fz_device* dev) {
    reinterpret_cast<Capture*>(dev)->failed = true;
}
void c_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm,
                 fz_colorspace*, const float*, float alpha, fz_color_params) {
    // A fully transparent fill leaves no ink, so it adds no contours and does not refuse the
    // glyph.
    if (alpha <= 0) return;
    capture_step(dev, [&](Capture& c) {
        std::vector<Contour> contours;
        // fz_concat applies its first matrix first: the glyph's own matrix into ems, then the
        // scale into font units.
        if (!outline_path(ctx, path, fz_concat(ctm, fz_scale(FONT_UNITS_PER_EM, FONT_UNITS_PER_EM)),
                          contours)) {
            c.failed = true;
            return;
        }
        // Oriented before joining the others, because the fill rule and the nesting depth belong
        // to this one fill and not to the glyph as a whole.
        orient(contours, evenOdd != 0);
        c.contours.insert(c.contours.end(), contours.begin(), contours.end());
    });
}

void c_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm,
                       fz_colorspace*, const float*, float alpha, fz_color_params) {
    if (alpha <= 0) return;
    // Volatile, as it is assigned inside fz_try and read after it.
    fz_pixmap* volatile pixmap = nullptr;
    fz_try(ctx) {
        // MuPDF errors are caught here, outside capture_step, which only stops C++ exceptions.
        pixmap = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
    }
    fz_catch(ctx) {
        c_refuse(dev);
        return;
    }
    capture_step(dev, [&](Capture& c) {
        const int w = fz_pixmap_width(ctx, pixmap), h = fz_pixmap_height(ctx, pixmap);
        const int n = fz_pixmap_components(ctx, pixmap), stride = fz_pixmap_stride(ctx, pixmap);
        const unsigned char* samples = fz_pixmap_samples(ctx, pixmap);
        // Bounds the work and memory of the trace: at most 4096 x 4096 pixels, one byte each in
        // the set below. The return leaves only the lambda, so the pixmap is still dropped.
        if (w <= 0 || h <= 0 || w > 4096 || h > 4096 || n < 1) {
            c.failed = true;
            return;
        }
        // A mask's sample is its coverage: painted where it is 255 (decoded, as MuPDF gives it).
        std::vector<std::uint8_t> set(static_cast<std::size_t>(w) * h);
        // Coverage is cut at half, 128 of 255, as an outline has no partial ink. The last
        // component of each pixel is the one read.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                set[static_cast<std::size_t>(y) * w + x] =
                    samples[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * n +
                            (n - 1)] >= 128;
        // Image space: the unit square, row 0 at its top.
        const fz_matrix m = fz_concat(ctm, fz_scale(FONT_UNITS_PER_EM, FONT_UNITS_PER_EM));
        std::vector<Contour> contours;
        for (const Polygon& polygon : trace_bitmap(set, w, h)) {
            Contour contour;
            for (const auto& [px, py] : polygon) {
                // Bitmap corners have y down, the unit square has y up, hence 1 - py / h. In a 2 x
                // 2 mask under an identity matrix the corner (1, 0) becomes (0.5, 1) and, at a
                // thousand units to the em, the point (500, 1000).
                const fz_point p = fz_transform_point(
                    fz_make_point(static_cast<float>(px) / w, 1.0f - static_cast<float>(py) / h),
                    m);
                // Written as a negated "within range" so that a NaN, for which every comparison is
                // false, is refused too. The limit must hold before the narrowing to 16 bits
                // below.
                if (!(std::fabs(p.x) <= 16000 && std::fabs(p.y) <= 16000)) {
                    c.failed = true;
                    return;
                }
                const ContourPoint q{static_cast<std::int16_t>(std::lround(p.x)),
                                     static_cast<std::int16_t>(std::lround(p.y)), true};
                // Rounding can put neighbouring corners of a fine bitmap on one point; repeats are
                // dropped here, and below where the end meets the start.
                if (contour.empty() || !(contour.back() == q)) contour.push_back(q);
            }
            if (contour.size() > 1 && contour.back() == contour.front()) contour.pop_back();
            // Fewer than three points enclose no area.
            if (contour.size() >= 3) contours.push_back(std::move(contour));
        }
        // trace_bitmap already turns outer boundaries and holes opposite ways, so the non-zero
        // branch is enough. With an unmirrored matrix outer boundaries arrive clockwise in y-up
        // space, the total is negative and all are reversed.
        orient(contours, false);
        c.contours.insert(c.contours.end(), contours.begin(), contours.end());
    });
    // Reached after a failed step as well, since capture_step swallows exceptions, and after a
    // skipped one.
    fz_drop_pixmap(ctx, pixmap);
}

void c_stroke_path(fz_context*, fz_device* dev, const fz_path*, const fz_stroke_state*, fz_matrix,
                   fz_colorspace*, const float*, float, fz_color_params) {
    c_refuse(dev);
}
// Clips are refused because the captured contours would keep the ink that the clip cuts away.
void c_clip_path(fz_context*, fz_device* dev, const fz_path*, int, fz_matrix, fz_rect) {
    c_refuse(dev);
}
void c_clip_stroke_path(fz_context*, fz_device* dev, const fz_path*, const fz_stroke_state*,
                        fz_matrix, fz_rect) {
    c_refuse(dev);
}
void c_fill_text(fz_context*, fz_device* dev, const fz_text*, fz_matrix, fz_colorspace*,
                 const float*, float, fz_color_params) {
    c_refuse(dev);
}
void c_stroke_text(fz_context*, fz_device* dev, const fz_text*, const fz_stroke_state*, fz_matrix,
                   fz_colorspace*, const float*, float, fz_color_params) {
    c_refuse(dev);
}
void c_clip_text(fz_context*, fz_device* dev, const fz_text*, fz_matrix, fz_rect) {
    c_refuse(dev);
}
void c_clip_stroke_text(fz_context*, fz_device* dev, const fz_text*, const fz_stroke_state*,
                        fz_matrix, fz_rect) {
    c_refuse(dev);
}
void c_fill_shade(fz_context*, fz_device* dev, fz_shade*, fz_matrix, float, fz_color_params) {
    c_refuse(dev);
}
void c_fill_image(fz_context*, fz_device* dev, fz_image*, fz_matrix, float, fz_color_params) {
    c_refuse(dev);
}
void c_clip_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_rect) {
    c_refuse(dev);
}
void c_begin_group(fz_context*, fz_device* dev, fz_rect, fz_colorspace*, int, int, int, float) {
    c_refuse(dev);
}
void c_begin_mask(fz_context*, fz_device* dev, fz_rect, int, fz_colorspace*, const float*,
                  fz_color_params) {
    c_refuse(dev);
}
int c_begin_tile(fz_context*, fz_device* dev, fz_rect, fz_rect, float, float, fz_matrix, int) {
    c_refuse(dev);
    // Non-zero is the answer of a device that already holds the tile, so its content need not be
    // run for a glyph that is refused anyway.
    return 1;
}

// The path walker that feeds a path into the builder.
struct Walk {
    // Receives points already taken through ctm, so it works in the target units.
    OutlineBuilder builder;
    fz_matrix ctm;
    bool failed = false;
};
template <class F>
void walk_step(void* arg, F&& step) {
    auto* w = static_cast<Walk*>(arg);
    keeping_failure(w->failed, [&] { step(*w); });
}
void w_move(fz_context*, void* arg, float x, float y) {
    walk_step(arg, [&](Walk& w) {
        const fz_point p = fz_transform_point(fz_make_point(x, y), w.ctm);
        w.builder.move_to(p.x, p.y);
    });
}
void w_line(fz_context*, void* arg, float x, float y) {
    walk_step(arg, [&](Walk& w) {
        const fz_point p = fz_transform_point(fz_make_point(x, y), w.ctm);
        w.builder.line_to(p.x, p.y);
    });
}
// Mapping the control points is enough: an affine map of a Bézier curve is the curve of the mapped
// points.
void w_curve(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3) {
    walk_step(arg, [&](Walk& w) {
        const fz_point a = fz_transform_point(fz_make_point(x1, y1), w.ctm);
        const fz_point b = fz_transform_point(fz_make_point(x2, y2), w.ctm);
        const fz_point c = fz_transform_point(fz_make_point(x3, y3), w.ctm);
        w.builder.cubic_to(a.x, a.y, b.x, b.y, c.x, c.y);
    });
}
void w_quad(fz_context*, void* arg, float x1, float y1, float x2, float y2) {
    walk_step(arg, [&](Walk& w) {
        const fz_point a = fz_transform_point(fz_make_point(x1, y1), w.ctm);
        const fz_point b = fz_transform_point(fz_make_point(x2, y2), w.ctm);
        w.builder.quad_to(a.x, a.y, b.x, b.y);
    });
}
void w_close(fz_context*, void* arg) {
    walk_step(arg, [&](Walk& w) { w.builder.close(); });
}

// The outline of a TrueType glyph as its font draws it, unhinted and unscaled, in ems; nullptr when
// the glyph is not such a glyph or when MuPDF changes it (a substitute stretched to the
// document's widths, a synthetic bold or italic), which fz_outline_glyph then draws. MuPDF's own
// outline runs the font's hinting at a size of its own: up to 220,000 instructions a glyph, and
// shapes fitted to a grid of a thirty-second of an em, where the document's reader draws the
// design.
fz_path* design_outline(fz_context* ctx, fz_font* font, int gid) {
    auto* face = static_cast<FT_Face>(fz_font_ft_face(ctx, font));
    // A glyph number outside the font is left to fz_outline_glyph, and a zero em would be divided
    // by below.
    if (face == nullptr || gid < 0 || gid >= face->num_glyphs || face->units_per_EM == 0)
        return nullptr;
    const fz_font_flags_t* flags = fz_font_flags(font);
    if (flags->ft_stretch || flags->fake_bold || flags->fake_italic) return nullptr;
    const char* format = FT_Get_Font_Format(face);
    if (format == nullptr || std::string_view(format) != "TrueType") return nullptr;
    if (FT_Load_Glyph(face, static_cast<FT_UInt>(gid),
                      FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP |
                          FT_LOAD_IGNORE_TRANSFORM) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        return nullptr;
    }
    // Hides the file-level Walk within this function: this one writes FreeType's points into a
    // MuPDF path.
    struct Walk {
        fz_context* ctx;
        fz_path* path;
        float scale;
    };
    static const FT_Outline_Funcs funcs = {
        [](const FT_Vector* to, void* user) {
            auto* w = static_cast<Walk*>(user);
            // A callback's zero return tells FreeType to go on with the outline.
            fz_moveto(w->ctx, w->path, to->x * w->scale, to->y * w->scale);
            return 0;
        },
        [](const FT_Vector* to, void* user) {
            auto* w = static_cast<Walk*>(user);
            fz_lineto(w->ctx, w->path, to->x * w->scale, to->y * w->scale);
            return 0;
        },
        [](const FT_Vector* control, const FT_Vector* to, void* user) {
            auto* w = static_cast<Walk*>(user);
            fz_quadto(w->ctx, w->path, control->x * w->scale, control->y * w->scale,
                      to->x * w->scale, to->y * w->scale);
            return 0;
        },
        [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
            auto* w = static_cast<Walk*>(user);
            fz_curveto(w->ctx, w->path, c1->x * w->scale, c1->y * w->scale, c2->x * w->scale,
                       c2->y * w->scale, to->x * w->scale, to->y * w->scale);
            return 0;
        },
        0,
        0,
    };
    // An outline without contours is a glyph without ink, as MuPDF gives it.
    fz_path* path = fz_new_path(ctx);
    // Brings the font's own units to ems: in a font of 2048 units to the em, 1024 becomes 0.5.
    // outline_glyph scales ems to font units afterwards.
    Walk walk{ctx, path, 1.0f / face->units_per_EM};
    fz_try(ctx) {
        FT_Outline_Decompose(&face->glyph->outline, &funcs, &walk);
        // FreeType has no callback for the end of a contour, so the last one is closed here. An
        // outline without contours has no current point to close.
        if (face->glyph->outline.n_contours > 0) fz_closepath(ctx, path);
    }
    fz_catch(ctx) {
        // The path belongs to the caller only when it is returned, so an error on the way has to
        // release it here.
        fz_drop_path(ctx, path);
        fz_rethrow(ctx);
    }
    return path;
}

}  // namespace

// The glyph's outline in font units; false when MuPDF cannot outline it or it reaches outside
// what a TrueType glyph holds.
bool outline_glyph(fz_context* ctx, fz_font* font, int gid, std::vector<Contour>& contours) {
    fz_path* volatile path = nullptr;
    fz_var(path);
    bool failed = false;
    fz_try(ctx) {
        path = design_outline(ctx, font, gid);
        // nullptr from design_outline means "not this way", not "no ink": an inkless TrueType
        // glyph comes back as an empty path. Only a nullptr from this second call means no ink.
        if (path == nullptr) path = fz_outline_glyph(ctx, font, gid, fz_identity);
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed) return false;
    if (path == nullptr) return true;  // a glyph without ink (a space)
    const bool outlined =
        outline_path(ctx, path, fz_scale(FONT_UNITS_PER_EM, FONT_UNITS_PER_EM), contours);
    // outline_path turns MuPDF's errors into false instead of letting them jump past this drop.
    fz_drop_path(ctx, path);
    return outlined;
}

bool outline_path(fz_context* ctx, const fz_path* path, fz_matrix ctm,
                  std::vector<Contour>& contours) {
    Walk walk;
    walk.ctm = ctm;
    // Zeroed, so the optional callbacks not set below are null and MuPDF expresses those segments,
    // such as rectangles, through the basic ones.
    fz_path_walker walker{};
    walker.moveto = w_move;
    walker.lineto = w_line;
    walker.curveto = w_curve;
    walker.closepath = w_close;
    // Without this callback MuPDF would hand quadratic curves over as cubics, and TrueType's own
    // curves would no longer arrive as they are.
    walker.quadto = w_quad;
    bool walked = true;
    // A MuPDF error must not jump over the walk's own destructors.
    fz_try(ctx) {
        fz_walk_path(ctx, path, &walker, &walk);
    }
    fz_catch(ctx) {
        walked = false;
    }
    // The builder writes to the contours only after a whole walk; a broken one leaves them
    // untouched.
    return walked && !walk.failed && walk.builder.finish(contours);
}

std::vector<Polygon> trace_bitmap(std::span<const std::uint8_t> pixels, int width, int height) {
    // Pixels outside the bitmap count as not set, so ink at the border gets its boundary there and
    // the neighbour tests below need no checks of their own.
    const auto set = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < width && y < height &&
               pixels[static_cast<std::size_t>(y) * width + x] != 0;
    };
    struct Edge {
        int x0, y0, x1, y1;
        bool used = false;
    };
    std::vector<Edge> edges;
    // Indices of the edges by the corner they start from. As many edges end at a corner as start
    // from it, so a walk finds a next edge at each corner it reaches and closes. The edge list is
    // complete before the walks begin, so references into it stay valid.
    std::map<std::pair<int, int>, std::vector<std::size_t>> from;
    const auto add = [&](int x0, int y0, int x1, int y1) {
        from[{x0, y0}].push_back(edges.size());
        edges.push_back({x0, y0, x1, y1});
    };
    // Each set pixel's sides that face a pixel that is not set, clockwise on the screen: the
    // pixel lies on the right of each edge.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!set(x, y)) continue;
            // A lone pixel at (0, 0) yields the four edges (0,0)-(1,0), (1,0)-(1,1), (1,1)-(0,1)
            // and (0,1)-(0,0).
            if (!set(x, y - 1)) add(x, y, x + 1, y);
            if (!set(x + 1, y)) add(x + 1, y, x + 1, y + 1);
            if (!set(x, y + 1)) add(x + 1, y + 1, x, y + 1);
            if (!set(x - 1, y)) add(x, y + 1, x, y);
        }
    }
    std::vector<Polygon> polygons;
    for (std::size_t start = 0; start < edges.size(); ++start) {
        if (edges[start].used) continue;
        Polygon polygon;
        std::size_t e = start;
        // Follows unused edges until it comes back to a used one. Each edge is marked as it is
        // taken, so it belongs to one polygon only and the walk must end.
        while (!edges[e].used) {
            Edge& edge = edges[e];
            edge.used = true;
            polygon.emplace_back(edge.x0, edge.y0);
            const int dx = edge.x1 - edge.x0, dy = edge.y1 - edge.y0;
            const auto& next = from[{edge.x1, edge.y1}];
            // Where two pieces touch only at a corner, the right turn keeps each to itself.
            std::size_t chosen = next.front();
            for (std::size_t candidate : next) {
                const Edge& c = edges[candidate];
                // With y down, the right turn from (dx, dy) is (-dy, dx). Pixels (0,0) and (1,1)
                // meet at corner (1,1): arriving down the first one's right side, (0, 1), picks
                // (-1, 0), its own bottom side, and not the other pixel's top side.
                if (c.x1 - c.x0 == -dy && c.y1 - c.y0 == dx) chosen = candidate;
            }
            // Where two edges leave a corner and the chosen one is spent, an unused one is taken
            // if there is one; otherwise the loop ends.
            if (next.size() > 1 && edges[chosen].used) {
                for (std::size_t candidate : next)
                    if (!edges[candidate].used) chosen = candidate;
            }
            e = chosen;
        }
        // Only the corners: points between two edges of one direction go.
        Polygon corners;
        const std::size_t n = polygon.size();
        // A bar of two pixels gives six points; (1,0) and (1,1) lie between edges of one direction
        // and go, leaving four corners. The modulo lets the first and last points be judged by
        // their neighbours too.
        for (std::size_t i = 0; i < n; ++i) {
            const auto& a = polygon[(i + n - 1) % n];
            const auto& p = polygon[i];
            const auto& b = polygon[(i + 1) % n];
            const bool straight = (a.first == p.first && p.first == b.first) ||
                                  (a.second == p.second && p.second == b.second);
            if (!straight) corners.push_back(p);
        }
        if (corners.size() >= 4) polygons.push_back(std::move(corners));
    }
    return polygons;
}

bool outline_type3_glyph(fz_context* ctx, fz_font* font, int gid, std::vector<Contour>& contours) {
    // Volatile and fz_var keep these readable in fz_always after a long jump out of fz_try.
    fz_device* volatile dev = nullptr;
    Capture* volatile capture = nullptr;
    fz_var(dev);
    fz_var(capture);
    volatile bool failed = false;
    fz_try(ctx) {
        Capture* c = fz_new_derived_device(ctx, Capture);
        // The vector must exist before capture is set: a non-null capture is what tells the
        // cleanup that there is a vector to move from and destroy.
        new (&c->contours) std::vector<Contour>();
        c->failed = false;
        capture = c;
        dev = &c->super;
        c->super.fill_path = c_fill_path;
        c->super.fill_image_mask = c_fill_image_mask;
        c->super.stroke_path = c_stroke_path;
        c->super.clip_path = c_clip_path;
        c->super.clip_stroke_path = c_clip_stroke_path;
        c->super.fill_text = c_fill_text;
        c->super.stroke_text = c_stroke_text;
        c->super.clip_text = c_clip_text;
        c->super.clip_stroke_text = c_clip_stroke_text;
        c->super.fill_shade = c_fill_shade;
        c->super.fill_image = c_fill_image;
        c->super.clip_image_mask = c_clip_image_mask;
        c->super.begin_group = c_begin_group;
        c->super.begin_mask = c_begin_mask;
        c->super.begin_tile = c_begin_tile;
        // Under the identity matrix the glyph arrives through its font matrix alone, in ems, which
        // the fill callbacks scale to font units.
        fz_run_t3_glyph(ctx, font, gid, fz_identity, dev);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        if (capture != nullptr) {
            if (capture->failed) failed = true;
            // Replaces what the caller's vector held, also when the glyph is refused, so the
            // contents count only when true is returned. This must come before the drop below,
            // which frees the device's memory without running C++ destructors.
            contours = std::move(capture->contours);
            capture->contours.~vector();
        }
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx) {
        failed = true;
    }
    return !failed;
}

}  // namespace pdf2spool
