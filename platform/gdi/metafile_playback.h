#pragma once
// Private to the metafile player: the playback of one metafile into one bitmap (the device
// context's state, the object table, the mapping onto the bitmap) and the drawing helpers that
// the player's source files share.

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "platform/emf/emf_format.h"
#include "platform/emf/emf_reader.h"
#include "platform/gdi/dib_section.h"
#include "platform/gdi/raster_ops.h"
#include "platform/gdi/stretch_cache.h"

namespace platform::player {

using namespace platform::emf;

// Reference-device pixels to bitmap pixels: the frame (in device pixels) stretched onto the
// destination rectangle. Bitmap coordinates are continuous: pixel (i, j) covers [i, i + 1) ×
// [j, j + 1) and is in a figure when its centre (i + 0.5, j + 0.5) is.
struct Mapping {
    double originX = 0;  // the frame's left and top edge in device pixels
    double originY = 0;
    double scaleX = 1;
    double scaleY = 1;
    double destLeft = 0;
    double destTop = 0;
    // Reference-device pixels per millimetre, for the metric map modes.
    double pixelsPerMmX = 1;
    double pixelsPerMmY = 1;
    double x(double deviceX) const { return destLeft + (deviceX - originX) * scaleX; }
    double y(double deviceY) const { return destTop + (deviceY - originY) * scaleY; }
};

// Bitmap pixels whose centres lie between two continuous positions, as [first, last).
struct PixelSpan {
    std::int32_t first = 0;
    std::int32_t last = 0;
};
PixelSpan centre_span(double a, double b);

// Logical to device units on one axis, as the map mode, the window and viewport and the world
// transform give it (a world transform that turns or shears is not played: its scale and offset
// only are used when it has neither).
struct AxisMap {
    double scale = 1;
    double offset = 0;
};

// The state a SaveDC keeps.
struct DcState {
    Point viewportOrg;
    Point windowOrg;
    Size windowExt{1, 1};
    Size viewportExt{1, 1};
    std::uint32_t mapMode = 1;  // MM_TEXT
    // The world transform's scale and offset on each axis (eM11, eDx; eM22, eDy).
    double worldScaleX = 1, worldOffsetX = 0, worldScaleY = 1, worldOffsetY = 0;
    Point currentPos;
    LogPen pen{PS_SOLID, {1, 0}, 0};
    LogBrush brush{BS_SOLID, 0xFFFFFF, 0};
    LogFont font;  // all zero: the stock font
    std::uint32_t rop2 = R2_COPYPEN;
    std::uint32_t bkMode = OPAQUE;
    ColorRef bkColor = 0xFFFFFF;
    ColorRef textColor = 0;
    std::uint32_t textAlign = TA_LEFT | TA_TOP;
    std::uint32_t polyFillMode = ALTERNATE;
    std::uint32_t stretchMode = BLACKONWHITE;
    raster::ClipRects clip;
};

using GdiObjectValue = std::variant<std::monostate, LogPen, LogBrush, LogFont>;

// Realises fonts and draws text; kept by the player across metafiles.
class TextRenderer;
struct RealisedFont;

struct CairoContextFree {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct CairoPathFree {
    void operator()(cairo_path_t* path) const { cairo_path_destroy(path); }
};

class Playback {
  public:
    Playback(DibSection& target, const Mapping& mapping, TextRenderer& text,
             StretchCache& stretched);
    void play(const EmfRecord& record);

  private:
    // Objects and state.
    void create_object(std::uint32_t index, GdiObjectValue value);
    void select_object(std::uint32_t index);
    void delete_object(std::uint32_t index);
    void restore_dc(std::int32_t relative);
    void intersect_clip(const Rect& logical);
    void select_clip(const ClipRegionRecord& region);

    // Device coordinates of a logical point, and device lengths of logical ones.
    double dx(std::int64_t logicalX) const { return axisX_.scale * logicalX + axisX_.offset; }
    double dy(std::int64_t logicalY) const { return axisY_.scale * logicalY + axisY_.offset; }
    double length_x(double logical) const { return axisX_.scale * logical; }
    double length_y(double logical) const { return axisY_.scale * logical; }
    // Works out the axes again after the map mode, window, viewport or world transform changed.
    void update_axes();
    void world_transform(std::span<const std::uint8_t> record, std::uint32_t type);
    // Bitmap coordinates of a device position. Areas map by their edges; a point (a vertex, a
    // line's end, a glyph origin) lands on the bitmap pixel nearest to it, as the engine rounds
    // transformed points to whole pixels: the centre of that pixel.
    double edge_x(double deviceX) const;
    double edge_y(double deviceY) const;
    double centre_x(double deviceX) const { return std::floor(edge_x(deviceX) + 0.5) + 0.5; }
    double centre_y(double deviceY) const { return std::floor(edge_y(deviceY) + 0.5) + 0.5; }
    raster::PixelRect pixel_rect(double left, double top, double right, double bottom) const;

