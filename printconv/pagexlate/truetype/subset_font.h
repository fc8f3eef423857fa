#pragma once
// The embedded font program: a copy of the font that keeps only the outlines of the glyphs a
// document uses. Glyph numbers stay as they are, so cmap, hmtx and the rest stay valid; the glyphs
// outside the set become empty.

#include <cstdint>
#include <span>
#include <vector>

#include "printconv/pagexlate/truetype/truetype_font.h"

namespace printconv {

// Writes into out (replacing what it held) the subset of font for the 16-bit character codes
// usedCodes: the tables "OS/2", "cmap", "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca",
// "maxp", "name", "post", "prep" that the font has, glyf and loca rebuilt, head with the
// instruction flags 2 and 4 cleared, table checksums and the whole-file checkSumAdjustment.
// False, with out emptied, for a font that cannot be subset: no maxp of 32 bytes, loca shorter
// than numGlyphs + 1 entries, a kept glyph outside glyf, a damaged composite record, a composite
// that contains itself or nests more than MAX_COMPONENT_DEPTH levels.
bool write_subset_font(const TrueTypeFont& font, std::span<const std::uint16_t> usedCodes,
                       std::vector<std::uint8_t>& out);

// Composite glyphs nest a few levels in real fonts; deeper nesting is treated as damage.
inline constexpr int MAX_COMPONENT_DEPTH = 32;

}  // namespace printconv
