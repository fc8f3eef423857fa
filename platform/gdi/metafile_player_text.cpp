// Text of the metafile player: ExtTextOutW with the realised font, each character at its advance
// (the record's own advances when it has them, the font's otherwise), drawn by cairo-ft without
// antialiasing or hinting.

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <numbers>

#include "platform/codepage/codepage.h"
#include "platform/gdi/metafile_playback.h"
#include "platform/gdi/metafile_text_renderer.h"

namespace platform::player {

namespace {

// The FreeType library of the faces cairo draws with. cairo may keep a face past our last
// reference to it (its font caches), so the library stays for the life of the process.
FT_Library drawing_library() {
    static FT_Library library = [] {
        FT_Library created = nullptr;
        if (FT_Init_FreeType(&created) != 0) created = nullptr;
        return created;
    }();
    return library;
}

const cairo_user_data_key_t FACE_KEY{};

void release_face(void* face) {
    FT_Done_Face(static_cast<FT_Face>(face));
}

LogicalFont request_of(const LogFont& logical) {
    LogicalFont request;
    request.height = logical.height;
    request.width = logical.width;
    request.escapement = logical.escapement;
    request.orientation = logical.orientation;
    request.weight = logical.weight;
    request.italic = logical.italic != 0;
    request.charSet = logical.charSet;
    request.outPrecision = logical.outPrecision;
    request.clipPrecision = logical.clipPrecision;
    request.quality = logical.quality;
    request.pitchAndFamily = logical.pitchAndFamily;
    request.faceName = utf8_to_system(logical.faceName);
    return request;
}

}  // namespace

TextRenderer::~TextRenderer() {
    for (auto& entry : cache_)
        cairo_font_face_destroy(entry.second->face);
}

const TextRenderer::Realised* TextRenderer::realise(const LogFont& logical) {
    for (const auto& entry : cache_) {
        if (entry.first == logical) return entry.second.get();
    }
    auto realised = std::make_unique<Realised>();
    realised->font = Font::create(request_of(logical));
    FT_Library library = drawing_library();
    if (!realised->font || library == nullptr) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(library, realised->font->file().c_str(), realised->font->face_index(), &face) !=
        0) {
        return nullptr;
    }
    cairo_font_face_t* cairoFace =
        cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    if (cairo_font_face_set_user_data(cairoFace, &FACE_KEY, face, release_face) !=
        CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(cairoFace);
        FT_Done_Face(face);
        return nullptr;
    }
    realised->face = cairoFace;
    realised->metrics = realised->font->text_metrics();
    if (cache_.size() >= CAPACITY) {
        cairo_font_face_destroy(cache_.front().second->face);
        cache_.erase(cache_.begin());
    }
    cache_.emplace_back(logical, std::move(realised));
    return cache_.back().second.get();
}