    // Figures. The outline builder draws the pen's path through pixel centres, the fill builder
    // the area by pixel edges; both in bitmap coordinates.
    using PathBuilder = std::function<void(cairo_t*)>;
    void draw_figure(const PathBuilder& fill, const PathBuilder& outline, double left, double top,
                     double right, double bottom);
    // The box a figure with these device bounds can touch, widened by the pen, in the bitmap.
    raster::PixelRect figure_box(double left, double top, double right, double bottom,
                                 double penWidth) const;
    // The device bounds of logical points (at least one).
    void device_bounds(std::span<const Point> points, double& left, double& top, double& right,
                       double& bottom) const;
    // An open polyline (logical points) drawn by a one-pixel pen that is copied, whose pixels
    // are laid down as they are stepped: painting one twice leaves it as it is, so no coverage
    // is needed, and the pixels are those the general route gives. False when the general route
    // must draw it (another drawing mode, a wider pen, a path bracket open).
    bool direct_polyline(std::span<const Point> points, double left, double top, double right,
                         double bottom);
    void rectangle(const Rect& box);
    void ellipse(const Rect& box);
    void arc_figure(const ArcRecord& arc, std::uint32_t type);
    void poly(const PolyRecord& poly, std::uint32_t type);
    // Records the reader keeps as raw bytes only: read here, every field checked against them.
    void round_rect(std::span<const std::uint8_t> record);
    void poly_poly(std::span<const std::uint8_t> record, std::uint32_t type);
    void line_to(Point to);
    void pattern_blit(const BitBltRecord& blit);
    void stretch_bits(Point dest, Size destSize, Point src, Size srcSize,
                      std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits,
                      std::uint32_t usage, std::uint32_t rop);
    void text_out(const ExtTextOutRecord& text);

    // The path bracket (BeginPath .. EndPath): what is drawn inside it goes into the path, in
    // bitmap coordinates through pixel centres, instead of onto the bitmap; FillPath,
    // StrokePath and StrokeAndFillPath then draw the path as one figure and discard it.
    void begin_path();
    void end_path();
    void draw_path(std::uint32_t type);
    void extend_path_box(double left, double top, double right, double bottom);

    std::optional<raster::Ink> pen_ink() const;
    std::optional<raster::Ink> brush_ink() const;
    // Scaled pen width in bitmap pixels; below 1.5 the pen is stepped as a one-pixel line.
    double pen_width() const;

    DibSection& target_;
    Mapping mapping_;
    TextRenderer& text_;
    StretchCache& stretched_;
    // The font that text is drawn with in the state as it stands (nullptr: none can be
    // realised), found again only when the font or the mapping of sizes changes.
    RealisedFont* textFont_ = nullptr;
    bool textFontKnown_ = false;
    DcState state_;
    AxisMap axisX_;
    AxisMap axisY_;
    std::vector<DcState> saved_;
    std::vector<GdiObjectValue> objects_;
    std::unique_ptr<cairo_t, CairoContextFree> pathRecording_;  // while a bracket is open
    std::unique_ptr<cairo_path_t, CairoPathFree> path_;         // the last bracket's path
    double pathBox_[4] = {0, 0, 0, 0};                          // its device-pixel bounds
    bool pathHasBox_ = false;
};

// Coverage helpers (metafile_player_shapes.cpp).

// The coverage of what the builder fills (or strokes) inside the box, cairo without
// antialiasing; an empty box gives an empty coverage.
raster::Coverage cairo_coverage(const raster::PixelRect& box,
                                const std::function<void(cairo_t*)>& draw);

// A one-pixel line along the flattened path, each segment from its first pixel to the pixel
// before its last (a closed figure also its closing segment), styled by the cosmetic pen style.
raster::Coverage stepped_coverage(const raster::PixelRect& box,
                                  const std::function<void(cairo_t*)>& path,
                                  std::uint32_t penStyle);

// Clears from `fill` the pixels that `outline` covers, so a figure's pixels are combined once.
void subtract(raster::Coverage& fill, const raster::Coverage& outline);

}  // namespace platform::player
