/*
 * Replays a metafile onto a bitmap, record by record. MetafilePlayer::play derives the mapping
 * from the header's frame to the destination and makes a fresh Playback, whose own play method
 * sends state records to state_, object records to the table, and drawing records to the figure,
 * text and bitmap methods. Logical coordinates become device ones through the two axes, then
 * bitmap ones through the mapping. The axes are derived from state_, so a change of map mode,
 * origin, extent or world transform must be followed by update_axes. Records build on earlier ones
 * and must be played in order.
 */
#include "platform/gdi/metafile_player.h"

#include <algorithm>
#include <cmath>

#include "platform/bytes/bytes.h"
#include "platform/gdi/metafile_playback.h"
#include "platform/gdi/metafile_text_renderer.h"

namespace platform {

namespace player {

namespace {

// Stock objects as the engine defines them.
GdiObjectValue stock_object(std::uint32_t number) {
    // Gives complete values, not table entries, so stock objects need no creating record. A number
    // without a case gives monostate, which select_object passes over, leaving the current pen,
    // brush and font as they are.
    switch (static_cast<StockObject>(number)) {
        case StockObject::WHITE_BRUSH:
            return LogBrush{BS_SOLID, 0xFFFFFF, 0};
        case StockObject::LTGRAY_BRUSH:
            return LogBrush{BS_SOLID, 0xC0C0C0, 0};
        case StockObject::GRAY_BRUSH:
            return LogBrush{BS_SOLID, 0x808080, 0};
        case StockObject::DKGRAY_BRUSH:
            return LogBrush{BS_SOLID, 0x404040, 0};
        case StockObject::BLACK_BRUSH:
        case StockObject::DC_BRUSH:
            return LogBrush{BS_SOLID, 0, 0};
        case StockObject::NULL_BRUSH:
            return LogBrush{BS_NULL, 0, 0};
        case StockObject::WHITE_PEN:
            return LogPen{PS_SOLID, {1, 0}, 0xFFFFFF};
        case StockObject::BLACK_PEN:
        case StockObject::DC_PEN:
            return LogPen{PS_SOLID, {1, 0}, 0};
        case StockObject::NULL_PEN:
            return LogPen{PS_NULL, {1, 0}, 0};
        case StockObject::OEM_FIXED_FONT:
        case StockObject::ANSI_FIXED_FONT:
        case StockObject::SYSTEM_FIXED_FONT: {
            LogFont font;
            font.pitchAndFamily = 0x31;  // fixed pitch, modern
            return font;
        }
        case StockObject::ANSI_VAR_FONT:
        case StockObject::SYSTEM_FONT:
        case StockObject::DEVICE_DEFAULT_FONT:
        case StockObject::DEFAULT_GUI_FONT:
            return LogFont{};
        default:
            return std::monostate{};
    }
}

}  // namespace

// Takes the two positions in either order. From 1.2 to 3.7 the result is [ceil(0.7), ceil(3.2)) =
// [1, 4): the centres 1.5, 2.5 and 3.5 lie between them. Spans that share an edge therefore meet
// with neither a gap nor a shared pixel, and a span without a centre comes out empty.
PixelSpan centre_span(double a, double b) {
    if (a > b) std::swap(a, b);
    // Pixel i is in when a <= i + 0.5 < b.
    const double first = std::ceil(a - 0.5);
    const double last = std::ceil(b - 0.5);
    // Converting a double outside the range of int32 is undefined, so far-off positions are
    // clamped first. The limit of 1e9 also leaves room to subtract two ends without overflow.
    auto clampi = [](double v) { return static_cast<std::int32_t>(std::clamp(v, -1.0e9, 1.0e9)); };
    return {clampi(first), clampi(last)};
}

Playback::Playback(DibSection& target, const Mapping& mapping, TextRenderer& text,
                   StretchCache& stretched)
    : target_(target), mapping_(mapping), text_(text), stretched_(stretched) {
    // The axes must agree with state_ before the first record, since a metafile may draw without
    // setting any mapping.
    update_axes();
}

// Folds the world transform and the window-to-viewport step into one scale and offset per axis,
// which dx, dy, length_x and length_y then use. It reads state_ and mapping_ alone, so it may be
// called at any time and as often as needed.
void Playback::update_axes() {
    // The font's size in device pixels follows the axes (restoring a state comes here too).
    textFontKnown_ = false;
    // Logical units per device pixel of the fixed map modes, from the reference device's size;
    // their y axis points up.
    double unitX = 1, unitY = 1;
    // The fixed modes turn their unit into millimetres and then into device pixels: at 10 pixels
    // per millimetre a MM_LOMETRIC unit is 0.1 * 10 = 1 pixel. They ignore the stored extents,
    // which take effect in modes 7 and 8.
    switch (state_.mapMode) {
        case 2:  // MM_LOMETRIC, 0.1 mm
            unitX = 0.1 * mapping_.pixelsPerMmX, unitY = -0.1 * mapping_.pixelsPerMmY;
            break;
        case 3:  // MM_HIMETRIC, 0.01 mm
            unitX = 0.01 * mapping_.pixelsPerMmX, unitY = -0.01 * mapping_.pixelsPerMmY;
            break;
        case 4:  // MM_LOENGLISH, 0.01 inch
            unitX = 0.254 * mapping_.pixelsPerMmX, unitY = -0.254 * mapping_.pixelsPerMmY;
            break;
        case 5:  // MM_HIENGLISH, 0.001 inch
            unitX = 0.0254 * mapping_.pixelsPerMmX, unitY = -0.0254 * mapping_.pixelsPerMmY;
            break;
        case 6:  // MM_TWIPS, 1/1440 inch
            unitX = 25.4 / 1440 * mapping_.pixelsPerMmX,
            unitY = -25.4 / 1440 * mapping_.pixelsPerMmY;
            break;
        case 7:    // MM_ISOTROPIC: the smaller scale on both axes, each keeping its sign
        case 8: {  // MM_ANISOTROPIC
            // The divisor is not zero: the window extent starts at 1 by 1, and play refuses an
            // extent with a zero side. The cast avoids integer division, which would turn 1 / 2
            // into 0.
            unitX = double(state_.viewportExt.cx) / state_.windowExt.cx;
            unitY = double(state_.viewportExt.cy) / state_.windowExt.cy;
            if (state_.mapMode == 7) {
                // A viewport of 300 by -100 over a window of 100 by 100 gives 3 and -1; both axes
                // then take the size 1, and y stays flipped.
                const double both = std::min(std::abs(unitX), std::abs(unitY));
                unitX = std::copysign(both, unitX), unitY = std::copysign(both, unitY);
            }
            break;
        }
        default:  // MM_TEXT
            break;
    }
    // The world transform comes first, then the window origin, the unit and the viewport origin.
    // With world scale 2 and offset 10, window origin 4, unit 3 and viewport origin 5, the scale
    // is 6 and the offset (10 - 4) * 3 + 5 = 23. Logical 1 lands on 29, the same as (2 * 1 + 10 -
    // 4) * 3 + 5.
    axisX_.scale = state_.worldScaleX * unitX;
    axisX_.offset = (state_.worldOffsetX - state_.windowOrg.x) * unitX + state_.viewportOrg.x;
    axisY_.scale = state_.worldScaleY * unitY;
    axisY_.offset = (state_.worldOffsetY - state_.windowOrg.y) * unitY + state_.viewportOrg.y;
}

// SetWorldTransform and ModifyWorldTransform: an XFORM (eM11, eM12, eM21, eM22, eDx, eDy) and,
// for the second, how it combines with the one in force. Only transforms that neither turn nor
// shear are played; the others leave the transform as it was.
void Playback::world_transform(std::span<const std::uint8_t> record, std::uint32_t type) {
    // Eight bytes of record header and six floats of four bytes make 32; the mode of the modifying
    // record follows at offset 32, hence the 36 below.
    if (record.size() < 32) return;
    float m[6];
    for (int i = 0; i < 6; ++i)
        m[i] = platform::read_le<float>(record, 8 + 4 * static_cast<std::size_t>(i)).value_or(0);
    std::uint32_t mode = 4;  // MWT_SET
    if (type == EMR_MODIFYWORLDTRANSFORM) {
        if (record.size() < 36) return;
        mode = platform::read_le<std::uint32_t>(record, 32).value_or(0);
    }
    // Handled before the matrix is checked, because the identity does not use the values in the
    // record.
    if (mode == 1) {  // MWT_IDENTITY
        state_.worldScaleX = 1, state_.worldOffsetX = 0, state_.worldScaleY = 1,
        state_.worldOffsetY = 0;
        update_axes();
        return;
    }
    // Refuses values that would make the axes infinite or not a number, before any of them reaches
    // state_.
    for (float v : m) {
        if (!std::isfinite(v) || std::abs(v) > 1e6f) return;
    }
    // m[1] and m[2] carry the turn and shear, which two separate axes cannot hold. A zero scale
    // would squash an axis onto a single position.
    if (m[1] != 0 || m[2] != 0 || m[0] == 0 || m[3] == 0) return;
    switch (mode) {
        case 2:  // MWT_LEFTMULTIPLY: the new transform first, then the old
            // The offsets must be updated before the scales, since they need the old scale. With
            // scale 2 and offset 10 in force, a new scale 3 and offset 4 give 2 * (3x + 4) + 10 =
            // 6x + 18.
            state_.worldOffsetX += m[4] * state_.worldScaleX;
            state_.worldOffsetY += m[5] * state_.worldScaleY;
            state_.worldScaleX *= m[0];
            state_.worldScaleY *= m[3];
            break;
        case 3:  // MWT_RIGHTMULTIPLY: the old transform first, then the new
            // The same numbers in this order give 3 * (2x + 10) + 4 = 6x + 34.
            state_.worldOffsetX = state_.worldOffsetX * m[0] + m[4];
            state_.worldOffsetY = state_.worldOffsetY * m[3] + m[5];
            state_.worldScaleX *= m[0];
            state_.worldScaleY *= m[3];
            break;
        case 4:  // MWT_SET
            state_.worldScaleX = m[0], state_.worldOffsetX = m[4];
            state_.worldScaleY = m[3], state_.worldOffsetY = m[5];
            break;
        default:
            return;
    }
    update_axes();
}

// Takes device positions, not logical ones; callers holding logical points pass them through dx
// and dy first. The edges may be reversed, as they are under a map mode whose y axis points up,
// because centre_span puts them in order.
raster::PixelRect Playback::pixel_rect(double left, double top, double right, double bottom) const {
    const PixelSpan xs = centre_span(mapping_.x(left), mapping_.x(right));
    const PixelSpan ys = centre_span(mapping_.y(top), mapping_.y(bottom));
    return {xs.first, ys.first, xs.last, ys.last};
}

void Playback::create_object(std::uint32_t index, GdiObjectValue value) {
    // Index 0 is the metafile itself; a damaged index far beyond the header's count is refused
    // rather than growing the table without bound.
    if (index == 0 || index > 0xFFFF) return;
    // Slots skipped by the growth hold monostate, which selects nothing. An index already in use
    // is simply overwritten.
    if (objects_.size() <= index) objects_.resize(index + 1);
    objects_[index] = std::move(value);
}

// Copies the object into state_ instead of keeping a reference, so SaveDC also saves the selected
// pen, brush and font by value. An index outside the table or an emptied slot leaves the selection
// unchanged.
void Playback::select_object(std::uint32_t index) {
    const GdiObjectValue* value = nullptr;
    // Declared outside the branch because value may point to it until the end of the method.
    GdiObjectValue stock;
    if (index & STOCK_OBJECT_FLAG) {
        stock = stock_object(index & ~STOCK_OBJECT_FLAG);
        value = &stock;
    } else if (index < objects_.size()) {
        value = &objects_[index];
    }
    if (value == nullptr) return;
    if (const auto* pen = std::get_if<LogPen>(value)) state_.pen = *pen;
    if (const auto* brush = std::get_if<LogBrush>(value)) state_.brush = *brush;
    if (const auto* font = std::get_if<LogFont>(value)) {
        state_.font = *font;
        // The text font was found for the former LogFont and must be looked up again before the
        // next text is drawn.
        textFontKnown_ = false;
    }
}

// Empties the slot but keeps the table's size, so the other indexes still hold. A deleted object
// that is selected stays in force, since state_ has its own copy.
void Playback::delete_object(std::uint32_t index) {
    if (index < objects_.size()) objects_[index] = std::monostate{};
}

void Playback::restore_dc(std::int32_t relative) {
    // Negative: relative to the current depth; positive: an absolute depth (1 is the first save).
    const std::int64_t depth = static_cast<std::int64_t>(saved_.size());
    // With three saves, -1 gives entry 2, the latest, and 1 gives entry 0, the first. Zero gives
    // -1 and is refused below. The sum is made in 64 bits, so the lowest int32 does not overflow.
    const std::int64_t target = relative < 0 ? depth + relative : std::int64_t{relative} - 1;
    if (target < 0 || target >= depth) return;
    state_ = saved_[static_cast<std::size_t>(target)];
    // Drops the restored entry and those saved after it. The state has to be copied out first, as
    // this destroys it.
    saved_.resize(static_cast<std::size_t>(target));
    // The axes and the text font are not part of DcState, so they would still belong to the state
    // just left.
    update_axes();
}

// The box is turned into bitmap pixels at once, so later changes of the mapping do not move the
// clip.
void Playback::intersect_clip(const Rect& logical) {
    const raster::PixelRect box =
        pixel_rect(dx(logical.left), dy(logical.top), dx(logical.right), dy(logical.bottom));
    // No value means that nothing is clipped, so the box alone becomes the clip.
    if (!state_.clip) {
        state_.clip = std::vector<raster::PixelRect>{box};
        return;
    }
    std::vector<raster::PixelRect> kept;
    for (const raster::PixelRect& r : *state_.clip) {
        const raster::PixelRect part = raster::intersect(r, box);
        if (!part.empty()) kept.push_back(part);
    }
    // The list may end up empty, yet it stays set: resetting it would lift the clip instead of
    // shutting everything out.
    state_.clip = std::move(kept);
}

// Replaces or combines the clip with the region's rectangles. The result lives in state_, so
// SaveDC and RestoreDC carry it along.
void Playback::select_clip(const ClipRegionRecord& region) {
    if (!region.hasRegion) {
        // A copy of no region lifts the clip; the other modes have nothing to combine and leave it
        // as it is.
        if (region.mode == RGN_COPY) state_.clip.reset();
        return;
    }
    std::vector<raster::PixelRect> rects;
    for (const Rect& r : region.rects) {
        // The region's rectangles are already in device units, so unlike intersect_clip this does
        // not go through dx and dy.
        const raster::PixelRect box = pixel_rect(r.left, r.top, r.right, r.bottom);
        if (!box.empty()) rects.push_back(box);
    }
    switch (region.mode) {
        case RGN_AND:
            if (state_.clip) {
                std::vector<raster::PixelRect> kept;
                // The common part of two lists is the set of overlaps of their pairs: two
                // rectangles against three give up to six parts. If neither list overlaps itself,
                // the parts do not overlap either.
                for (const raster::PixelRect& a : *state_.clip) {
                    for (const raster::PixelRect& b : rects) {
                        const raster::PixelRect part = raster::intersect(a, b);
                        if (!part.empty()) kept.push_back(part);
                    }
                }
                state_.clip = std::move(kept);
            } else {
                state_.clip = std::move(rects);
            }
            break;
        case 2:  // RGN_OR
            // Without a clip the whole bitmap is already open, and adding a region changes
            // nothing; setting the clip to the region here would narrow it.
            if (state_.clip) state_.clip->insert(state_.clip->end(), rects.begin(), rects.end());
            break;
        default:  // RGN_COPY; the difference modes are taken as a copy of the region
            state_.clip = std::move(rects);
            break;
    }
}

// nullopt tells the caller that there is no outline to draw. The -1 stands where brush_ink puts a
// hatch number from 0 to 5, so a pen is plain colour whatever its dash style.
std::optional<raster::Ink> Playback::pen_ink() const {
    if (state_.pen.style == PS_NULL) return std::nullopt;
    return raster::Ink{state_.pen.color, -1, std::nullopt};
}

std::optional<raster::Ink> Playback::brush_ink() const {
    switch (state_.brush.style) {
        case BS_SOLID:
            return raster::Ink{state_.brush.color, -1, std::nullopt};
        case BS_HATCHED: {
            // The remainder keeps a damaged hatch number within 0 to 5: 8 becomes 2.
            raster::Ink ink{state_.brush.color, static_cast<int>(state_.brush.hatch % 6),
                            std::nullopt};
            // Only the opaque mode gives the hatch a background; otherwise that part of the ink
            // stays unset.
            if (state_.bkMode == OPAQUE) ink.background = state_.bkColor;
            return ink;
        }
        default:  // null brush; pattern brushes are not recorded by this system
            return std::nullopt;
    }
}

// The width follows the x axis alone, on both steps to the bitmap. A pen 3 units wide under an
// axis scale of 2 and a mapping scale of 0.5 is 3 pixels wide. The absolute values keep it
// positive when an axis is mirrored.
double Playback::pen_width() const {
    const double width = std::abs(length_x(static_cast<double>(state_.pen.width.x)));
    return width * std::abs(mapping_.scaleX);
}

// Most cases ask the record's view for the type they need and do nothing when it holds another, so
// a record whose view does not match its type is skipped. Cases that read the raw bytes check
// their length first. Types without a case are ignored, and playback goes on with the next record.
void Playback::play(const EmfRecord& record) {
    const RecordView& view = record.view;
    switch (record.type) {
        case EMR_CREATEPEN:
            if (auto* r = std::get_if<CreatePenRecord>(&view)) create_object(r->index, r->pen);
            break;
        case EMR_CREATEBRUSHINDIRECT:
            if (auto* r = std::get_if<CreateBrushRecord>(&view)) create_object(r->index, r->brush);
            break;
        case EMR_EXTCREATEFONTINDIRECTW:
            if (auto* r = std::get_if<CreateFontRecord>(&view)) create_object(r->index, r->font);
            break;
        case EMR_SELECTOBJECT:
            if (auto* r = std::get_if<ObjectRecord>(&view)) select_object(r->index);
            break;
        case EMR_DELETEOBJECT:
            if (auto* r = std::get_if<ObjectRecord>(&view)) delete_object(r->index);
            break;
        case EMR_SETVIEWPORTORGEX:
            if (auto* r = std::get_if<PointRecord>(&view)) state_.viewportOrg = r->point;
            update_axes();
            break;
        case EMR_SETWINDOWORGEX:
            // The two coordinates follow the eight-byte record header, at offsets 8 and 12, so 16
            // bytes are needed.
            if (record.bytes.size() >= 16) {
                state_.windowOrg = {platform::read_le<std::int32_t>(record.bytes, 8).value_or(0),
                                    platform::read_le<std::int32_t>(record.bytes, 12).value_or(0)};
                update_axes();
            }
            break;
        case EMR_SETWINDOWEXTEX:
        case EMR_SETVIEWPORTEXTEX:
            // The extents are stored in whichever map mode is in force, so they may arrive before
            // the mode that uses them.
            if (record.bytes.size() >= 16) {
                const Size extent{platform::read_le<std::int32_t>(record.bytes, 8).value_or(0),
                                  platform::read_le<std::int32_t>(record.bytes, 12).value_or(0)};
                // An extent of zero is refused, as the engine refuses it.
                if (extent.cx == 0 || extent.cy == 0) break;
                (record.type == EMR_SETWINDOWEXTEX ? state_.windowExt : state_.viewportExt) =
                    extent;
                update_axes();
            }
            break;
        case EMR_SETMAPMODE:
            if (record.bytes.size() >= 12) {
                const auto mode = platform::read_le<std::uint32_t>(record.bytes, 8).value_or(0);
                // A mode outside 1 to 8 keeps the one in force.
                if (mode >= 1 && mode <= 8) state_.mapMode = mode;
                update_axes();
            }
            break;
        case EMR_SETWORLDTRANSFORM:
        case EMR_MODIFYWORLDTRANSFORM:
            world_transform(record.bytes, record.type);
            break;
        case EMR_MOVETOEX:
            if (auto* r = std::get_if<PointRecord>(&view)) {
                state_.currentPos = r->point;
                // The current position stays logical, while the path takes bitmap coordinates at
                // once, so a later change of the mapping does not move what is already recorded.
                // In cairo the move also begins a new subpath.
                if (pathRecording_) {
                    cairo_move_to(pathRecording_.get(), centre_x(dx(r->point.x)),
                                  centre_y(dy(r->point.y)));
                }
            }
            break;
        case EMR_BEGINPATH:
            begin_path();
            break;
        case EMR_ENDPATH:
            end_path();
            break;
        case EMR_CLOSEFIGURE:
            if (pathRecording_ && cairo_has_current_point(pathRecording_.get()))
                cairo_close_path(pathRecording_.get());
            break;
        case EMR_ABORTPATH:
            // Drops both the bracket being recorded and a finished path waiting to be drawn, so a
            // later fill or stroke does not find an old one.
            pathRecording_.reset();
            path_.reset();
            break;
        case EMR_FILLPATH:
        case EMR_STROKEANDFILLPATH:
        case EMR_STROKEPATH:
            draw_path(record.type);
            break;
        case EMR_LINETO:
            if (auto* r = std::get_if<PointRecord>(&view)) line_to(r->point);
            break;
        case EMR_SETBKMODE:
            if (auto* r = std::get_if<ValueRecord>(&view)) state_.bkMode = r->value;
            break;
        case EMR_SETPOLYFILLMODE:
            if (auto* r = std::get_if<ValueRecord>(&view)) state_.polyFillMode = r->value;
            break;
        case EMR_SETROP2:
            if (auto* r = std::get_if<ValueRecord>(&view)) {
                // An operation out of range is ignored and the former one stays, so the drawing
                // code sees only codes from R2_BLACK to R2_WHITE.
                if (r->value >= R2_BLACK && r->value <= R2_WHITE) state_.rop2 = r->value;
            }
            break;
        case EMR_SETSTRETCHBLTMODE:
            if (auto* r = std::get_if<ValueRecord>(&view)) state_.stretchMode = r->value;
            break;
        case EMR_SETTEXTALIGN:
            if (auto* r = std::get_if<ValueRecord>(&view)) state_.textAlign = r->value;
            break;
        case EMR_SETTEXTCOLOR:
            if (auto* r = std::get_if<ValueRecord>(&view)) state_.textColor = r->value;
            break;
        case EMR_SETBKCOLOR:
            if (auto* r = std::get_if<ValueRecord>(&view)) state_.bkColor = r->value;
            break;
        case EMR_SAVEDC:
            // A damaged metafile with endless saves cannot grow the stack without bound.
            if (saved_.size() < 4096) saved_.push_back(state_);
            break;
        case EMR_RESTOREDC:
            if (auto* r = std::get_if<RestoreDCRecord>(&view)) restore_dc(r->relative);
            break;
        case EMR_INTERSECTCLIPRECT:
            if (auto* r = std::get_if<BoxRecord>(&view)) intersect_clip(r->box);
            break;
        case EMR_EXTSELECTCLIPRGN:
            if (auto* r = std::get_if<ClipRegionRecord>(&view)) select_clip(*r);
            break;
        case EMR_RECTANGLE:
            if (auto* r = std::get_if<BoxRecord>(&view)) rectangle(r->box);
            break;
        case EMR_ELLIPSE:
            if (auto* r = std::get_if<BoxRecord>(&view)) ellipse(r->box);
            break;
        case EMR_ARC:
        case EMR_CHORD:
        case EMR_PIE:
            if (auto* r = std::get_if<ArcRecord>(&view)) arc_figure(*r, record.type);
            break;
        case EMR_POLYLINE:
        case EMR_POLYLINE16:
        case EMR_POLYGON:
        case EMR_POLYGON16:
        case EMR_POLYBEZIER:
        case EMR_POLYBEZIER16:
            if (auto* r = std::get_if<PolyRecord>(&view)) poly(*r, record.type);
            break;
        case EMR_ROUNDRECT:
            round_rect(record.bytes);
            break;
        case EMR_POLYPOLYLINE:
        case EMR_POLYPOLYGON:
        case EMR_POLYPOLYLINE16:
        case EMR_POLYPOLYGON16:
            poly_poly(record.bytes, record.type);
            break;
        case EMR_BITBLT:
            if (auto* r = std::get_if<BitBltRecord>(&view)) {
                // Without a source bitmap the record can only combine the brush with the
                // destination.
                if (r->bitmapInfo.empty()) {
                    pattern_blit(*r);
                } else {
                    // The destination size is passed as the source size too, because this record
                    // copies without stretching: both sizes are one and the same.
                    stretch_bits(r->dest, r->destSize, r->src, r->destSize, r->bitmapInfo, r->bits,
                                 r->usage, r->rop);
                }
            }
            break;
        case EMR_STRETCHDIBITS:
            if (auto* r = std::get_if<StretchDIBitsRecord>(&view)) {
                stretch_bits(r->dest, r->destSize, r->src, r->srcSize, r->bitmapInfo, r->bits,
                             r->usage, r->rop);
            }
            break;
        case EMR_EXTTEXTOUTW:
            if (auto* r = std::get_if<ExtTextOutRecord>(&view)) text_out(*r);
            break;
        default:
            break;
    }
}

}  // namespace player

// What outlives a single metafile: realised fonts and stretched bitmaps are costly to make and are
// found again when the same player plays the next page.
struct MetafilePlayer::Kept {
    player::TextRenderer renderer;
    player::StretchCache bitmaps;
};

MetafilePlayer::MetafilePlayer() : kept_(std::make_unique<Kept>()) {}
// Defined here, where Kept is complete, because the unique_ptr has to destroy it.
MetafilePlayer::~MetafilePlayer() = default;

void MetafilePlayer::play(const emf::EnhMetafile& metafile, DibSection& target,
                          const emf::Rect& destination) {
    const emf::HeaderRecord& header = metafile.header();
    const emf::Rect& frame = header.frame;
    // Hundredths of a millimetre to reference-device pixels.
    if (header.device.cx <= 0 || header.device.cy <= 0 || header.millimeters.cx <= 0 ||
        header.millimeters.cy <= 0) {
        return;
    }
    // The frame is in hundredths of a millimetre: a device of 1000 pixels over 200 mm gives 1000 /
    // 20000 = 0.05 pixels per unit, so a frame 10000 units wide covers 500 device pixels.
    const double perX = header.device.cx / (header.millimeters.cx * 100.0);
    const double perY = header.device.cy / (header.millimeters.cy * 100.0);
    // The edges are widened before the subtraction, since the difference of two int32 values may
    // not fit in one.
    const double frameWidth = (double(frame.right) - frame.left) * perX;
    const double frameHeight = (double(frame.bottom) - frame.top) * perY;
    // An empty or reversed frame draws nothing; an empty one would otherwise be a division by zero
    // in the scales below.
    if (!(frameWidth > 0) || !(frameHeight > 0)) return;

    player::Mapping mapping;
    mapping.pixelsPerMmX = header.device.cx / double(header.millimeters.cx);
    mapping.pixelsPerMmY = header.device.cy / double(header.millimeters.cy);
    mapping.originX = frame.left * perX;
    mapping.originY = frame.top * perY;
    // A frame of 500 device pixels on a destination 250 wide gives 0.5. A destination whose right
    // edge lies left of its left edge gives a negative scale and a mirrored picture, which
    // centre_span and pen_width allow for.
    mapping.scaleX = (double(destination.right) - destination.left) / frameWidth;
    mapping.scaleY = (double(destination.bottom) - destination.top) / frameHeight;
    mapping.destLeft = destination.left;
    mapping.destTop = destination.top;

    // Made anew for each call, so objects, saved states, clip and path of one metafile do not leak
    // into the next; the renderer and the bitmap cache are lent by reference and must outlive it.
    player::Playback playback(target, mapping, kept_->renderer, kept_->bitmaps);
    for (const emf::EmfRecord& record : metafile.records())
        playback.play(record);
}

}  // namespace platform
