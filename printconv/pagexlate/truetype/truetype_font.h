#pragma once
// A parsed view of a TrueType font file in memory: the tables that text metrics and subsetting
// need, located once and bounds-checked. Nothing is copied; the caller keeps the bytes alive (the
// font file is fetched or mapped once and parsed in place).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace printconv {

// The character map subtable that glyph_for_code uses: the last of (1, 0), (3, 0) or (3, 1) in
// the font's table order, in format 0, 4 or 6.
struct CmapSubtable {
    std::uint16_t platform = 0;
    std::uint16_t encoding = 0;
    std::uint16_t format = 0;
    // Format 0: 256 glyph bytes. Format 6: entryCount 16-bit glyph numbers.
    std::span<const std::uint8_t> glyphIds;
    std::uint16_t firstCode = 0;   // format 6
    std::uint16_t entryCount = 0;  // format 6
    // Format 4: segCount 16-bit entries each; rangeOffsets runs on to the end of the cmap table,
    // because a range offset addresses the glyph array relative to its own position.
    std::uint16_t segCount = 0;
    std::span<const std::uint8_t> endCodes;
    std::span<const std::uint8_t> startCodes;
    std::span<const std::uint8_t> deltas;
    std::span<const std::uint8_t> rangeOffsets;
};

struct TrueTypeFont {
    std::span<const std::uint8_t> bytes;  // the whole file
    std::uint16_t numTables = 0;
    std::uint16_t unitsPerEm = 0;
    std::uint16_t indexToLocFormat = 0;  // 0 short (offset / 2 in 16 bits), 1 long (32 bits)
    CmapSubtable cmap;
    std::uint16_t numberOfHMetrics = 0;
    std::span<const std::uint8_t> hmtx;
    std::span<const std::uint8_t> loca;
    std::span<const std::uint8_t> glyf;
};

struct TableRecord {
    std::uint32_t checksum = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

struct GlyphBox {
    std::int16_t xMin = 0;
    std::int16_t yMin = 0;
    std::int16_t xMax = 0;
    std::int16_t yMax = 0;
};

// The font in bytes, or nullopt when it is not a TrueType font this system can use: a collection
// file, a missing or odd head (length 54, magic number, unitsPerEm not 0, loca format 0 or 1),
// hhea (length 36, numberOfHMetrics not 0), hmtx too short for its metrics, no usable cmap
// subtable, or no glyf or loca.
std::optional<TrueTypeFont> parse_truetype(std::span<const std::uint8_t> bytes);

// The directory entry of the table tag (padded with blanks to four characters, so "cvt" finds
// "cvt "), the first in directory order. A table whose bytes do not lie wholly inside the file
// counts as not found.
std::optional<TableRecord> find_table(const TrueTypeFont& font, std::string_view tag);

// The bytes of a table found by find_table.
std::span<const std::uint8_t> table_bytes(const TrueTypeFont& font, const TableRecord& table);

// The glyph number of a 16-bit character code through the chosen cmap subtable; 0 when unmapped.
// A Macintosh Roman subtable is indexed through the Windows-to-Mac table first; a symbol subtable
// (3, 0) is indexed at code + 0xF000.
std::uint16_t glyph_for_code(const TrueTypeFont& font, std::uint16_t code);

// Horizontal metrics in font units. Glyphs from numberOfHMetrics on share the last advance and
// take their left bearing from the array that follows the metrics (0 when hmtx ends before it).
std::uint16_t advance_of(const TrueTypeFont& font, std::uint16_t glyph);
std::int16_t left_bearing_of(const TrueTypeFont& font, std::uint16_t glyph);

// The glyph's bounding box from its glyf header; nullopt for a glyph without an outline (its loca
// entry equals the next one) and for one whose loca entries or header do not lie inside glyf.
std::optional<GlyphBox> bbox_of(const TrueTypeFont& font, std::uint16_t glyph);

// The glyf offset stored in loca entry index (short entries doubled), or nullopt past loca's end.
std::optional<std::uint32_t> loca_entry(const TrueTypeFont& font, std::size_t index);

// The glyph's bytes: from its loca entry to the next one. nullopt when the entries are missing,
// out of order or point past glyf; an empty span for a glyph without an outline.
std::optional<std::span<const std::uint8_t>> glyph_bytes(const TrueTypeFont& font,
                                                         std::uint16_t glyph);

}  // namespace printconv
