/*
 * Draws a MuPDF page as it stands after a given number of drawing calls, and hands back part of it
 * as a bottom-up bitmap of three bytes a pixel. The entry point picks a scale, has the page
 * rendered at it, then copies the pixels and works out which device rectangle they cover. During
 * the run a forwarding device sits between the page interpreter and MuPDF's draw device, and its
 * callbacks share one set of counters. Calls that paint are counted and stop at the limit, while
 * clips, masks and groups go on past it, so that the draw device's stack stays balanced.
 */
#include "pdf2spool/flatten.h"

#include <algorithm>
#include <cmath>

namespace pdf2spool {

namespace {
// Coordinates far outside any page are held here, so that conversions to int stay defined.
constexpr float LIMIT = 1e8f;
}  // namespace

// Rounds outward, so that no partly covered pixel is lost: (10.2, 5.7)-(20.1, 8.0) becomes (10,
// 5)-(21, 8). An empty rectangle gives a default DeviceRect.
DeviceRect device_rect(fz_rect r) {
    if (fz_is_empty_rect(r)) return {};
    const auto clampf = [](float v) { return std::clamp(v, -LIMIT, LIMIT); };
    return {static_cast<int>(std::floor(clampf(r.x0))), static_cast<int>(std::floor(clampf(r.y0))),
            static_cast<int>(std::ceil(clampf(r.x1))), static_cast<int>(std::ceil(clampf(r.y1)))};
}

namespace {

// Forwards every call to the draw device, except drawing calls after the last one wanted.
struct LimitDevice {
    // Must stay the first member: limit() casts the fz_device pointer that MuPDF hands to the
    // callbacks straight back to this struct.
    fz_device super;
    // Borrowed: render_area makes the draw device, and closes and drops it itself.
    fz_device* target;
    // Inclusive and counted from 1: with 3 the third drawing call is still drawn and the fourth is
    // not.
    long lastCall;
    long calls;
    int tileDepth;     // inside a tile whose content is passed on whole
    int droppedTiles;  // inside a tile that is dropped with everything in it
};

LimitDevice* limit(fz_device* dev) {
    return reinterpret_cast<LimitDevice*>(dev);
}

// Counts a drawing call; true when it is to be drawn.
bool pass(fz_device* dev) {
    LimitDevice* d = limit(dev);
    // The tile tests come before the count, so a tile with all its content is a single call. With
    // lastCall 2, a path, a tile holding ten paths and another path count as 1, 2 and 3: the tile
    // is drawn whole and the last path is left out.
    if (d->droppedTiles > 0) return false;
    if (d->tileDepth > 0) return true;
    return ++d->calls <= d->lastCall;
}

// Clips, masks and groups are not counted. Each opening call and its closing call get the same
// answer here, since a dropped tile withholds both; a pop without its push would upset the draw
// device.
bool structural(fz_device* dev) {
    return limit(dev)->droppedTiles == 0;
}

// Every callback that paints asks pass() exactly once per call, because asking is what advances
// the count.
void l_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm,
                 fz_colorspace* cs, const float* color, float alpha, fz_color_params cp) {
    if (pass(dev)) fz_fill_path(ctx, limit(dev)->target, path, evenOdd, ctm, cs, color, alpha, cp);
}
void l_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* st,
                   fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                   fz_color_params cp) {
    if (pass(dev)) fz_stroke_path(ctx, limit(dev)->target, path, st, ctm, cs, color, alpha, cp);
}
void l_clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm,
                 fz_rect scissor) {
    if (structural(dev)) fz_clip_path(ctx, limit(dev)->target, path, evenOdd, ctm, scissor);
}
void l_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path,
                        const fz_stroke_state* st, fz_matrix ctm, fz_rect scissor) {
    if (structural(dev)) fz_clip_stroke_path(ctx, limit(dev)->target, path, st, ctm, scissor);
}
void l_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
                 fz_colorspace* cs, const float* color, float alpha, fz_color_params cp) {
    if (pass(dev)) fz_fill_text(ctx, limit(dev)->target, text, ctm, cs, color, alpha, cp);
}
void l_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* st,
                   fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                   fz_color_params cp) {
    if (pass(dev)) fz_stroke_text(ctx, limit(dev)->target, text, st, ctm, cs, color, alpha, cp);
}
void l_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
                 fz_rect scissor) {
    if (structural(dev)) fz_clip_text(ctx, limit(dev)->target, text, ctm, scissor);
}
void l_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text,
                        const fz_stroke_state* st, fz_matrix ctm, fz_rect scissor) {
    if (structural(dev)) fz_clip_stroke_text(ctx, limit(dev)->target, text, st, ctm, scissor);
}
void l_fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha,
                  fz_color_params cp) {
    if (pass(dev)) fz_fill_shade(ctx, limit(dev)->target, shade, ctm, alpha, cp);
}
void l_fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                  fz_color_params cp) {
    if (pass(dev)) fz_fill_image(ctx, limit(dev)->target, image, ctm, alpha, cp);
}
void l_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm,
                       fz_colorspace* cs, const float* color, float alpha, fz_color_params cp) {
    if (pass(dev)) fz_fill_image_mask(ctx, limit(dev)->target, image, ctm, cs, color, alpha, cp);
}
void l_clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm,
                       fz_rect scissor) {
    if (structural(dev)) fz_clip_image_mask(ctx, limit(dev)->target, image, ctm, scissor);
}
void l_pop_clip(fz_context* ctx, fz_device* dev) {
    if (structural(dev)) fz_pop_clip(ctx, limit(dev)->target);
}
void l_begin_mask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs,
                  const float* bc, fz_color_params cp) {
    if (structural(dev)) fz_begin_mask(ctx, limit(dev)->target, area, luminosity, cs, bc, cp);
}
// In MuPDF a finished mask stays in force as a clip until a pop_clip, so begin, end and pop must
// all be forwarded by the same rule.
void l_end_mask(fz_context* ctx, fz_device* dev) {
    if (structural(dev)) fz_end_mask(ctx, limit(dev)->target);
}
void l_begin_group(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated,
                   int knockout, int blendmode, float alpha) {
    if (structural(dev))
        fz_begin_group(ctx, limit(dev)->target, area, cs, isolated, knockout, blendmode, alpha);
}
void l_end_group(fz_context* ctx, fz_device* dev) {
    if (structural(dev)) fz_end_group(ctx, limit(dev)->target);
}
int l_begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep,
                 float ystep, fz_matrix ctm, int id) {
    LimitDevice* d = limit(dev);
    // Only an outermost tile is counted: the short-circuit skips the increment inside a dropped
    // tile and inside one passed on. A drop can start only at tileDepth 0, so the two depths are
    // never above zero together.
    if (d->droppedTiles > 0 || (d->tileDepth == 0 && ++d->calls > d->lastCall)) {
        // Raised for nested tiles too, so that l_end_tile can match each end to its begin.
        ++d->droppedTiles;
        return 1;  // nothing of it is drawn: the interpreter may skip the content
    }
    ++d->tileDepth;
    // The draw device's answer goes back to the interpreter: nonzero means that it already holds
    // this tile and needs no content.
    return fz_begin_tile_id(ctx, d->target, area, view, xstep, ystep, ctm, id);
}
void l_end_tile(fz_context* ctx, fz_device* dev) {
    LimitDevice* d = limit(dev);
    if (d->droppedTiles > 0) {
        --d->droppedTiles;
        return;
    }
    --d->tileDepth;
    fz_end_tile(ctx, d->target);
}

