#pragma once
// The glyphs a subset must keep: those of the used character codes, glyph 0, and every component
// of a kept composite glyph, however deeply nested.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "printconv/pagexlate/truetype/truetype_font.h"

namespace printconv {

// kept[g] for each glyph g below numGlyphs; glyph numbers at or past numGlyphs (from cmap or from
// a component record) name no glyph and are left out. nullopt when a kept glyph's bytes lie
// outside glyf, a composite record runs past its glyph, a composite contains itself, or nesting
// goes deeper than maxDepth.
std::optional<std::vector<bool>> collect_subset_glyphs(const TrueTypeFont& font,
                                                       std::uint16_t numGlyphs,
                                                       std::span<const std::uint16_t> usedCodes,
                                                       int maxDepth);

}  // namespace printconv
