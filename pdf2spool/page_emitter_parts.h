#pragma once
// Private to the page emitter: the emitter of one page, shared by its files (page_emitter.cpp:
// records, clips, fills, strokes, images and the device; page_text.cpp: text).

#include <mupdf/fitz.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pdf2spool/flatten.h"
#include "pdf2spool/page_emitter.h"
#include "pdf2spool/path_shapes.h"

namespace pdf2spool::emitter {

namespace sp = printconv::spool;

// A polygon record holds at most this many points; bigger fills are flattened.
constexpr std::size_t MAX_POINTS = 65535;
// A gap between two glyphs of a run wider than this share of the em is a word gap.
constexpr double WORD_GAP = 0.15;

// Runs MuPDF calls, turning a MuPDF error into a ConversionError. `f` keeps no C++ objects with
// destructors of its own, since a MuPDF error leaves it by a long jump.
template <class F>
void guarded(MupdfContext& mu, const char* what, F&& f) {
    fz_context* ctx = mu.get();
    // A C++ exception must not leave the guarded block (MuPDF's error stack would stay pushed):
    // it is kept here and thrown again outside. Reached through a pointer, so the long jump
    // leaves it alone.
    std::exception_ptr thrown;
    std::exception_ptr* const slot = &thrown;
    fz_try(ctx) {
        try {
            f();
        } catch (...) {
            *slot = std::current_exception();
        }
    }
    fz_catch(ctx) {
        throw_caught(mu, what);
    }
    if (thrown) std::rethrow_exception(thrown);
}

struct ClipEntry {
    enum Kind { Rect, Shape, Opaque, SoftMask } kind = Rect;
    DeviceRect box;                                // the clip's extent (for every kind)
    std::vector<std::vector<sp::Point>> polygons;  // Shape: the clip path's subpaths
    bool evenOdd = false;
};

// One item of the page's output: a record ready to write, or an area still to be flattened.
struct PageItem {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> payload;
    bool flatten = false;
    DeviceRect area;
    long lastCall = 0;
    std::uint64_t glyphs = 0;  // text glyphs that went into this flattened area
};

class PageEmitter {
  public:
    PageEmitter(MupdfContext& mu, fz_page* page, const PageGeometry& g, PageServices& services)
        : mu_(mu), ctx_(mu.get()), page_(page), g_(g), services_(services) {}

    void run(sp::SpoolWriter& out);

    // Device calls (the device forwards them here).
    void fill_path(const fz_path* path, bool evenOdd, fz_matrix ctm, fz_colorspace* cs,
                   const float* colour, float alpha);
    void stroke_path(const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                     fz_colorspace* cs, const float* colour, float alpha);
    void clip_path(const fz_path* path, bool evenOdd, fz_matrix ctm, fz_rect scissor);
    void clip_opaque(fz_rect box, fz_rect scissor);
    void clip_stroke_path(const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                          fz_rect scissor);
    void clip_text(const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                   fz_rect scissor);
    void fill_text(const fz_text* text, fz_matrix ctm, fz_colorspace* cs, const float* colour,
                   float alpha);
    void stroke_text(const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                     fz_colorspace* cs, const float* colour, float alpha);
    void fill_shade(fz_shade* shade, fz_matrix ctm);
    void fill_image(fz_image* image, fz_matrix ctm, float alpha);
    void fill_image_mask(fz_image* image, fz_matrix ctm);
    void pop_clip();
    void begin_mask() { ++maskDefinitions_; }
    void end_mask(fz_rect area);
    void begin_group(bool knockout, int blendMode, float alpha);
    void end_group();
    void begin_tile(fz_rect area);

    std::string error;  // the message of an exception caught in a device call

  private:
    long count_call() { return ++calls_; }
    bool ignored() const { return maskDefinitions_ > 0; }
    // Why the current state cannot be drawn with records: transparency or an inexpressible clip.
    bool state_needs_flatten() const;
    int shape_clips() const;
    DeviceRect clip_box() const;
    // The rectangle clips together, inclusive, when there is any.
    std::optional<sp::Rect> record_clip() const;
    DeviceRect page_box() const { return {0, 0, g_.width, g_.height}; }

    void add_flatten(DeviceRect area, std::uint64_t glyphs = 0);
    // Before a record that overlaps the area waiting to be flattened, that area goes first.
    void before_record(DeviceRect area);
    void add_record(std::uint32_t type, std::vector<std::uint8_t> payload);

    void emit_fill(const std::vector<std::vector<sp::Point>>& polygons, bool evenOdd,
                   std::uint32_t colour, DeviceRect box);
    void emit_stroke(const std::vector<Subpath>& subpaths, const fz_stroke_state* stroke,
                     fz_matrix ctm, std::uint32_t colour, DeviceRect box);
    // The output records of one drawing, in a mask group when a clip path is in force.
    void emit_outputs(std::vector<sp::OutputRecord>& records,
                      std::vector<std::vector<std::uint8_t>>& points, DeviceRect box);

    // A bitmap record placed where ctm puts the unit square, with the clip in force; the bitmap
    // itself is left to the caller.
    sp::BitmapRecord placed_bitmap(fz_matrix ctm) const;
    // Puts a JPEG image into the spool file as the JPEG it is, when the page draws it as one:
    // false when it is not such an image, nothing written then.
    bool emit_jpeg(fz_image* image, fz_matrix ctm, DeviceRect box);

    void text_span(const fz_text_span* span, fz_matrix ctm, std::uint32_t colour, DeviceRect box);
    void outline_glyph(const fz_text_span* span, const fz_text_item& item, fz_matrix ctm,
                       std::uint32_t colour, DeviceRect box);

    std::uint32_t colorref(fz_colorspace* cs, const float* colour);

    MupdfContext& mu_;
    fz_context* ctx_;
    fz_page* page_;
    PageGeometry g_;
    PageServices& services_;

    long calls_ = 0;
    int maskDefinitions_ = 0;
    std::vector<ClipEntry> clips_;
    struct Group {
        bool transparent;
    };
    std::vector<Group> groups_;
    int transparentGroups_ = 0;

    std::vector<PageItem> items_;
    bool pending_ = false;  // the last flatten item still grows
    int flattens_ = 0;
    bool flattenRest_ = false;
};

// The bytes of a point list, and an output record of a style with no pen and no brush yet.
std::vector<std::uint8_t> point_bytes(const std::vector<sp::Point>& points);
sp::OutputRecord output_record(std::uint16_t style, std::size_t count);
// Whether a polygon has more points than a record holds.
bool too_big(const std::vector<std::vector<sp::Point>>& polygons);

}  // namespace pdf2spool::emitter
