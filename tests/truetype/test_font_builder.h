#pragma once
// Builds small, valid TrueType fonts in memory for the tests, and lets a test damage them table by
// table before the file is assembled.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testfont {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, std::uint16_t value);
void put32(Bytes& out, std::uint32_t value);
void set16(Bytes& out, std::size_t offset, std::uint16_t value);
void set32(Bytes& out, std::size_t offset, std::uint32_t value);
std::uint16_t get16(const Bytes& in, std::size_t offset);
std::uint32_t get32(const Bytes& in, std::size_t offset);

struct Rect {
    std::int16_t xMin, yMin, xMax, yMax;
};

// A simple glyph with one closed four-point contour per rectangle (bounding box of all).
Bytes simple_glyph(const std::vector<Rect>& rects);

enum class Transform { NONE, SCALE, XY_SCALE, TWO_BY_TWO };
struct Component {
    std::uint16_t glyph;
    std::int16_t dx = 0;
    std::int16_t dy = 0;
    Transform transform = Transform::NONE;
};
Bytes composite_glyph(const std::vector<Component>& components, Rect box);

struct CmapDesc {
    std::uint16_t platform = 3;
    std::uint16_t encoding = 1;
    std::uint16_t format = 4;
    std::map<std::uint16_t, std::uint16_t> map;  // code -> glyph
    bool glyphArray = false;                     // format 4: through idRangeOffset, not delta
};

struct FontDesc {
    std::uint16_t unitsPerEm = 1000;
    bool longLoca = false;
    std::uint16_t headFlags = 0x001F;
    std::vector<Bytes> glyphs;
    // (advance, left bearing) of the first glyphs; numberOfHMetrics is their count. Glyphs past
    // them take a left bearing from lsbs.
    std::vector<std::pair<std::uint16_t, std::int16_t>> hmetrics;
    std::vector<std::int16_t> lsbs;
    std::vector<CmapDesc> cmaps;
    // Optional tables by tag: "OS/2" (give the length: 86 or 96), "name", "post", "cvt ",
    // "fpgm", "prep".
    std::map<std::string, std::size_t> optional;
};

// The tables of the font by tag, for a test to change before assemble_font.
std::map<std::string, Bytes> build_tables(const FontDesc& desc);

// The font file: directory in tag order, tables 4-byte aligned, checksums and checkSumAdjustment.
Bytes assemble_font(const std::map<std::string, Bytes>& tables);

inline Bytes build_font(const FontDesc& desc) {
    return assemble_font(build_tables(desc));
}

// The ten-glyph font of the subset tests: short loca, glyphs of distinct sizes, glyph 5 a
// composite of 1 and 2, glyph 6 a composite of 5 and 4, glyph 9 empty (the space); cmap (3, 1)
// maps 'A'..'H' to 1..8 and the space to 9.
FontDesc ten_glyph_font();

}  // namespace testfont