void Playback::text_out(const ExtTextOutRecord& record) {
    // The opaque rectangle is filled even without text.
    if (record.options & ETO_OPAQUE) {
        const Rect& r = record.rect;
        const raster::PixelRect box =
            pixel_rect(dx(std::min(r.left, r.right)), dy(std::min(r.top, r.bottom)),
                       dx(std::max(r.left, r.right)), dy(std::max(r.top, r.bottom)));
        raster::Coverage all =
            cairo_coverage(raster::intersect(box, {0, 0, target_.width(), target_.height()}),
                           [](cairo_t* cr) { cairo_paint(cr); });
        raster::paint(target_, all, state_.clip, raster::Ink{state_.bkColor, -1, std::nullopt},
                      R2_COPYPEN);
    }
    if (record.text.empty()) return;
    const TextRenderer::Realised* font = text_.realise(state_.font);
    if (font == nullptr) return;

    const std::u16string& text = record.text;
    const bool glyphIndices = (record.options & ETO_GLYPH_INDEX) != 0;
    std::vector<double> advances(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (record.dx.size() == text.size()) {
            advances[i] = record.dx[i];
        } else {
            advances[i] = glyphIndices ? 0 : font->font->char_extent(text[i]);
        }
    }
    double total = 0;
    for (double a : advances)
        total += a;

    const Point reference = (state_.textAlign & TA_UPDATECP) ? state_.currentPos : record.reference;
    const double angle = state_.font.escapement / 10.0 * std::numbers::pi / 180.0;
    const double ux = std::cos(angle), uy = -std::sin(angle);  // along the baseline
    const double vx = -uy, vy = ux;                            // down, across it
    double along = 0;
    switch (state_.textAlign & TA_CENTER) {
        case TA_RIGHT:
            along = -total;
            break;
        case TA_CENTER:
            along = -total / 2;
            break;
        default:
            break;
    }
    double across = 0;
    switch (state_.textAlign & TA_BASELINE) {
        case TA_BASELINE:
            break;
        case TA_BOTTOM:
            across = -font->metrics.descent;
            break;
        default:  // TA_TOP
            across = font->metrics.ascent;
            break;
    }
    const double ox = dx(reference.x) + ux * along + vx * across;
    const double oy = dy(reference.y) + uy * along + vy * across;
    if (state_.textAlign & TA_UPDATECP) {
        state_.currentPos.x += static_cast<std::int32_t>(std::lround(ux * total));
        state_.currentPos.y += static_cast<std::int32_t>(std::lround(uy * total));
    }

    std::vector<cairo_glyph_t> glyphs;
    glyphs.reserve(text.size());
    double position = 0;
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Glyph origins on whole pixels, as the engine places them: the grid point at or before
        // the position, where the glyph rasteriser's pixel corners lie.
        const double px = std::floor(edge_x(ox + ux * position));
        const double py = std::floor(edge_y(oy + uy * position));
        position += advances[i];
        const std::uint32_t glyph = glyphIndices ? text[i] : font->font->glyph_index(text[i]);
        glyphs.push_back(cairo_glyph_t{glyph, px, py});
        minX = std::min(minX, px), maxX = std::max(maxX, px);
        minY = std::min(minY, py), maxY = std::max(maxY, py);
    }

    const double emPixels = font->font->em_pixels();
    const double emX = emPixels * std::abs(mapping_.scaleX);
    const double emY = emPixels * std::abs(mapping_.scaleY);
    if (!(emX > 0) || !(emY > 0) || emX > 1e5 || emY > 1e5) return;
    // Where the glyphs can reach from their origins: upright text stays within about an em
    // above the baseline (accents 1.3) and half an em below; turned text anywhere within 2 em.
    const bool upright = state_.font.escapement == 0;
    const double em = std::max(emX, emY);
    const double before = upright ? 0.5 * emX : 2 * em, after = upright ? 1.5 * emX : 2 * em;
    const double above = upright ? 1.3 * emY : 2 * em, below = upright ? 0.6 * emY : 2 * em;
    raster::PixelRect box{static_cast<std::int32_t>(std::floor(minX - before - 2)),
                          static_cast<std::int32_t>(std::floor(minY - above - 2)),
                          static_cast<std::int32_t>(std::ceil(maxX + after + 2)),
                          static_cast<std::int32_t>(std::ceil(maxY + below + 2))};
    box = raster::intersect(box, {0, 0, target_.width(), target_.height()});
    if (box.empty()) return;

    raster::ClipRects clip = state_.clip;
    if (record.options & ETO_CLIPPED) {
        const Rect& r = record.rect;
        const raster::PixelRect limit =
            pixel_rect(dx(std::min(r.left, r.right)), dy(std::min(r.top, r.bottom)),
                       dx(std::max(r.left, r.right)), dy(std::max(r.top, r.bottom)));
        std::vector<raster::PixelRect> kept;
        for (const raster::PixelRect& part : clip.value_or(std::vector<raster::PixelRect>{
                 raster::PixelRect{0, 0, target_.width(), target_.height()}})) {
            const raster::PixelRect both = raster::intersect(part, limit);
            if (!both.empty()) kept.push_back(both);
        }
        clip = std::move(kept);
    }

    const raster::Coverage coverage = cairo_coverage(box, [&](cairo_t* cr) {
        cairo_set_font_face(cr, font->face);
        cairo_matrix_t rotation, scale, matrix;
        cairo_matrix_init_rotate(&rotation, -angle);
        cairo_matrix_init_scale(&scale, emX, emY);
        cairo_matrix_multiply(&matrix, &scale, &rotation);
        cairo_set_font_matrix(cr, &matrix);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(cr, options);
        cairo_font_options_destroy(options);
        cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    });
    raster::paint(target_, coverage, clip, raster::Ink{state_.textColor, -1, std::nullopt},
                  R2_COPYPEN);
}

}  // namespace platform::player
