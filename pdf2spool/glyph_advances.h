#pragma once
// Glyph advances in ems, with one FreeType look per glyph the document uses. MuPDF's
// fz_advance_glyph fills a table of 256 glyphs at a font's first call; for a font program without
// a metrics table (the CFF fonts MuPDF puts in place of the standard fonts) each entry is a whole
// glyph load, so a page in six standard fonts paid 1,536 glyph loads for its few letters, a
// third of the converter's work on it.

#include <optional>
#include <unordered_map>

#include "pdf2spool/mupdf_context.h"

namespace pdf2spool {

class GlyphAdvances {
  public:
    explicit GlyphAdvances(MupdfContext& mu) : mu_(mu) {}
    ~GlyphAdvances();
    GlyphAdvances(const GlyphAdvances&) = delete;
    GlyphAdvances& operator=(const GlyphAdvances&) = delete;

    // The glyph's horizontal advance in ems, as fz_advance_glyph gives it; nullopt when MuPDF
    // cannot tell it.
    std::optional<float> advance(fz_font* font, int gid);

  private:
    MupdfContext& mu_;
    // By font; each font is kept while its advances are, so its address is not taken again.
    std::unordered_map<fz_font*, std::unordered_map<int, float>> fonts_;
};

}  // namespace pdf2spool
