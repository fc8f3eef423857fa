/*
 * Turns one MuPDF page into spool records: a derived fz_device passes the page's drawing calls to
 * a PageEmitter, which collects items in painting order and then writes them to the SpoolWriter.
 * Paths and images that a record can express become graphics or bitmap records; the rest only mark
 * an area to be flattened. Clip, mask and group callbacks keep stacks that decide between the two,
 * so pushes and pops must stay paired. Flattened areas may grow while later calls arrive, so they
 * are rendered after the whole page has run. MuPDF's errors and C++ exceptions are converted into
 * each other at the callbacks and in run.
 */
#include "pdf2spool/page_emitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pdf2spool/flatten.h"
#include "pdf2spool/page_emitter_parts.h"
#include "platform/codepage/codepage.h"
#include "printconv/spool/jpeg_frame.h"

namespace pdf2spool::emitter {

std::vector<std::uint8_t> point_bytes(const std::vector<sp::Point>& points) {
    return sp::pack_points(points);
}

// Starts a record that draws nothing by itself: null pen, hollow brush, no flags set here. The
// count is narrowed to 16 bits, so 70000 points would be stored as 4464; fill_path therefore
// flattens polygons over MAX_POINTS, and emit_stroke cuts its runs first.
sp::OutputRecord output_record(std::uint16_t style, std::size_t count) {
    sp::OutputRecord r;
    r.style = style;
    r.pointCount = static_cast<std::uint16_t>(count);
    r.pen.style = sp::PS_NULL;
    r.brush.style = sp::BS_HOLLOW;
    r.drawMode.rop2 = sp::R2_COPYPEN;
    r.drawMode.backgroundMode = sp::BK_TRANSPARENT;
    r.drawMode.backgroundColour = 0xFFFFFF;
    return r;
}

// Tells whether the current state rules out records whatever is drawn. Rectangular clips do not
// count, since a record carries its own clip rectangle, and a single shape clip is left to the
// caller, which may express it as a mask group.
bool PageEmitter::state_needs_flatten() const {
    if (flattenRest_ || transparentGroups_ > 0) return true;
    for (const auto& c : clips_)
        if (c.kind == ClipEntry::Opaque || c.kind == ClipEntry::SoftMask) return true;
    return shape_clips() > 1;
}

int PageEmitter::shape_clips() const {
    int n = 0;
    for (const auto& c : clips_)
        n += c.kind == ClipEntry::Shape;
    return n;
}

// Gives the box that bounds what can show now, with each kind of clip counted by its box. For
// shape, opaque and mask entries this is only an outer limit, good for dropping invisible drawing
// and for trimming flattened areas.
DeviceRect PageEmitter::clip_box() const {
    DeviceRect box = page_box();
    for (const auto& c : clips_)
        box = box.intersect(c.box);
    return box;
}

// Intersects the rectangular clips only; no value means that the record needs no clip. A
// DeviceRect ends one past its last pixel while the record's clip includes it, hence the minus 1:
// x from 10 to 20 becomes 10 to 19.
std::optional<sp::Rect> PageEmitter::record_clip() const {
    std::optional<DeviceRect> box;
    for (const auto& c : clips_)
        if (c.kind == ClipEntry::Rect) box = box ? box->intersect(c.box) : c.box;
    if (!box) return std::nullopt;
    return sp::Rect{box->x0, box->y0, box->x1 - 1, box->y1 - 1};
}

// Marks an area to be painted from a rendering, either by widening the open flatten item or by
// starting a new one. lastCall moves up to the current call, so the rendering takes in what was
// just drawn. An area outside the clip adds nothing.
void PageEmitter::add_flatten(DeviceRect area, std::uint64_t glyphs) {
    area = area.intersect(clip_box());
    if (area.empty()) return;
    // While pending_ is set, the open flatten item is the last in the list; add_record keeps it
    // there, and back() depends on it.
    if (pending_) {
        items_.back().area = items_.back().area.unite(area);
        items_.back().lastCall = calls_;
        items_.back().glyphs += glyphs;
        return;
    }
    PageItem item;
    item.flatten = true;
    item.area = area;
    item.lastCall = calls_;
    item.glyphs = glyphs;
    items_.push_back(std::move(item));
    pending_ = true;
    // Only new items count towards the limit, not areas united with the open one. Once it is
    // reached, state_needs_flatten stays true, so later paths and images go to add_flatten too and
    // can join one item instead of adding more renderings.
    if (++flattens_ >= g_.maxFlattens) flattenRest_ = true;
}

// Must run before add_record for anything drawn in this area. A record that overlaps the open
// flatten item has to be painted after it; closing the item makes add_record leave the record
// behind it. Without this the bitmap would be painted over the newer drawing.
void PageEmitter::before_record(DeviceRect area) {
    if (pending_ && items_.back().area.overlaps(area)) pending_ = false;
}

void PageEmitter::add_record(std::uint32_t type, std::vector<std::uint8_t> payload) {
    PageItem item;
    item.type = type;
    item.payload = std::move(payload);
    // A pending flattened area stays open for growth only while nothing overlapping follows
    // it; a record behind it in the list does not change that, since they do not overlap.
    items_.push_back(std::move(item));
    // With items A, F and the new record R, where F is the open flatten item, the swap gives A, R,
    // F. An open item guarantees at least two entries here.
    if (pending_) {
        // Keep the growing flatten item last, so that later areas unite with it in place.
        std::swap(items_[items_.size() - 1], items_[items_.size() - 2]);
    }
}

std::uint32_t PageEmitter::colorref(fz_colorspace* cs, const float* colour) {
    std::uint32_t value = 0;
    ColourConverter& colours = services_.colours;
    fz_context* ctx = ctx_;
    guarded(mu_, "cannot convert a colour", [&] { value = colours.colorref(ctx, cs, colour); });
    return value;
}

// Adds the finished records of one drawing, with the current clips applied. points[i] holds the
// coordinates of records[i], so both lists must have the same length and order. The callers here
// flatten when more than one shape clip is active, so the one found is the only one.
void PageEmitter::emit_outputs(std::vector<sp::OutputRecord>& records,
                               std::vector<std::vector<std::uint8_t>>& points, DeviceRect box) {
    before_record(box);
    const auto clip = record_clip();
    const ClipEntry* shape = nullptr;
    for (const auto& c : clips_)
        if (c.kind == ClipEntry::Shape) shape = &c;
    std::vector<std::vector<std::uint8_t>> encoded;
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto& r = records[i];
        r.pointBytes = points[i];
        if (clip) {
            r.flags |= sp::OUT_HAS_CLIP;
            r.clip = *clip;
        }
        // XOR makes the double drawing cancel outside the shape. On white 0xFFFFFF, colour
        // 0x0000FF gives 0xFFFF00 and the second pass gives white again; inside, the black mask
        // sets 0 in between, so the second pass leaves 0x0000FF.
        if (shape) r.drawMode.rop2 = sp::R2_XORPEN;
        encoded.push_back(sp::encode_output_record(r));
    }
    if (!shape) {
        for (auto& e : encoded)
            add_record(sp::RECORD_GRAPHICS, std::move(e));
        return;
    }
    // The mask group the converter turns into a clipped drawing: the drawing in XOR mode, the
    // clip shape filled black with the mask pen (one record per subpath: their paths add up to
    // the clip path), the same drawing again.
    for (const auto& e : encoded)
        add_record(sp::RECORD_GRAPHICS, e);
    // The mask records get no clip rectangle of their own; only the two passes of the drawing
    // carry one. Each polygon keeps the fill rule of the clip path.
    for (const auto& polygon : shape->polygons) {
        sp::OutputRecord mask = output_record(
            shape->evenOdd ? sp::STYLE_ALTPOLYGON : sp::STYLE_WINDPOLYGON, polygon.size());
        mask.flags = sp::OUT_HAS_BRUSH;
        mask.brush.style = sp::BS_SOLID;
        mask.brush.colour = 0;
        mask.drawMode.rop2 = sp::R2_MASKPEN;
        const auto maskPoints = point_bytes(polygon);
        mask.pointBytes = maskPoints;
        add_record(sp::RECORD_GRAPHICS, sp::encode_output_record(mask));
    }
    for (auto& e : encoded)
        add_record(sp::RECORD_GRAPHICS, std::move(e));
}

