// Text of the metafile player: ExtTextOutW with the realised font, each character at its advance
// (the record's own advances when it has them, the font's otherwise), drawn by cairo-ft without
// antialiasing or hinting.

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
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

// The coverage cut down to the pixels it covers (an empty coverage when there are none).
raster::Coverage cropped(const raster::Coverage& coverage) {
    const std::int32_t width = coverage.box.right - coverage.box.left;
    const std::int32_t height = coverage.box.bottom - coverage.box.top;
    std::int32_t left = width, right = -1, top = height, bottom = -1;
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row =
            coverage.mask.data() + static_cast<std::size_t>(y) * coverage.stride;
        for (std::int32_t x = 0; x < width; ++x) {
            if (row[x] == 0) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    raster::Coverage result;
    if (right < 0) return result;
    result.box = {coverage.box.left + left, coverage.box.top + top, coverage.box.left + right + 1,
                  coverage.box.top + bottom + 1};
    result.stride = static_cast<std::size_t>(right - left + 1);
    result.mask.resize(result.stride * static_cast<std::size_t>(bottom - top + 1));
    for (std::int32_t y = top; y <= bottom; ++y) {
        const std::uint8_t* from =
            coverage.mask.data() + static_cast<std::size_t>(y) * coverage.stride + left;
        std::copy(from, from + result.stride,
                  result.mask.data() + static_cast<std::size_t>(y - top) * result.stride);
    }
    return result;
}

}  // namespace

TextRenderer::~TextRenderer() {
    for (auto& entry : cache_)
        cairo_font_face_destroy(entry.second->face);
}

TextRenderer::Realised* TextRenderer::realise(const LogFont& logical) {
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
    if (face->units_per_EM > 0) {
        const double em = face->units_per_EM;
        if (face->underline_thickness > 0) {
            realised->underlineSize = face->underline_thickness / em;
            // FreeType gives the centre of the underline, upward positive.
            realised->underlineOffset =
                -face->underline_position / em - realised->underlineSize / 2;
        }
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        if (os2 != nullptr && os2->yStrikeoutSize > 0) {
            realised->strikeoutSize = os2->yStrikeoutSize / em;
            realised->strikeoutOffset = -os2->yStrikeoutPosition / em;
        }
    }
    if (cache_.size() >= CAPACITY) {
        cairo_font_face_destroy(cache_.front().second->face);
        cache_.erase(cache_.begin());
    }
    cache_.emplace_back(logical, std::move(realised));
    return cache_.back().second.get();
}