// The page up to call lastCall, drawn by MuPDF into an RGB pixmap over box.
fz_pixmap* render_area(MupdfContext& mu, fz_page* page, const fz_matrix ctm,
                       const fz_matrix flatCtm, const fz_irect box, const long lastCall) {
    fz_context* ctx = mu.get();
    // MuPDF's fz_try rests on setjmp, so locals set inside it must be volatile or marked with
    // fz_var to be reliable in the cleanup blocks.
    fz_pixmap* volatile pix = nullptr;
    fz_device* volatile draw = nullptr;
    fz_device* volatile limiter = nullptr;
    fz_var(pix);
    fz_var(draw);
    fz_var(limiter);
    fz_try(ctx) {
        // No alpha channel: the copy loop in render_page_so_far counts on exactly three bytes a
        // pixel.
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, 0);
        // White paper, for whatever the page leaves unpainted.
        fz_clear_pixmap_with_value(ctx, pix, 255);
        draw = fz_new_draw_device_with_bbox(ctx, fz_identity, pix, &box);
        // MuPDF hands out the derived device zeroed, so the call count and both tile depths start
        // at 0.
        LimitDevice* dev = fz_new_derived_device(ctx, LimitDevice);
        limiter = &dev->super;
        dev->target = draw;
        dev->lastCall = lastCall;
        dev->super.fill_path = l_fill_path;
        dev->super.stroke_path = l_stroke_path;
        dev->super.clip_path = l_clip_path;
        dev->super.clip_stroke_path = l_clip_stroke_path;
        dev->super.fill_text = l_fill_text;
        dev->super.stroke_text = l_stroke_text;
        dev->super.clip_text = l_clip_text;
        dev->super.clip_stroke_text = l_clip_stroke_text;
        dev->super.fill_shade = l_fill_shade;
        dev->super.fill_image = l_fill_image;
        dev->super.fill_image_mask = l_fill_image_mask;
        dev->super.clip_image_mask = l_clip_image_mask;
        dev->super.pop_clip = l_pop_clip;
        dev->super.begin_mask = l_begin_mask;
        dev->super.end_mask = l_end_mask;
        dev->super.begin_group = l_begin_group;
        dev->super.end_group = l_end_group;
        dev->super.begin_tile = l_begin_tile;
        dev->super.end_tile = l_end_tile;
        fz_run_page(ctx, page, limiter, flatCtm, nullptr);
        // The limiter has no close callback that would reach its target, so the draw device is
        // closed separately, after the device that feeds it.
        fz_close_device(ctx, limiter);
        fz_close_device(ctx, draw);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, limiter);
        fz_drop_device(ctx, draw);
    }
    fz_catch(ctx) {
        // Dropped only on failure; otherwise the pixmap passes to the caller, who must drop it.
        fz_drop_pixmap(ctx, pix);
        throw_caught(mu, "cannot render a flattened area");
    }
    (void)ctm;
    return pix;
}

}  // namespace