// Writes one brush-only record per polygon. Outlines of fewer than three points enclose no area
// and are dropped, and if none is left nothing is emitted, so an open flatten item is not closed
// for nothing.
void PageEmitter::emit_fill(const std::vector<std::vector<sp::Point>>& polygons, bool evenOdd,
                            std::uint32_t colour, DeviceRect box) {
    std::vector<sp::OutputRecord> records;
    std::vector<std::vector<std::uint8_t>> points;
    for (const auto& polygon : polygons) {
        if (polygon.size() < 3) continue;
        sp::OutputRecord r =
            output_record(evenOdd ? sp::STYLE_ALTPOLYGON : sp::STYLE_WINDPOLYGON, polygon.size());
        r.flags = sp::OUT_HAS_BRUSH;
        r.brush.style = sp::BS_SOLID;
        r.brush.colour = colour;
        records.push_back(r);
        points.push_back(point_bytes(polygon));
    }
    if (!records.empty()) emit_outputs(records, points, box);
}

bool too_big(const std::vector<std::vector<sp::Point>>& polygons) {
    for (const auto& p : polygons)
        if (p.size() > MAX_POINTS) return true;
    return false;
}

// Scales width and dashes by the matrix's expansion, since the subpaths are already in device
// units, then lets stroke_pieces cut the path into its visible runs. Each run becomes one or more
// pen records.
void PageEmitter::emit_stroke(const std::vector<Subpath>& subpaths, const fz_stroke_state* stroke,
                              fz_matrix ctm, std::uint32_t colour, DeviceRect box) {
    const double expansion = fz_matrix_expansion(ctm);
    const double width = stroke->linewidth * expansion;
    std::vector<double> dashes;
    for (int i = 0; i < stroke->dash_len; ++i) {
        // A dash of length 0 is a dot drawn by its caps; give it a pen's width.
        const double d = stroke->dash_list[i] * expansion;
        // Even entries are dashes, odd ones gaps. With a width of 2, the list 0 4 becomes 2 4;
        // with a hairline the dash is still 1 long. Gaps are only kept from going negative.
        dashes.push_back(i % 2 == 0 ? std::max(d, std::max(1.0, width)) : std::max(d, 0.0));
    }
    // An odd list is doubled so that entries still alternate between dash and gap when the pattern
    // repeats: 3 alone means 3 on, 3 off.
    if (dashes.size() % 2 == 1) {
        const auto copy = dashes;
        dashes.insert(dashes.end(), copy.begin(), copy.end());
    }
    const auto pieces = stroke_pieces(subpaths, dashes, stroke->dash_phase * expansion);
    std::vector<sp::OutputRecord> records;
    std::vector<std::vector<std::uint8_t>> points;
    for (const auto& piece : pieces) {
        // Split runs longer than a record holds at a vertex (polylines) or a curve end.
        const std::size_t step = piece.curves ? 3 : 1;
        std::size_t from = 0;
        // Consecutive parts share a point, so the line has no gap. A polyline of 50000 points is
        // cut into 0 to 20000, 20000 to 40000 and 40000 to 49999. Curves advance by 60000, a
        // multiple of 3, so the cut falls on a curve's end point; their 60001 points still fit the
        // 16-bit count. A run of a single point gives no record.
        while (from + 1 < piece.points.size()) {
            std::size_t to = std::min(piece.points.size(), from + 1 + step * 20000);
            sp::OutputRecord r =
                output_record(piece.curves ? sp::STYLE_POLYBEZIER : sp::STYLE_POLYLINE, to - from);
            r.flags = sp::OUT_HAS_PEN;
            r.pen.style = sp::PS_SOLID;
            r.pen.colour = colour;
            // The width is capped before rounding so that a huge matrix cannot overflow the 32-bit
            // field, and a hairline gets one device unit.
            r.pen.widthX = std::max<std::int32_t>(
                1, static_cast<std::int32_t>(std::lround(std::min(width, 1e6))));
            r.pen.widthY = r.pen.widthX;
            records.push_back(r);
            points.push_back(point_bytes(
                std::vector<sp::Point>(piece.points.begin() + static_cast<std::ptrdiff_t>(from),
                                       piece.points.begin() + static_cast<std::ptrdiff_t>(to))));
            from = to - 1;
        }
    }
    if (!records.empty()) emit_outputs(records, points, box);
}

