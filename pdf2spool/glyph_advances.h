#pragma once
// The advances of the glyphs a document's pages use, measured glyph by glyph as MuPDF measures
// them (fz_advance_glyph, horizontal writing). MuPDF's own cache measures a whole block of 256
// glyphs when the first of them is asked for, and FreeType measures a glyph of a bare CFF or
// Type 1 program (the standard fonts) by loading it: for a page with a few lines of text that
// was most of the conversion. Each font is kept while its advances are, so that no other font
// takes its address within the document.

#include <mupdf/fitz.h>

#include <unordered_map>

namespace pdf2spool {

class GlyphAdvances {
  public:
    explicit GlyphAdvances(fz_context* ctx) : ctx_(ctx) {}
    ~GlyphAdvances();
    GlyphAdvances(const GlyphAdvances&) = delete;
    GlyphAdvances& operator=(const GlyphAdvances&) = delete;

    // The advance in ems. MuPDF's errors leave by its long jump (call inside fz_try); a failed
    // allocation throws std::bad_alloc.
    float advance(fz_font* font, int gid);

  private:
    fz_context* ctx_;
    std::unordered_map<fz_font*, std::unordered_map<int, float>> fonts_;
};

}  // namespace pdf2spool
