/*
 * Builds a smaller TrueType file in one forward pass: the set of glyphs to keep is worked out
 * first, then the tables are appended one after another behind a directory whose space is set
 * aside beforehand. A directory entry is filled in once its table's padded bytes are in place,
 * since the checksum is taken from the output. The loca offsets produced while glyf is copied are
 * handed on to the loca step, so glyf has to come earlier in the table order. The whole-file
 * adjustment goes in last, after everything else has been summed.
 */
#include "printconv/pagexlate/truetype/subset_font.h"

#include <array>
#include <bit>
#include <limits>
#include <string_view>

#include "printconv/pagexlate/truetype/big_endian.h"
#include "printconv/pagexlate/truetype/glyph_closure.h"

namespace printconv {
namespace {

// The tables a subset carries, in tag order: the directory and the table data follow this order.
constexpr std::array<std::string_view, 13> SUBSET_TABLES = {"OS/2", "cmap", "cvt ", "fpgm", "glyf",
                                                            "head", "hhea", "hmtx", "loca", "maxp",
                                                            "name", "post", "prep"};

constexpr std::uint32_t SFNT_VERSION = 0x00010000;
constexpr std::size_t OFFSET_TABLE_SIZE = 12;
constexpr std::size_t DIRECTORY_ENTRY_SIZE = 16;
constexpr std::size_t MAXP_LENGTH = 32;
constexpr std::size_t HEAD_FLAGS = 16;
constexpr std::size_t HEAD_CHECKSUM_ADJUSTMENT = 8;
// "Instructions may depend on point size" and "instructions may alter advance widths".
constexpr std::uint16_t HEAD_FLAGS_CLEARED = 0x0014;
constexpr std::uint32_t CHECKSUM_MAGIC = 0xB1B0AFBA;
// The largest offset a short loca entry can express: 65535 * 2 = 131070.
constexpr std::uint32_t SHORT_LOCA_LIMIT = 0x1FFFE;

// A table the source font has, with its place in that font. Its index in the list is also its
// index in the output directory.
struct FoundTable {
    std::string_view tag;
    TableRecord record;
};

// Sum of the big-endian 32-bit words of out[start, end), both multiples of 4 from the file start.
std::uint32_t sum_words(const std::vector<std::uint8_t>& out, std::size_t start, std::size_t end) {
    // Unsigned overflow wraps modulo 2^32, which is how sfnt checksums are defined.
    std::uint32_t sum = 0;
    for (std::size_t i = start; i < end; i += 4) {
        sum += (std::uint32_t{out[i]} << 24) | (std::uint32_t{out[i + 1]} << 16) |
               (std::uint32_t{out[i + 2]} << 8) | std::uint32_t{out[i + 3]};
    }
    return sum;
}

// Appends glyph 0 and the kept glyphs in glyph order and records where each glyph now starts.
// Kept glyphs of a sound font never add up to more than the source glyf; more means loca entries
// that overlap, and the copy is refused rather than allowed to grow without bound.
bool append_glyf(const TrueTypeFont& font, const std::vector<bool>& kept,
                 std::vector<std::uint8_t>& out, std::vector<std::uint32_t>& newLoca) {
    const std::size_t numGlyphs = kept.size();
    const std::size_t start = out.size();
    newLoca.assign(numGlyphs + 1, 0);
    for (std::size_t glyph = 0; glyph < numGlyphs; ++glyph) {
        // Written for dropped glyphs too, which makes their entry equal to the next one and so
        // marks them empty. With glyph 0 of 20 bytes, glyph 1 dropped and glyph 2 of 12 bytes,
        // newLoca becomes 0, 20, 20, 32.
        newLoca[glyph] = static_cast<std::uint32_t>(out.size() - start);
        if (!kept[glyph]) continue;
        auto data = glyph_bytes(font, static_cast<std::uint16_t>(glyph));
        // The subtraction cannot wrap, because each earlier append passed this same test and left
        // the copied length at or below the size of glyf.
        if (!data || data->size() > font.glyf.size() - (out.size() - start)) return false;
        out.insert(out.end(), data->begin(), data->end());
    }
    const std::size_t length = out.size() - start;
    if (font.indexToLocFormat == 0 && length > SHORT_LOCA_LIMIT) return false;
    newLoca[numGlyphs] = static_cast<std::uint32_t>(length);
    return true;
}

void append_loca(const TrueTypeFont& font, const std::vector<std::uint32_t>& newLoca,
                 std::vector<std::uint8_t>& out) {
    for (std::uint32_t offset : newLoca) {
        if (font.indexToLocFormat == 0) {
            // Halving loses nothing: with a short source loca each glyph starts and ends at a
            // doubled value, so the copied lengths and their sums are even.
            append_be(out, static_cast<std::uint16_t>(offset / 2));
        } else {
            append_be(out, offset);
        }
    }
}

// Expects out to be empty, because directory positions and checksum ranges count from index 0. On
// failure out may hold a partial file, which write_subset_font discards.
bool build_subset(const TrueTypeFont& font, std::span<const std::uint16_t> usedCodes,
                  std::vector<std::uint8_t>& out) {
    std::vector<FoundTable> tables;
    for (std::string_view tag : SUBSET_TABLES) {
        if (auto record = find_table(font, tag)) tables.push_back({tag, *record});
    }
    auto has = [&](std::string_view tag) {
        for (const FoundTable& t : tables) {
            if (t.tag == tag) return true;
        }
        return false;
    };
    // Other absent tables are simply left out of the directory. Without head, adjustmentAt would
    // stay 0 and the final store would overwrite the version field.
    if (!has("glyf") || !has("head") || !has("loca")) return false;

    auto maxp = find_table(font, "maxp");
    if (!maxp || maxp->length != MAXP_LENGTH) return false;
    // The dereference relies on the length test above: a 32-byte table has the two bytes at offset
    // 4.
    const std::uint16_t numGlyphs = *read_be<std::uint16_t>(table_bytes(font, *maxp), 4);
    // Glyph 0 must exist, and a readable entry numGlyphs, the end of the last glyph, means that
    // all the entries before it are readable too.
    if (numGlyphs == 0 || !loca_entry(font, numGlyphs)) return false;
    auto kept = collect_subset_glyphs(font, numGlyphs, usedCodes, MAX_COMPONENT_DEPTH);
    if (!kept) return false;

    const auto n = static_cast<std::uint16_t>(tables.size());
    // The search fields describe the largest power of two not above the table count. For 13 tables
    // bit_width is 4, so entrySelector is 3, searchRange 16 * 8 = 128 and the range shift 208 -
    // 128 = 80.
    const auto entrySelector = static_cast<std::uint16_t>(std::bit_width(tables.size()) - 1);
    const auto searchRange = static_cast<std::uint16_t>(16u << entrySelector);
    out.reserve(font.bytes.size());
    append_be(out, SFNT_VERSION);
    append_be(out, n);
    append_be(out, searchRange);
    append_be(out, entrySelector);
    append_be(out, static_cast<std::uint16_t>(16u * n - searchRange));
    // Reserves zeroed directory entries so that table data can follow at its final offset. 12 + 16
    // * n is a multiple of 4, so the first table starts aligned.
    out.resize(OFFSET_TABLE_SIZE + DIRECTORY_ENTRY_SIZE * n, 0);

    std::uint32_t total = 0;
    std::size_t adjustmentAt = 0;
    std::vector<std::uint32_t> newLoca;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const FoundTable& table = tables[i];
        const auto source = table_bytes(font, table.record);
        const std::size_t start = out.size();
        if (table.tag == "glyf") {
            if (!append_glyf(font, *kept, out, newLoca)) return false;
        } else if (table.tag == "loca") {
            append_loca(font, newLoca, out);
        } else {
            out.insert(out.end(), source.begin(), source.end());
        }
        if (table.tag == "head") {
            // Clears the bits in the copy, leaving the source font as it was: flags 0x001F become
            // 0x000B.
            store_be(out, start + HEAD_FLAGS,
                     static_cast<std::uint16_t>(*read_be<std::uint16_t>(source, HEAD_FLAGS) &
                                                ~HEAD_FLAGS_CLEARED));
            // The adjustment has to count as zero in both the head checksum and the file total, so
            // the source's old value is wiped before summing.
            store_be(out, start + HEAD_CHECKSUM_ADJUSTMENT, std::uint32_t{0});
            adjustmentAt = start + HEAD_CHECKSUM_ADJUSTMENT;
        }
        // Taken before padding, because the directory records the real length while the checksum
        // covers the padding. A length of 5 gets 3 zero bytes, a length of 8 none.
        const std::size_t length = out.size() - start;
        out.resize(out.size() + (4 - length % 4) % 4, 0);
        if (out.size() > std::numeric_limits<std::uint32_t>::max()) return false;
        const std::uint32_t checksum = sum_words(out, start, out.size());
        total += checksum;

        const std::size_t entry = OFFSET_TABLE_SIZE + DIRECTORY_ENTRY_SIZE * i;
        for (std::size_t k = 0; k < 4; ++k)
            out[entry + k] = static_cast<std::uint8_t>(table.tag[k]);
        store_be(out, entry + 4, checksum);
        store_be(out, entry + 8, static_cast<std::uint32_t>(start));
        store_be(out, entry + 12, static_cast<std::uint32_t>(length));
    }
    // The directory can be summed only now that its entries are filled in.
    total += sum_words(out, 0, OFFSET_TABLE_SIZE + DIRECTORY_ENTRY_SIZE * n);
    // Makes the words of the finished file add up to CHECKSUM_MAGIC modulo 2^32. The head entry
    // keeps the checksum computed with a zero adjustment, as the format requires.
    store_be(out, adjustmentAt, static_cast<std::uint32_t>(CHECKSUM_MAGIC - total));
    return true;
}

}  // namespace

bool write_subset_font(const TrueTypeFont& font, std::span<const std::uint16_t> usedCodes,
                       std::vector<std::uint8_t>& out) {
    out.clear();
    if (build_subset(font, usedCodes, out)) return true;
    out.clear();
    return false;
}

}  // namespace printconv