// Goes from cheap to costly: bounds first, then the state, and only then are the outlines built. A
// drawing whose box misses the clip leaves no item at all.
void PageEmitter::fill_path(const fz_path* path, bool evenOdd, fz_matrix ctm, fz_colorspace* cs,
                            const float* colour, float alpha) {
    // Counted before the ignored test, so the number kept as lastCall also covers calls that leave
    // no item.
    count_call();
    if (ignored()) return;
    fz_rect bounds;
    fz_context* ctx = ctx_;
    guarded(mu_, "cannot read a path", [&] { bounds = fz_bound_path(ctx, path, nullptr, ctm); });
    const DeviceRect box = device_rect(bounds).intersect(clip_box());
    if (box.empty()) return;
    if (state_needs_flatten() || alpha < 1.0f || (shape_clips() == 1 && !g_.maskGroups)) {
        add_flatten(box);
        return;
    }
    std::vector<Subpath> subpaths;
    guarded(mu_, "cannot read a path", [&] { subpaths = walk_path(ctx, path, ctm); });
    auto polygons = fill_polygons(subpaths);
    // Each polygon becomes a record of its own, so the even-odd rule cannot act between two of
    // them; outlines that cross are joined into one polygon first.
    if (evenOdd) polygons = join_crossing_outlines(std::move(polygons));
    if (too_big(polygons)) {
        add_flatten(box);
        return;
    }
    emit_fill(polygons, evenOdd, colorref(cs, colour), box);
}

// Follows fill_path, but the bounds take in the stroke state, so the box includes the line's
// width. There is no size test because emit_stroke splits long runs.
void PageEmitter::stroke_path(const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                              fz_colorspace* cs, const float* colour, float alpha) {
    count_call();
    if (ignored()) return;
    fz_rect bounds;
    fz_context* ctx = ctx_;
    guarded(mu_, "cannot read a path", [&] { bounds = fz_bound_path(ctx, path, stroke, ctm); });
    const DeviceRect box = device_rect(bounds).intersect(clip_box());
    if (box.empty()) return;
    if (state_needs_flatten() || alpha < 1.0f || (shape_clips() == 1 && !g_.maskGroups)) {
        add_flatten(box);
        return;
    }
    std::vector<Subpath> subpaths;
    guarded(mu_, "cannot read a path", [&] { subpaths = walk_path(ctx, path, ctm); });
    emit_stroke(subpaths, stroke, ctm, colorref(cs, colour), box);
}

