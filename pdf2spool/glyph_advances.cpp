#include "pdf2spool/glyph_advances.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

namespace pdf2spool {

namespace {

// What fz_advance_glyph gives, for one glyph. A font that MuPDF stretches to the document's
// widths, a Type 3 font and a glyph FreeType cannot measure are left to MuPDF, which knows
// their widths from the document.
float measure(fz_context* ctx, fz_font* font, int gid) {
    auto* face = static_cast<FT_Face>(fz_font_ft_face(ctx, font));
    if (face != nullptr && !fz_font_flags(font)->ft_stretch && gid >= 0 && gid < face->num_glyphs &&
        face->units_per_EM != 0) {
        FT_Fixed advance = 0;
        if (FT_Get_Advance(face, static_cast<FT_UInt>(gid),
                           FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_IGNORE_TRANSFORM,
                           &advance) == 0) {
            return static_cast<float>(advance) / face->units_per_EM;
        }
    }
    return fz_advance_glyph(ctx, font, gid, 0);
}

}  // namespace

GlyphAdvances::~GlyphAdvances() {
    for (auto& [font, glyphs] : fonts_)
        fz_drop_font(mu_.get(), font);
}

std::optional<float> GlyphAdvances::advance(fz_font* font, int gid) {
    auto found = fonts_.find(font);
    if (found == fonts_.end()) {
        found = fonts_.emplace(font, std::unordered_map<int, float>{}).first;
        fz_keep_font(mu_.get(), font);
    }
    auto& glyphs = found->second;
    if (const auto known = glyphs.find(gid); known != glyphs.end()) return known->second;
    fz_context* ctx = mu_.get();
    float advance = 0;
    bool failed = false;
    fz_try(ctx) {
        advance = measure(ctx, font, gid);
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed) return std::nullopt;
    glyphs.emplace(gid, advance);
    return advance;
}

}  // namespace pdf2spool
