/*
 * Reads a TrueType file in place. parse_truetype checks the directory and the tables it needs,
 * then stores spans into the caller's bytes in a TrueTypeFont, which the lookup functions read
 * later. Character codes go through the one cmap subtable chosen at parse time, and the resulting
 * glyph numbers lead to hmtx for metrics or through loca to glyf for outlines. Reads that can miss
 * come back as empty optionals, which the lookups turn into 0 or nullopt; plain dereferences rest
 * on a length checked earlier.
 */
#include "printconv/pagexlate/truetype/truetype_font.h"

#include <algorithm>
#include <array>

#include "printconv/pagexlate/truetype/big_endian.h"
#include "printconv/pagexlate/truetype/windows_to_mac.h"

namespace printconv {
namespace {

constexpr std::uint32_t COLLECTION_TAG = 0x74746366;  // "ttcf"
constexpr std::uint32_t HEAD_MAGIC = 0x5F0F3CF5;
constexpr std::size_t HEAD_LENGTH = 54;
constexpr std::size_t HHEA_LENGTH = 36;
constexpr std::size_t DIRECTORY_OFFSET = 12;
constexpr std::size_t DIRECTORY_ENTRY_SIZE = 16;

// This pair and the symbol pair below need the character code translated before lookup; the third
// usable pair, (3, 1), takes it unchanged.
bool is_mac_roman(const CmapSubtable& cmap) {
    return cmap.platform == 1 && cmap.encoding == 0;
}
bool is_symbol(const CmapSubtable& cmap) {
    return cmap.platform == 3 && cmap.encoding == 0;
}

bool is_usable_encoding(std::uint16_t platform, std::uint16_t encoding) {
    return (platform == 1 && encoding == 0) || (platform == 3 && (encoding == 0 || encoding == 1));
}

// Fills the arrays of a format 0, 4 or 6 subtable starting at offset in the cmap table. Every
// array must lie inside the cmap table; the subtable's own length field is not trusted, since
// large format 4 subtables often overflow it.
bool read_cmap_subtable(std::span<const std::uint8_t> cmap, std::size_t offset, CmapSubtable& sub) {
    auto format = read_be<std::uint16_t>(cmap, offset);
    if (!format) return false;
    sub.format = *format;
    switch (sub.format) {
        case 0: {
            // The glyph bytes follow three 16-bit fields: format, length and language.
            auto glyphs = sub_span(cmap, offset + 6, 256);
            if (!glyphs) return false;
            sub.glyphIds = *glyphs;
            return true;
        }
        case 4: {
            auto segCountX2 = read_be<std::uint16_t>(cmap, offset + 6);
            if (!segCountX2) return false;
            // The file stores twice the segment count.
            sub.segCount = static_cast<std::uint16_t>(*segCountX2 / 2);
            const std::size_t arrayLength = std::size_t{sub.segCount} * 2;
            // The four parallel arrays follow a 14-byte header. With 3 segments and offset 0,
            // arrayLength is 6, so the end codes start at 14, the start codes at 22 after the pad
            // word, the deltas at 28 and the range offsets at 34.
            const std::size_t endOffset = offset + 14;
            const std::size_t startOffset = endOffset + arrayLength + 2;  // after the pad word
            const std::size_t deltaOffset = startOffset + arrayLength;
            const std::size_t rangeOffset = deltaOffset + arrayLength;
            auto ends = sub_span(cmap, endOffset, arrayLength);
            auto starts = sub_span(cmap, startOffset, arrayLength);
            auto deltas = sub_span(cmap, deltaOffset, arrayLength);
            auto ranges = sub_span(cmap, rangeOffset, arrayLength);
            if (!ends || !starts || !deltas || !ranges) return false;
            sub.endCodes = *ends;
            sub.startCodes = *starts;
            sub.deltas = *deltas;
            // The check on ranges covers just the segCount words; the stored span is longer, so
            // that lookup_format4 can reach the glyph array behind them.
            sub.rangeOffsets = cmap.subspan(rangeOffset);
            return true;
        }
        case 6: {
            auto firstCode = read_be<std::uint16_t>(cmap, offset + 6);
            auto entryCount = read_be<std::uint16_t>(cmap, offset + 8);
            if (!firstCode || !entryCount) return false;
            // Five 16-bit fields come before the glyph numbers, which cover the codes from
            // firstCode upwards without gaps.
            auto glyphs = sub_span(cmap, offset + 10, std::size_t{*entryCount} * 2);
            if (!glyphs) return false;
            sub.firstCode = *firstCode;
            sub.entryCount = *entryCount;
            sub.glyphIds = *glyphs;
            return true;
        }
        default:
            return false;
    }
}

// The last encoding record in table order with a usable (platform, encoding); its subtable must
// be in a supported format (an earlier usable record does not stand in for it).
std::optional<CmapSubtable> choose_cmap(std::span<const std::uint8_t> cmap) {
    auto count = read_be<std::uint16_t>(cmap, 2);
    if (!count) return std::nullopt;
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < *count; ++i) {
        // Records of 8 bytes follow a 4-byte header, so record 2 starts at 20. One that is cut off
        // rejects the whole cmap, even if a usable record came before it.
        const std::size_t record = 4 + i * 8;
        auto platform = read_be<std::uint16_t>(cmap, record);
        auto encoding = read_be<std::uint16_t>(cmap, record + 2);
        if (!platform || !encoding || !read_be<std::uint32_t>(cmap, record + 4)) {
            return std::nullopt;
        }
        // Overwritten by each later match. In a font sorted by platform and encoding, (1, 0)
        // followed by (3, 1) therefore selects (3, 1).
        if (is_usable_encoding(*platform, *encoding)) chosen = record;
    }
    if (!chosen) return std::nullopt;
    CmapSubtable sub;
    // These dereferences repeat reads that succeeded in the loop.
    sub.platform = *read_be<std::uint16_t>(cmap, *chosen);
    sub.encoding = *read_be<std::uint16_t>(cmap, *chosen + 2);
    const std::uint32_t offset = *read_be<std::uint32_t>(cmap, *chosen + 4);
    if (!read_cmap_subtable(cmap, offset, sub)) return std::nullopt;
    return sub;
}

// Entry index of an array of big-endian 16-bit words. Past the end it gives 0, which as a glyph
// number means unmapped.
std::uint16_t word_at(std::span<const std::uint8_t> array, std::size_t index) {
    return read_be<std::uint16_t>(array, index * 2).value_or(0);
}

// Relies on segments sorted by end code: the first one ending at or after code is the only one
// that can hold it, so a start beyond code means the code falls in a gap.
std::uint16_t lookup_format4(const CmapSubtable& sub, std::uint16_t code) {
    for (std::size_t i = 0; i < sub.segCount; ++i) {
        if (word_at(sub.endCodes, i) < code) continue;
        const std::uint16_t start = word_at(sub.startCodes, i);
        if (start > code) return 0;
        const std::uint16_t delta = word_at(sub.deltas, i);
        const std::uint16_t rangeOffset = word_at(sub.rangeOffsets, i);
        // The sum is taken modulo 65536, which lets a delta act as a negative number. Code 65 with
        // delta 65474 gives 65539, so glyph 3.
        if (rangeOffset == 0) return static_cast<std::uint16_t>(code + delta);
        // The range offset counts bytes from the segment's own range-offset word.
        const std::size_t position =
            i * 2 + rangeOffset + static_cast<std::size_t>(code - start) * 2;
        // For segment 1 starting at 65 with range offset 8, code 67 reads at 2 + 8 + 4 = 14. A
        // position past the cmap table counts as unmapped, and a stored 0 stays 0 instead of
        // having the delta added.
        const std::uint16_t glyph = read_be<std::uint16_t>(sub.rangeOffsets, position).value_or(0);
        return glyph == 0 ? 0 : static_cast<std::uint16_t>(glyph + delta);
    }
    return 0;
}

}  // namespace