// Pushes exactly one entry for the path, even when it is empty, because a later pop_clip will
// remove one. A rectangle can go straight into a record's clip; other outlines keep their polygons
// for the mask group.
void PageEmitter::clip_path(const fz_path* path, bool evenOdd, fz_matrix ctm, fz_rect scissor) {
    ClipEntry entry;
    fz_rect bounds;
    fz_context* ctx = ctx_;
    std::vector<Subpath> subpaths;
    guarded(mu_, "cannot read a clip path", [&] {
        bounds = fz_bound_path(ctx, path, nullptr, ctm);
        subpaths = walk_path(ctx, path, ctm);
    });
    (void)scissor;
    fz_rect rect;
    if (as_rectangle(subpaths, rect)) {
        entry.kind = ClipEntry::Rect;
        // Edges are rounded to the nearest pixel, so 10.4 to 20.6 becomes 10 to 21. Two clips
        // sharing an edge round it alike and neither overlap nor leave a gap.
        entry.box = {static_cast<int>(std::lround(rect.x0)), static_cast<int>(std::lround(rect.y0)),
                     static_cast<int>(std::lround(rect.x1)),
                     static_cast<int>(std::lround(rect.y1))};
    } else {
        entry.kind = ClipEntry::Shape;
        entry.box = device_rect(bounds);
        entry.polygons = subpath_polygons(subpaths);
        entry.evenOdd = evenOdd;
        // Without usable polygons no mask group can be built. The entry then keeps just its
        // bounds, and what is drawn under it gets flattened.
        if (too_big(entry.polygons) || entry.polygons.empty()) entry.kind = ClipEntry::Opaque;
    }
    clips_.push_back(std::move(entry));
}

// Pushes a clip of which only the bounding box is known here. Its exact form is left to the
// rendering: state_needs_flatten is true while the entry is on the stack. Stroke, text and image
// mask clips all end up here.
void PageEmitter::clip_opaque(fz_rect box, fz_rect scissor) {
    ClipEntry entry;
    entry.kind = ClipEntry::Opaque;
    entry.box = device_rect(fz_intersect_rect(box, scissor));
    // An infinite scissor sets no limit, so the box counts alone.
    if (fz_is_infinite_rect(scissor)) entry.box = device_rect(box);
    clips_.push_back(std::move(entry));
}

void PageEmitter::clip_stroke_path(const fz_path* path, const fz_stroke_state* stroke,
                                   fz_matrix ctm, fz_rect scissor) {
    fz_rect bounds;
    fz_context* ctx = ctx_;
    guarded(mu_, "cannot read a clip path",
            [&] { bounds = fz_bound_path(ctx, path, stroke, ctm); });
    clip_opaque(bounds, scissor);
}

void PageEmitter::clip_text(const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                            fz_rect scissor) {
    fz_rect bounds;
    fz_context* ctx = ctx_;
    guarded(mu_, "cannot read text", [&] { bounds = fz_bound_text(ctx, text, stroke, ctm); });
    clip_opaque(bounds, scissor);
}

// Takes off the newest entry of whatever kind, including the one that end_mask pushed. A pop on an
// empty stack is ignored.
void PageEmitter::pop_clip() {
    if (!clips_.empty()) clips_.pop_back();
}

// Ends the drawing of the mask and puts the mask in force as a clip entry, which stays until its
// pop_clip. Until then everything drawn is flattened, because records have no soft masks.
void PageEmitter::end_mask(fz_rect area) {
    if (maskDefinitions_ > 0) --maskDefinitions_;
    ClipEntry entry;
    entry.kind = ClipEntry::SoftMask;
    entry.box = fz_is_infinite_rect(area) ? page_box() : device_rect(area);
    clips_.push_back(std::move(entry));
}

// Opaque groups are pushed too, so that end_group takes off the matching entry. The counter holds
// how many open groups are transparent: ending an opaque group inside a transparent one leaves it
// at 1, and drawing is still flattened.
void PageEmitter::begin_group(bool knockout, int blendMode, float alpha) {
    const bool transparent = knockout || blendMode != FZ_BLEND_NORMAL || alpha < 1.0f;
    groups_.push_back({transparent});
    transparentGroups_ += transparent;
}

void PageEmitter::end_group() {
    if (groups_.empty()) return;
    transparentGroups_ -= groups_.back().transparent;
    groups_.pop_back();
}

// A pattern fill is flattened as a whole, over the page if its area is unbounded; add_flatten
// trims it to the clip.
void PageEmitter::begin_tile(fz_rect area) {
    count_call();
    if (ignored()) return;
    add_flatten(fz_is_infinite_rect(area) ? page_box() : device_rect(area));
}

// Shadings have no record form here and are flattened over their bounds. An infinite rectangle has
// no device coordinates, so the page box takes its place.
void PageEmitter::fill_shade(fz_shade* shade, fz_matrix ctm) {
    count_call();
    if (ignored()) return;
    fz_rect bounds;
    fz_context* ctx = ctx_;
    guarded(mu_, "cannot read a shading", [&] { bounds = fz_bound_shade(ctx, shade, ctm); });
    add_flatten(fz_is_infinite_rect(bounds) ? page_box() : device_rect(bounds));
}

// MuPDF places an image on the unit square, so the transformed square is the area it covers. The
// image itself is not read: the rendering paints it.
void PageEmitter::fill_image_mask(fz_image* image, fz_matrix ctm) {
    count_call();
    if (ignored()) return;
    (void)image;
    add_flatten(device_rect(fz_transform_rect(fz_unit_rect, ctm)));
}

