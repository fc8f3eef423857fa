#pragma once
// Private to the metafile player: the fonts of played text. Each logical font is realised once
// through the same matching as the converter's measurements (platform::Font), and cairo draws
// with a FreeType face opened on the same font file and face index.

#include <cairo.h>

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/emf/emf_format.h"
#include "platform/gdi/font.h"
#include "platform/gdi/raster_ops.h"

namespace platform::player {

// A realised font of played text.
struct RealisedFont {
    std::unique_ptr<Font> font;
    cairo_font_face_t* face = nullptr;  // owns its FreeType face
    TextMetrics metrics;
    // The underline and the strikeout stroke as the font places them, in ems: the offset of
    // the stroke's top edge below the baseline (negative above) and its thickness.
    double underlineOffset = 0.1;
    double underlineSize = 0.05;
    double strikeoutOffset = -0.3;
    double strikeoutSize = 0.05;
    // Each glyph drawn once, at the em size in bitmap pixels the glyphs were drawn for; its
    // coverage box relative to the glyph's origin.
    double glyphEmX = 0;
    double glyphEmY = 0;
    std::unordered_map<std::uint32_t, raster::Coverage> glyphs;
    // The glyphs last looked up, by the low bits of their numbers (a hash lookup per character
    // costs more than laying the glyph down); entries point into `glyphs` and are dropped with it.
    std::array<std::pair<std::uint32_t, const raster::Coverage*>, 256> recent{};
};

class TextRenderer {
  public:
    using Realised = RealisedFont;

    TextRenderer() = default;
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;
    ~TextRenderer();

    // The realised font, or nullptr when no installed font can stand for it.
    Realised* realise(const emf::LogFont& logical);

    // The pixels of one glyph of the font at an em of emX × emY bitmap pixels, turned by the
    // font's escapement (`angle`, radians), with its origin on a whole pixel: a glyph at a whole
    // pixel covers the same pixels wherever it is, so each is drawn by cairo once per job and
    // then only laid down. nullptr when the em is out of range.
    const raster::Coverage* glyph(Realised& font, std::uint32_t glyph, double emX, double emY,
                                  double angle);

  private:
    // Fonts of a job are few; a damaged metafile with endless fonts cannot hold more than this.
    static constexpr std::size_t CAPACITY = 64;
    // Glyphs kept per font: more than any script uses on a page, few enough to bound memory.
    static constexpr std::size_t GLYPH_CAPACITY = 4096;
    std::vector<std::pair<emf::LogFont, std::unique_ptr<Realised>>> cache_;
};

}  // namespace platform::player
