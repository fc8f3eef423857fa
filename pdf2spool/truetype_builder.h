#pragma once
// A TrueType font program made from glyph outlines: what a document's font becomes when it
// travels with the job. The font has 1000 units to the em, no hinting, one glyph per entry in
// the order given (glyph 0 is the empty .notdef), and only a symbol character map: code c of
// the font is the character 0xF000 + c, as with any symbol font, so that the text records' bytes
// are its codes whatever the system code page.
//
// Outlines come in as paths (cubic and quadratic curves, as a PDF font has them) and are stored
// as TrueType's quadratic contours: each cubic is split until one quadratic curve stays within
// CUBIC_TOLERANCE units of it, and an on-curve point within half a unit of the middle of its two
// off-curve neighbours is left for them to imply: a glyph stays within a thousandth of the em.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pdf2spool {

constexpr int FONT_UNITS_PER_EM = 1000;
constexpr double CUBIC_TOLERANCE = 0.5;  // font units: half a thousandth of the em

struct ContourPoint {
    std::int16_t x = 0;
    std::int16_t y = 0;
    bool onCurve = true;
    bool operator==(const ContourPoint&) const = default;
};
using Contour = std::vector<ContourPoint>;

// Collects one glyph's contours from a path in font units (y up).
class OutlineBuilder {
  public:
    void move_to(double x, double y);
    void line_to(double x, double y);
    void quad_to(double x1, double y1, double x, double y);
    void cubic_to(double x1, double y1, double x2, double y2, double x, double y);
    void close();
    // The contours so far (an open one is closed); false when a coordinate lies outside what
    // the format holds (beyond ±16000 units).
    bool finish(std::vector<Contour>& contours);

  private:
    void point(double x, double y, bool onCurve);
    void cubic(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
               double y3, int depth);
    std::vector<Contour> contours_;
    Contour current_;
    double x_ = 0, y_ = 0;
    bool outside_ = false;
};

struct GlyphProgram {
    std::vector<Contour> contours;
    std::uint16_t advance = 0;  // font units
};

struct FontDesign {
    std::string name;  // the family and PostScript name (printable ASCII)
    // The cell above and below the baseline (the Windows ascent and descent), font units; the
    // text records are measured by it before the glyphs are all known.
    std::uint16_t ascent = 800;
    std::uint16_t descent = 200;
    std::vector<GlyphProgram> glyphs;  // [0] is .notdef
    std::array<std::uint16_t, 256> glyphOfCode{};  // 0: the code has no glyph
};

// The font file (sfnt: head, hhea, maxp, OS/2, hmtx, loca, glyf, cmap, name, post).
std::vector<std::uint8_t> build_truetype(const FontDesign& design);

}  // namespace pdf2spool