// Tries three ways in turn: flattening when the state or the image rules out a plain bitmap,
// passing a JPEG through undecoded, and decoding to 24-bit rows. The pixel limit allows 16384 x
// 16384 exactly and is computed in double, as the product may not fit an int.
void PageEmitter::fill_image(fz_image* image, fz_matrix ctm, float alpha) {
    count_call();
    if (ignored()) return;
    const DeviceRect box = device_rect(fz_transform_rect(fz_unit_rect, ctm)).intersect(clip_box());
    if (box.empty()) return;
    // Images that decode to more than a quarter of a billion pixels are refused outright.
    if (static_cast<double>(image->w) * image->h > 268435456.0)
        throw ConversionError("an image of " + std::to_string(image->w) + " x " +
                              std::to_string(image->h) +
                              " pixels is larger than the converter accepts");
    const double scale = std::max(std::fabs(ctm.a), std::fabs(ctm.d));
    // Upright allows a skew of a thousandth of the scale: with a at 1000, b may be up to 1. A
    // quarter turn has a and d at 0, so the scale is 0 and any b or c fails the test.
    const bool upright = std::fabs(ctm.b) <= 1e-3 * scale && std::fabs(ctm.c) <= 1e-3 * scale;
    if (state_needs_flatten() || shape_clips() > 0 || alpha < 1.0f || !upright ||
        image->mask != nullptr || image->use_colorkey || image->imagemask) {
        add_flatten(box);
        return;
    }
    // emit_jpeg adds nothing when it returns false, so decoding can go on from here.
    if (emit_jpeg(image, ctm, box)) return;
    fz_pixmap* pix = nullptr;
    fz_context* ctx = ctx_;
    // MuPDF takes the matrix by pointer and may change it. The copy keeps ctm intact for the
    // mirroring tests and for placing the bitmap.
    fz_matrix drawCtm = ctm;
    int w = 0, h = 0;
    guarded(mu_, "cannot decode an image",
            [&] { pix = fz_get_pixmap_from_image(ctx, image, nullptr, &drawCtm, &w, &h); });
    // Holds a reference to the pointer rather than its value, so whichever pixmap pix names at the
    // end is dropped, after a conversion as well as on an early return or an exception.
    struct DropPixmap {
        fz_context* ctx;
        fz_pixmap*& pix;
        ~DropPixmap() { fz_drop_pixmap(ctx, pix); }
    } drop{ctx, pix};
    if (fz_pixmap_alpha(ctx, pix) != 0) {
        add_flatten(box);
        return;
    }
    fz_colorspace* space = fz_pixmap_colorspace(ctx, pix);
    // CMYK samples stay as they are only when a profile is there to convert them row by row below.
    // Apart from plain three-component RGB, everything else, including a pixmap without a colour
    // space, goes through MuPDF's conversion to device RGB.
    const bool cmyk = space != nullptr && fz_colorspace_is_cmyk(ctx, space) &&
                      services_.colours.has_cmyk_profile() && fz_pixmap_components(ctx, pix) == 4;
    if (!cmyk && (space == nullptr || fz_colorspace_type(ctx, space) != FZ_COLORSPACE_RGB ||
                  fz_pixmap_components(ctx, pix) != 3)) {
        fz_pixmap* rgb = nullptr;
        guarded(mu_, "cannot convert an image", [&] {
            rgb = fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), nullptr, nullptr,
                                    fz_default_color_params, 0);
        });
        // The old pixmap is released only after the conversion has succeeded. If that fails, pix
        // still names the old one and the guard drops it once.
        fz_drop_pixmap(ctx, pix);
        pix = rgb;
    }
    const int pw = fz_pixmap_width(ctx, pix);
    const int ph = fz_pixmap_height(ctx, pix);
    const int n = fz_pixmap_components(ctx, pix);
    if (pw <= 0 || ph <= 0) return;
    // Bitmap rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and a row of 16,
    // while 4 pixels take 12 and need no padding.
    const std::size_t row = (static_cast<std::size_t>(pw) * 3 + 3) & ~static_cast<std::size_t>(3);
    // Padded rows may take up to 512 MiB. At 16384 pixels a row is 49152 bytes, so 10922 rows
    // still fit and 10923 are flattened instead.
    if (row * static_cast<std::size_t>(ph) > 512u * 1024 * 1024) {
        add_flatten(box);
        return;
    }
    // The image's first row lies where the unit square's y = 0 goes.
    const bool flipX = ctm.a < 0;
    const bool flipY = ctm.d < 0;
    // The vector starts zeroed, which leaves the padding bytes at 0.
    std::vector<std::uint8_t> bits(row * static_cast<std::size_t>(ph));
    std::vector<std::uint8_t> rgbRow(static_cast<std::size_t>(pw) * 3);
    const unsigned char* samples = fz_pixmap_samples(ctx, pix);
    const std::ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
    for (int y = 0; y < ph; ++y) {
        const unsigned char* src = samples + stride * y;
        if (cmyk)
            services_.colours.cmyk_to_rgb(src, rgbRow.data(), static_cast<std::size_t>(pw));
        else
            std::memcpy(rgbRow.data(), src, rgbRow.size());
        (void)n;
        // Bottom-up rows: the image's top row (y = 0 unflipped) is the last one.
        const int outRow = flipY ? y : ph - 1 - y;
        // With three rows, source row 0 goes to row 2 when upright and to row 0 when mirrored
        // vertically.
        std::uint8_t* dst = bits.data() + row * static_cast<std::size_t>(outRow);
        for (int x = 0; x < pw; ++x) {
            // A horizontal mirror reads the source from its right end: of 4 pixels, target 0 takes
            // source 3.
            const int sx = flipX ? pw - 1 - x : x;
            // A 24-bit bitmap stores blue, green, red, the reverse of the RGB samples.
            dst[3 * x] = rgbRow[3 * sx + 2];
            dst[3 * x + 1] = rgbRow[3 * sx + 1];
            dst[3 * x + 2] = rgbRow[3 * sx];
        }
    }
    sp::BitmapRecord r = placed_bitmap(ctm);
    r.srcWidth = pw;
    r.srcHeight = ph;
    // The positive height marks the rows as bottom-up, in keeping with the row order built above.
    r.info.width = pw;
    r.info.height = ph;
    r.info.bitCount = 24;
    r.info.sizeImage = static_cast<std::uint32_t>(bits.size());
    r.pixelBits = bits;
    before_record(box);
    add_record(sp::RECORD_BITMAP, sp::encode_bitmap_record(r));
}

