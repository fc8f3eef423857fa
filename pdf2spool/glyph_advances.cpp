#include "pdf2spool/glyph_advances.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

namespace pdf2spool {

namespace {

// What MuPDF answers for a glyph of a FreeType font: the document's own widths where the font
// stands in for another and is stretched to them (their default beyond them), otherwise the
// font program's advance.
float measure(fz_context* ctx, fz_font* font, FT_Face face, int gid) {
    if (font->flags.ft_stretch && font->width_table != nullptr)
        return (gid < font->width_count ? font->width_table[gid] : font->width_default) / 1000.0f;
    FT_Fixed advance = 0;
    // MuPDF's FreeType lock, taken as fz_lock takes it: in a build without NDEBUG fz_lock also
    // calls MuPDF's lock-order checks, which a release build of the library does not have.
    ctx->locks.lock(ctx->locks.user, FZ_LOCK_FREETYPE);
    const FT_Error error =
        FT_Get_Advance(face, static_cast<FT_UInt>(gid), FT_LOAD_NO_SCALE | FT_LOAD_IGNORE_TRANSFORM,
                       &advance);
    ctx->locks.unlock(ctx->locks.user, FZ_LOCK_FREETYPE);
    if ((error != 0 && error != FT_Err_Invalid_Argument) || face->units_per_EM == 0) return 0;
    return static_cast<float>(advance) / face->units_per_EM;
}

}  // namespace

GlyphAdvances::~GlyphAdvances() {
    for (auto& [font, glyphs] : fonts_)
        fz_drop_font(ctx_, font);
}

float GlyphAdvances::advance(fz_font* font, int gid) {
    auto* face = static_cast<FT_Face>(font->ft_face);
    // Type 3 glyphs, and numbers outside the font, as MuPDF has them.
    if (face == nullptr || gid < 0 || gid >= font->glyph_count)
        return fz_advance_glyph(ctx_, font, gid, 0);
    const auto [known, fresh] = fonts_.try_emplace(font);
    if (fresh) fz_keep_font(ctx_, font);
    const auto [glyph, added] = known->second.try_emplace(gid, 0.0f);
    if (added) glyph->second = measure(ctx_, font, face, gid);
    return glyph->second;
}

}  // namespace pdf2spool