// Needs just font.bytes and font.numTables, so parse_truetype can call it on a font that is still
// being filled in.
std::optional<TableRecord> find_table(const TrueTypeFont& font, std::string_view tag) {
    if (tag.size() > 4) return std::nullopt;
    std::array<std::uint8_t, 4> padded = {' ', ' ', ' ', ' '};
    for (std::size_t i = 0; i < tag.size(); ++i)
        padded[i] = static_cast<std::uint8_t>(tag[i]);
    for (std::size_t i = 0; i < font.numTables; ++i) {
        const std::size_t entry = DIRECTORY_OFFSET + i * DIRECTORY_ENTRY_SIZE;
        auto bytes = sub_span(font.bytes, entry, DIRECTORY_ENTRY_SIZE);
        if (!bytes) return std::nullopt;
        if (!std::equal(padded.begin(), padded.end(), bytes->begin())) continue;
        TableRecord record{*read_be<std::uint32_t>(*bytes, 4), *read_be<std::uint32_t>(*bytes, 8),
                           *read_be<std::uint32_t>(*bytes, 12)};
        // The search ends at the first matching tag even when its range is bad; a later entry with
        // the same tag is not tried.
        if (!sub_span(font.bytes, record.offset, record.length)) return std::nullopt;
        return record;
    }
    return std::nullopt;
}