// Fills in what the decoded and the JPEG bitmap have in common: place, clip and resolution. The
// caller adds the source size, format and data.
sp::BitmapRecord PageEmitter::placed_bitmap(fz_matrix ctm) const {
    const fz_rect dest = fz_transform_rect(fz_unit_rect, ctm);
    sp::BitmapRecord r;
    r.destX = static_cast<std::int32_t>(std::lround(dest.x0));
    r.destY = static_cast<std::int32_t>(std::lround(dest.y0));
    // The size is the difference of the rounded edges, not a rounded width: 10.4 to 20.6 gives 10
    // to 21, a width of 11, and a neighbour starting at 20.6 begins at 21. Very thin images keep
    // one unit.
    r.destWidth =
        std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(dest.x1)) - r.destX);
    r.destHeight =
        std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(dest.y1)) - r.destY);
    r.pixelBitsOffset = sp::pixel_bits_offset_after(0);
    if (const auto clip = record_clip()) r.clip = *clip;
    // Dots per inch to pixels per metre, rounded: 600 dpi gives 6000127 / 254 = 23622.
    const std::int32_t ppm = (g_.dpi * 10000 + 127) / 254;
    r.info.xPelsPerMeter = ppm;
    r.info.yPelsPerMeter = ppm;
    return r;
}

// A JPEG goes into the PDF as it came: no decoding here, no second lossy coding at printconv's
// quality, and the document's own size. That holds for a JPEG that every PDF reader decodes the
// same way in any file (sequential, 8-bit grey or colour samples, no colour transform or decode
// array given by the document), drawn upright and unmirrored; anything else takes the pixels.
bool PageEmitter::emit_jpeg(fz_image* image, fz_matrix ctm, DeviceRect box) {
    if (ctm.a <= 0 || ctm.d <= 0) return false;
    if (image->bpc != 8 || image->use_decode || image->orientation > 1 ||
        image->colorspace == nullptr)
        return false;
    const enum fz_colorspace_type space = fz_colorspace_type(ctx_, image->colorspace);
    if (!(space == FZ_COLORSPACE_RGB && image->n == 3) &&
        !(space == FZ_COLORSPACE_GRAY && image->n == 1))
        return false;
    fz_compressed_buffer* coded = fz_compressed_image_buffer(ctx_, image);
    if (coded == nullptr || coded->buffer == nullptr || coded->params.type != FZ_IMAGE_JPEG ||
        coded->params.u.jpeg.color_transform != -1)
        return false;
    unsigned char* data = nullptr;
    // data points into MuPDF's buffer and is not a copy; the record is encoded before this method
    // returns.
    const std::size_t length = fz_buffer_storage(ctx_, coded->buffer, &data);
    // The record's length field and the image size field hold 32 bits; a JPEG that large is a
    // scan better decoded.
    if (data == nullptr || length > (std::size_t{1} << 28)) return false;
    const std::span<const std::uint8_t> jpeg(data, length);
    // The JPEG's own header must agree with the size and component count that the PDF gives for
    // the image, because the record states the PDF's values.
    const std::optional<sp::JpegFrame> frame = sp::sequential_jpeg_frame(jpeg);
    if (!frame || frame->width != static_cast<std::uint32_t>(image->w) ||
        frame->height != static_cast<std::uint32_t>(image->h) || frame->components != image->n)
        return false;
    sp::BitmapRecord r = placed_bitmap(ctm);
    r.srcWidth = image->w;
    r.srcHeight = image->h;
    r.info.width = image->w;
    r.info.height = -image->h;  // a JPEG holds its top row first
    // A bitmap header with BI_JPEG has a bit count of 0 and must give the byte length in
    // sizeImage, as it cannot be worked out from the dimensions.
    r.info.bitCount = 0;
    r.info.compression = sp::BI_JPEG;
    r.info.sizeImage = static_cast<std::uint32_t>(length);
    r.pixelBits = jpeg;
    before_record(box);
    add_record(sp::RECORD_BITMAP, sp::encode_bitmap_record(r));
    return true;
}