const raster::Coverage* TextRenderer::glyph(Realised& font, std::uint32_t glyph, double emX,
                                            double emY, double angle) {
    if (!(emX > 0) || !(emY > 0) || emX > 1e5 || emY > 1e5) return nullptr;
    if (font.glyphEmX != emX || font.glyphEmY != emY || font.glyphs.size() >= GLYPH_CAPACITY) {
        font.glyphs.clear();
        font.recent.fill({0, nullptr});
        font.glyphEmX = emX;
        font.glyphEmY = emY;
    }
    auto& recent = font.recent[glyph & 0xFF];
    if (recent.second != nullptr && recent.first == glyph) return recent.second;
    if (auto found = font.glyphs.find(glyph); found != font.glyphs.end()) {
        recent = {glyph, &found->second};
        return recent.second;
    }

    // Where a glyph can reach from its origin: upright text stays within about an em above the
    // baseline (accents 1.3) and half an em below; turned text anywhere within 2 em.
    const bool upright = angle == 0;
    const double em = std::max(emX, emY);
    const double before = upright ? 0.5 * emX : 2 * em, after = upright ? 1.5 * emX : 2 * em;
    const double above = upright ? 1.3 * emY : 2 * em, below = upright ? 0.6 * emY : 2 * em;
    const raster::PixelRect box{static_cast<std::int32_t>(std::floor(-before - 2)),
                                static_cast<std::int32_t>(std::floor(-above - 2)),
                                static_cast<std::int32_t>(std::ceil(after + 2)),
                                static_cast<std::int32_t>(std::ceil(below + 2))};
    const raster::Coverage drawn = cairo_coverage(box, [&](cairo_t* cr) {
        cairo_set_font_face(cr, font.face);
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
        const cairo_glyph_t one{glyph, 0, 0};
        cairo_show_glyphs(cr, &one, 1);
    });
    raster::Coverage kept = cropped(drawn);
    raster::keep_runs(kept);
    recent = {glyph, &font.glyphs.emplace(glyph, std::move(kept)).first->second};
    return recent.second;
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
    if (!textFontKnown_) {
        // The font at its size in device pixels (the sign of the height keeps its meaning).
        auto device_size = [](double v) {
            return static_cast<std::int32_t>(std::clamp(std::round(v), -1.0e6, 1.0e6));
        };
        LogFont logical = state_.font;
        logical.height = device_size(logical.height * std::abs(length_y(1)));
        logical.width = device_size(logical.width * std::abs(length_x(1)));
        textFont_ = text_.realise(logical);
        textFontKnown_ = true;
    }
    TextRenderer::Realised* font = textFont_;
    if (font == nullptr) return;

    const std::u16string& text = record.text;
    const bool glyphIndices = (record.options & ETO_GLYPH_INDEX) != 0;
    const bool ownAdvances = record.dx.size() == text.size();
    auto advance = [&](std::size_t i) -> double {
        if (ownAdvances) return std::abs(length_x(record.dx[i]));
        return glyphIndices ? 0 : font->font->char_extent(text[i]);
    };
    // The whole advance places text aligned right or centred, moves the current position and
    // gives the length of underline and strikeout; left-aligned text needs it for none of these.
    const bool needsTotal = (state_.textAlign & TA_CENTER) != TA_LEFT ||
                            (state_.textAlign & TA_UPDATECP) || state_.font.underline ||
                            state_.font.strikeOut;
    double total = 0;
    if (needsTotal) {
        for (std::size_t i = 0; i < text.size(); ++i)
            total += advance(i);
    }

    const Point reference = (state_.textAlign & TA_UPDATECP) ? state_.currentPos : record.reference;
    // Upright text (most text) needs no sine and cosine: they are exactly 1 and 0 at angle 0.
    const bool upright = state_.font.escapement == 0;
    const double angle = state_.font.escapement / 10.0 * std::numbers::pi / 180.0;
    const double ux = upright ? 1.0 : std::cos(angle);
    const double uy = upright ? -0.0 : -std::sin(angle);  // along the baseline
    const double vx = -uy, vy = ux;                       // down, across it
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

    const double emPixels = font->font->em_pixels();
    const double emX = emPixels * std::abs(mapping_.scaleX);
    const double emY = emPixels * std::abs(mapping_.scaleY);
    if (!(emX > 0) || !(emY > 0) || emX > 1e5 || emY > 1e5) return;

    const raster::ClipRects* clip = &state_.clip;
    raster::ClipRects limited;
    if (record.options & ETO_CLIPPED) {
        const Rect& r = record.rect;
        const raster::PixelRect limit =
            pixel_rect(dx(std::min(r.left, r.right)), dy(std::min(r.top, r.bottom)),
                       dx(std::max(r.left, r.right)), dy(std::max(r.top, r.bottom)));
        std::vector<raster::PixelRect> kept;
        for (const raster::PixelRect& part : state_.clip.value_or(std::vector<raster::PixelRect>{
                 raster::PixelRect{0, 0, target_.width(), target_.height()}})) {
            const raster::PixelRect both = raster::intersect(part, limit);
            if (!both.empty()) kept.push_back(both);
        }
        limited = std::move(kept);
        clip = &limited;
    }

    // Text is laid down as it is, whatever the drawing mode.
    const raster::Ink ink{state_.textColor, -1, std::nullopt};
    // Origins farther off the bitmap than any glyph reaches draw nothing.
    const double reach = 2 * std::max(emX, emY) + 4;
    // Upright text with its own advances steps in logical units, as the engine does: each
    // character at the reference point moved by the advances before it, mapped like any point.
    // It then lands exactly where the same character drawn alone at that point would.
    const bool logicalSteps = ownAdvances && upright && length_x(1) > 0;
    double position = 0;
    std::int64_t step = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Glyph origins on whole pixels, as the engine places them: the grid point at or before
        // the position, where the glyph rasteriser's pixel corners lie.
        const double px = logicalSteps ? std::floor(edge_x(dx(std::int64_t{reference.x} + step) +
                                                           ux * along + vx * across))
                                       : std::floor(edge_x(ox + ux * position));
        const double py = std::floor(edge_y(oy + uy * position));
        if (logicalSteps) {
            step += record.dx[i];
        } else if (i + 1 < text.size()) {
            position += advance(i);
        }
        if (!(px > -reach) || !(py > -reach) || !(px < target_.width() + reach) ||
            !(py < target_.height() + reach)) {
            continue;
        }
        const std::uint32_t glyph = glyphIndices ? text[i] : font->font->glyph_index(text[i]);
        const raster::Coverage* coverage = text_.glyph(*font, glyph, emX, emY, angle);
        if (coverage == nullptr || coverage->mask.empty()) continue;
        raster::paint(target_, *coverage, *clip, ink, R2_COPYPEN, static_cast<std::int32_t>(px),
                      static_cast<std::int32_t>(py));
    }

    // Underline and strikeout: a stroke along the baseline over the text's whole advance, at
    // least one bitmap pixel thick.
    const double emDevice = font->font->em_pixels();
    auto stroke = [&](double offset, double size) {
        const double minimum = 1 / std::max(std::abs(mapping_.scaleY), 1e-9);
        const double from = offset * emDevice, to = from + std::max(size * emDevice, minimum);
        auto corner = [&](double a, double c) {
            return std::pair{edge_x(ox + ux * a + vx * c), edge_y(oy + uy * a + vy * c)};
        };
        const auto p0 = corner(0, from), p1 = corner(total, from);
        const auto p2 = corner(total, to), p3 = corner(0, to);
        const raster::PixelRect box = raster::intersect(
            raster::PixelRect{static_cast<std::int32_t>(
                                  std::floor(std::min({p0.first, p1.first, p2.first, p3.first}))) -
                                  1,
                              static_cast<std::int32_t>(std::floor(
                                  std::min({p0.second, p1.second, p2.second, p3.second}))) -
                                  1,
                              static_cast<std::int32_t>(
                                  std::ceil(std::max({p0.first, p1.first, p2.first, p3.first}))) +
                                  1,
                              static_cast<std::int32_t>(std::ceil(
                                  std::max({p0.second, p1.second, p2.second, p3.second}))) +
                                  1},
            {0, 0, target_.width(), target_.height()});
        if (box.empty()) return;
        const raster::Coverage coverage = cairo_coverage(box, [&](cairo_t* cr) {
            cairo_move_to(cr, p0.first, p0.second);
            cairo_line_to(cr, p1.first, p1.second);
            cairo_line_to(cr, p2.first, p2.second);
            cairo_line_to(cr, p3.first, p3.second);
            cairo_close_path(cr);
            cairo_fill(cr);
        });
        raster::paint(target_, coverage, *clip, ink, R2_COPYPEN);
    };
    if (state_.font.underline) stroke(font->underlineOffset, font->underlineSize);
    if (state_.font.strikeOut) stroke(font->strikeoutOffset, font->strikeoutSize);
}

}  // namespace platform::player