// Gives an empty span if the record does not fit the font's bytes, which cannot happen with a
// record that find_table returned for the same font.
std::span<const std::uint8_t> table_bytes(const TrueTypeFont& font, const TableRecord& table) {
    return sub_span(font.bytes, table.offset, table.length)
        .value_or(std::span<const std::uint8_t>{});
}

std::optional<TrueTypeFont> parse_truetype(std::span<const std::uint8_t> bytes) {
    auto version = read_be<std::uint32_t>(bytes, 0);
    auto numTables = read_be<std::uint16_t>(bytes, 4);
    // Collections are the one kind turned away by version. Fonts with CFF outlines get past this
    // point and fail below for want of glyf and loca.
    if (!version || !numTables || *version == COLLECTION_TAG) return std::nullopt;
    if (!sub_span(bytes, DIRECTORY_OFFSET, std::size_t{*numTables} * DIRECTORY_ENTRY_SIZE)) {
        return std::nullopt;
    }
    TrueTypeFont font;
    // Both fields must be set before the first find_table call, which walks the directory through
    // them.
    font.bytes = bytes;
    font.numTables = *numTables;

    auto head = find_table(font, "head");
    if (!head || head->length != HEAD_LENGTH) return std::nullopt;
    const auto headBytes = table_bytes(font, *head);
    // An empty optional compares unequal to the magic number, so a failed read is rejected as
    // well.
    if (read_be<std::uint32_t>(headBytes, 12) != HEAD_MAGIC) return std::nullopt;
    font.unitsPerEm = *read_be<std::uint16_t>(headBytes, 18);
    font.indexToLocFormat = *read_be<std::uint16_t>(headBytes, 50);
    // Every width is scaled by 1000 / unitsPerEm, and loca has only two layouts.
    if (font.unitsPerEm == 0 || font.indexToLocFormat > 1) return std::nullopt;

    auto hhea = find_table(font, "hhea");
    if (!hhea || hhea->length != HHEA_LENGTH) return std::nullopt;
    font.numberOfHMetrics = *read_be<std::uint16_t>(table_bytes(font, *hhea), 34);
    auto hmtx = find_table(font, "hmtx");
    if (font.numberOfHMetrics == 0 || !hmtx) return std::nullopt;
    font.hmtx = table_bytes(font, *hmtx);
    // A metric is a 16-bit advance and a 16-bit left bearing, so 3 metrics need 12 bytes. The
    // bearings that may follow them are not required here.
    if (font.hmtx.size() < std::size_t{font.numberOfHMetrics} * 4) return std::nullopt;

    auto cmap = find_table(font, "cmap");
    if (!cmap) return std::nullopt;
    auto subtable = choose_cmap(table_bytes(font, *cmap));
    if (!subtable) return std::nullopt;
    font.cmap = *subtable;

    auto glyf = find_table(font, "glyf");
    auto loca = find_table(font, "loca");
    if (!glyf || !loca) return std::nullopt;
    // How loca and glyf fit together is not tested at this point; glyph_bytes checks it for each
    // glyph asked for.
    font.glyf = table_bytes(font, *glyf);
    font.loca = table_bytes(font, *loca);
    return font;
}