// The device -----------------------------------------------------------------------------------

namespace {

// super must stay the first member: MuPDF handles the object as an fz_device, and emitter_of casts
// that pointer back.
struct SpoolDevice {
    fz_device super;
    PageEmitter* emitter;
};

PageEmitter& emitter_of(fz_device* dev) {
    return *reinterpret_cast<SpoolDevice*>(dev)->emitter;
}

// C++ exceptions must not cross MuPDF's frames: they become a MuPDF error carrying the message,
// which the page run's caller turns back into a ConversionError.
template <class F>
void forward(fz_context* ctx, fz_device* dev, F&& body) {
    PageEmitter& e = emitter_of(dev);
    bool failed = false;
    try {
        body(e);
    } catch (const std::exception& ex) {
        failed = true;
        try {
            e.error = ex.what();
        } catch (...) {
            e.error.clear();
        }
    } catch (...) {
        // The message stays unset for an exception of unknown type, and run then falls back to
        // MuPDF's caught message.
        failed = true;
    }
    // Thrown after the catch blocks have ended, because fz_throw is a long jump and would skip the
    // end of the C++ exception's handling. The text lies in the emitter, which outlives the jump.
    if (failed) fz_throw(ctx, FZ_ERROR_GENERIC, "%s", e.error.c_str());
}

void d_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm,
                 fz_colorspace* cs, const float* color, float alpha, fz_color_params) {
    forward(ctx, dev,
            [&](PageEmitter& e) { e.fill_path(path, evenOdd != 0, ctm, cs, color, alpha); });
}
void d_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* st,
                   fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                   fz_color_params) {
    forward(ctx, dev, [&](PageEmitter& e) { e.stroke_path(path, st, ctm, cs, color, alpha); });
}
void d_clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm,
                 fz_rect scissor) {
    forward(ctx, dev, [&](PageEmitter& e) { e.clip_path(path, evenOdd != 0, ctm, scissor); });
}
void d_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path,
                        const fz_stroke_state* st, fz_matrix ctm, fz_rect scissor) {
    forward(ctx, dev, [&](PageEmitter& e) { e.clip_stroke_path(path, st, ctm, scissor); });
}
void d_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
                 fz_colorspace* cs, const float* color, float alpha, fz_color_params) {
    forward(ctx, dev, [&](PageEmitter& e) { e.fill_text(text, ctm, cs, color, alpha); });
}
void d_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* st,
                   fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                   fz_color_params) {
    forward(ctx, dev, [&](PageEmitter& e) { e.stroke_text(text, st, ctm, cs, color, alpha); });
}
void d_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
                 fz_rect scissor) {
    // Without a stroke state the bounds are those of the filled glyphs.
    forward(ctx, dev, [&](PageEmitter& e) { e.clip_text(text, nullptr, ctm, scissor); });
}
void d_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text,
                        const fz_stroke_state* st, fz_matrix ctm, fz_rect scissor) {
    forward(ctx, dev, [&](PageEmitter& e) { e.clip_text(text, st, ctm, scissor); });
}
// The shade's alpha is not passed on, since the area is flattened in any case.
void d_fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float,
                  fz_color_params) {
    forward(ctx, dev, [&](PageEmitter& e) { e.fill_shade(shade, ctm); });
}
void d_fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                  fz_color_params) {
    forward(ctx, dev, [&](PageEmitter& e) { e.fill_image(image, ctm, alpha); });
}
void d_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm,
                       fz_colorspace*, const float*, float, fz_color_params) {
    forward(ctx, dev, [&](PageEmitter& e) { e.fill_image_mask(image, ctm); });
}
void d_clip_image_mask(fz_context* ctx, fz_device* dev, fz_image*, fz_matrix ctm, fz_rect scissor) {
    forward(ctx, dev,
            [&](PageEmitter& e) { e.clip_opaque(fz_transform_rect(fz_unit_rect, ctm), scissor); });
}
void d_pop_clip(fz_context* ctx, fz_device* dev) {
    forward(ctx, dev, [&](PageEmitter& e) { e.pop_clip(); });
}
void d_begin_mask(fz_context* ctx, fz_device* dev, fz_rect, int, fz_colorspace*, const float*,
                  fz_color_params) {
    forward(ctx, dev, [&](PageEmitter& e) { e.begin_mask(); });
}
void d_end_mask(fz_context* ctx, fz_device* dev) {
    // The callback is given no area, so the infinite rectangle makes the mask entry cover the
    // page.
    forward(ctx, dev, [&](PageEmitter& e) { e.end_mask(fz_infinite_rect); });
}
void d_begin_group(fz_context* ctx, fz_device* dev, fz_rect, fz_colorspace*, int, int knockout,
                   int blendMode, float alpha) {
    forward(ctx, dev, [&](PageEmitter& e) { e.begin_group(knockout != 0, blendMode, alpha); });
}
void d_end_group(fz_context* ctx, fz_device* dev) {
    forward(ctx, dev, [&](PageEmitter& e) { e.end_group(); });
}
int d_begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect, float, float, fz_matrix,
                 int) {
    forward(ctx, dev, [&](PageEmitter& e) { e.begin_tile(area); });
    return 1;  // the tile is flattened: its content need not be run for us
}
// Nothing to undo: begin_tile marks an area and pushes no entry.
void d_end_tile(fz_context*, fz_device*) {}

}  // namespace