// The area is in device pixels at dpi, the space ctm maps the page into, and so is the returned
// dest; only the bitmap has the flatDpi resolution. dpi must not be zero.
FlatBitmap render_page_so_far(MupdfContext& mu, fz_page* page, fz_matrix ctm, int dpi, int flatDpi,
                              DeviceRect area, long lastCall) {
    fz_context* ctx = mu.get();
    // Keep the rendering to a sane size whatever the area: at most 64 million pixels.
    const double scale = [&] {
        const double wanted = static_cast<double>(flatDpi) / dpi;
        const double pixels =
            static_cast<double>(area.x1 - area.x0) * (area.y1 - area.y0) * wanted * wanted;
        // The scale applies to both axes, hence the square root. A 20000 by 16000 area at 0.5
        // would need 80 million pixels, so the scale falls to about 0.447, giving some 8944 by
        // 7155.
        return pixels > 64e6 ? wanted * std::sqrt(64e6 / pixels) : wanted;
    }();
    // fz_concat applies its left matrix first: page to device pixels, then down or up to the
    // bitmap's scale.
    const fz_matrix flatCtm =
        fz_concat(ctm, fz_scale(static_cast<float>(scale), static_cast<float>(scale)));
    fz_irect box;
    box.x0 = static_cast<int>(std::floor(area.x0 * scale));
    box.y0 = static_cast<int>(std::floor(area.y0 * scale));
    // At least one pixel each way, so that an empty area still gives a valid pixmap.
    box.x1 = std::max(box.x0 + 1, static_cast<int>(std::ceil(area.x1 * scale)));
    box.y1 = std::max(box.y0 + 1, static_cast<int>(std::ceil(area.y1 * scale)));

    fz_pixmap* pix = render_area(mu, page, ctm, flatCtm, box, lastCall);

    FlatBitmap out;
    out.width = fz_pixmap_width(ctx, pix);
    out.height = fz_pixmap_height(ctx, pix);
    const int stride = fz_pixmap_stride(ctx, pix);
    const unsigned char* samples = fz_pixmap_samples(ctx, pix);
    // Rows are padded to a multiple of four bytes: a width of 5 takes 15 bytes of samples and 16
    // in the row.
    const std::size_t row =
        (static_cast<std::size_t>(out.width) * 3 + 3) & ~static_cast<std::size_t>(3);
    out.bits.assign(row * static_cast<std::size_t>(out.height), 0);
    for (int y = 0; y < out.height; ++y) {
        const unsigned char* src = samples + static_cast<std::size_t>(y) * stride;
        // The pixmap's top row goes last, as bottom-up bitmaps store it.
        std::uint8_t* dst = out.bits.data() + row * static_cast<std::size_t>(out.height - 1 - y);
        for (int x = 0; x < out.width; ++x) {
            // Red and blue change places: MuPDF's samples are RGB, the bitmap's are BGR.
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    fz_drop_pixmap(ctx, pix);
    // Taken from the box, not from the area, because the box was rounded outward. At scale 0.25 an
    // area from x 101 to 104 becomes box 25 to 26, which covers 100 to 104; placing the bitmap on
    // 101 to 104 would squeeze it.
    out.dest = {static_cast<int>(std::lround(box.x0 / scale)),
                static_cast<int>(std::lround(box.y0 / scale)),
                static_cast<int>(std::lround(box.x1 / scale)),
                static_cast<int>(std::lround(box.y1 / scale))};
    return out;
}

}  // namespace pdf2spool