// The code is translated for the subtable's encoding first, then looked up by its format.
std::uint16_t glyph_for_code(const TrueTypeFont& font, std::uint16_t code) {
    const CmapSubtable& sub = font.cmap;
    if (is_mac_roman(sub)) {
        // Codes from 256 on lie outside the table and are looked up as they are.
        if (code < 256) code = WINDOWS_TO_MAC[code];
    } else if (is_symbol(sub)) {
        // Symbol fonts place their characters from 0xF000 on, so code 0x41 is looked up as 0xF041.
        code = static_cast<std::uint16_t>(code + 0xF000);
    }
    switch (sub.format) {
        case 0:
            // The index is in range because read_cmap_subtable took exactly 256 bytes.
            return code < 256 ? sub.glyphIds[code] : 0;
        case 4:
            return lookup_format4(sub, code);
        case 6:
            // With firstCode 32 and entryCount 3 the codes 32 to 34 are mapped; 35 gives 3 >= 3
            // and so glyph 0.
            if (code < sub.firstCode || code - sub.firstCode >= sub.entryCount) return 0;
            return word_at(sub.glyphIds, code - sub.firstCode);
        default:
            return 0;
    }
}

std::uint16_t advance_of(const TrueTypeFont& font, std::uint16_t glyph) {
    // Guards the subtraction below, which would otherwise turn a count of 0 into a huge index.
    if (font.numberOfHMetrics == 0) return 0;
    const std::size_t metric = glyph < font.numberOfHMetrics ? glyph : font.numberOfHMetrics - 1;
    return read_be<std::uint16_t>(font.hmtx, metric * 4).value_or(0);
}

std::int16_t left_bearing_of(const TrueTypeFont& font, std::uint16_t glyph) {
    if (glyph < font.numberOfHMetrics) {
        return read_be<std::int16_t>(font.hmtx, std::size_t{glyph} * 4 + 2).value_or(0);
    }
    // With 3 metrics the extra bearings start at byte 12, and glyph 5 reads at 12 + 2 * 2 = 16.
    const std::size_t offset =
        std::size_t{font.numberOfHMetrics} * 4 + (std::size_t{glyph} - font.numberOfHMetrics) * 2;
    return read_be<std::int16_t>(font.hmtx, offset).value_or(0);
}

// Index may equal the glyph count, since loca holds one entry more than there are glyphs to mark
// the end of the last. A short entry of 100 means offset 200.
std::optional<std::uint32_t> loca_entry(const TrueTypeFont& font, std::size_t index) {
    if (font.indexToLocFormat == 0) {
        auto half = read_be<std::uint16_t>(font.loca, index * 2);
        if (!half) return std::nullopt;
        return std::uint32_t{*half} * 2;
    }
    return read_be<std::uint32_t>(font.loca, index * 4);
}

std::optional<std::span<const std::uint8_t>> glyph_bytes(const TrueTypeFont& font,
                                                         std::uint16_t glyph) {
    auto start = loca_entry(font, glyph);
    auto end = loca_entry(font, std::size_t{glyph} + 1);
    // Reversed entries are refused before the unsigned subtraction below, which would wrap to a
    // huge length.
    if (!start || !end || *start > *end) return std::nullopt;
    return sub_span(font.glyf, *start, *end - *start);
}

std::optional<GlyphBox> bbox_of(const TrueTypeFont& font, std::uint16_t glyph) {
    auto data = glyph_bytes(font, glyph);
    // The header is numberOfContours and the four bounds; an empty glyph has no outline.
    if (!data || data->size() < 10) return std::nullopt;
    // The last bound ends at byte 10, so the size test above covers all four dereferences.
    return GlyphBox{*read_be<std::int16_t>(*data, 2), *read_be<std::int16_t>(*data, 4),
                    *read_be<std::int16_t>(*data, 6), *read_be<std::int16_t>(*data, 8)};
}

}  // namespace printconv