// Works in two phases. First the page runs through the device and fills items_; then the items are
// written in order. Nothing reaches out before the page has been read completely, so a failure in
// the first phase adds no records.
void PageEmitter::run(sp::SpoolWriter& out) {
    fz_context* ctx = ctx_;
    // dev is assigned inside fz_try and read in fz_always after a possible long jump; volatile and
    // fz_var keep its value from being lost.
    fz_device* volatile dev = nullptr;
    fz_var(dev);
    bool failed = false;
    fz_try(ctx) {
        SpoolDevice* d = fz_new_derived_device(ctx, SpoolDevice);
        dev = &d->super;
        d->emitter = this;
        d->super.fill_path = d_fill_path;
        d->super.stroke_path = d_stroke_path;
        d->super.clip_path = d_clip_path;
        d->super.clip_stroke_path = d_clip_stroke_path;
        d->super.fill_text = d_fill_text;
        d->super.stroke_text = d_stroke_text;
        d->super.clip_text = d_clip_text;
        d->super.clip_stroke_text = d_clip_stroke_text;
        d->super.fill_shade = d_fill_shade;
        d->super.fill_image = d_fill_image;
        d->super.fill_image_mask = d_fill_image_mask;
        d->super.clip_image_mask = d_clip_image_mask;
        d->super.pop_clip = d_pop_clip;
        d->super.begin_mask = d_begin_mask;
        d->super.end_mask = d_end_mask;
        d->super.begin_group = d_begin_group;
        d->super.end_group = d_end_group;
        d->super.begin_tile = d_begin_tile;
        d->super.end_tile = d_end_tile;
        fz_run_page(ctx, page_, dev, g_.ctm, nullptr);
        // Closing belongs to the successful path only, while dropping happens either way.
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx) {
        // Only noted here, so that the C++ exception is thrown after MuPDF's error handling block
        // has been left.
        failed = true;
    }
    if (failed) {
        // A message stored by forward is the original one from the emitter, so it goes before
        // MuPDF's, which throw_caught would prefix.
        if (!error.empty()) throw ConversionError(error);
        throw_caught(mu_, "cannot read a page");
    }

    // Keeps the rendering resolution between 1 and the page's own, as a finer one would add no
    // detail the page units can show: at 600 dpi, 1200 becomes 600 and 0 becomes 1. The page's dpi
    // must be at least 1 for the clamp to be valid.
    const int flatDpi = std::clamp(g_.flattenDpi, 1, g_.dpi);
    for (auto& item : items_) {
        if (!item.flatten) {
            out.addRecord(item.type, item.payload);
            continue;
        }
        const DeviceRect area = item.area.intersect(page_box());
        if (area.empty()) continue;
        ++services_.stats.flattenedAreas;
        // Rendered only now, when the area and its last call are final. Each bitmap is handed to
        // out before the next one is made, so they are not all held at once.
        FlatBitmap flat =
            render_page_so_far(mu_, page_, g_.ctm, g_.dpi, flatDpi, area, item.lastCall);
        sp::BitmapRecord r;
        r.destX = flat.dest.x0;
        r.destY = flat.dest.y0;
        r.destWidth = flat.dest.x1 - flat.dest.x0;
        r.destHeight = flat.dest.y1 - flat.dest.y0;
        r.srcWidth = flat.width;
        r.srcHeight = flat.height;
        r.pixelBitsOffset = sp::pixel_bits_offset_after(0);
        r.info.width = flat.width;
        r.info.height = flat.height;
        r.info.bitCount = 24;
        r.info.sizeImage = static_cast<std::uint32_t>(flat.bits.size());
        // The resolution is that of the rendering, not of the page: 150 dpi gives 5906 pixels per
        // metre.
        const std::int32_t ppm = (flatDpi * 10000 + 127) / 254;
        r.info.xPelsPerMeter = ppm;
        r.info.yPelsPerMeter = ppm;
        r.pixelBits = std::move(flat.bits);
        out.addBitmap(r);
    }
}

}  // namespace pdf2spool::emitter

namespace pdf2spool {

// Makes a new emitter for the page, so clips, groups, pending areas and the flatten count do not
// carry over; what lasts beyond the call is in services and out.
void emit_page(MupdfContext& mu, fz_page* page, const PageGeometry& geometry,
               PageServices& services, printconv::spool::SpoolWriter& out) {
    emitter::PageEmitter emitter(mu, page, geometry, services);
    emitter.run(out);
}

}  // namespace pdf2spool
