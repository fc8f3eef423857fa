/*
 * Checks that a font cut down to the glyphs of a text is well formed, complete and still usable,
 * and that bad input makes the cut fail without output. Tests build a ten-glyph font, or its
 * separate tables when they need to damage one, assemble and parse the bytes, write the subset,
 * then parse the result again or read its fields directly. Glyphs keep their numbers in a subset,
 * and the ones left out become empty, so source and result can be compared index by index.
 * FreeType and fontTools give a second opinion where they are available.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "font_checks.h"
#include "printconv/pagexlate/truetype/font_metrics.h"
#include "printconv/pagexlate/truetype/glyph_closure.h"
#include "printconv/pagexlate/truetype/subset_font.h"
#include "printconv/pagexlate/truetype/truetype_font.h"
#include "test_font_builder.h"

namespace {

using printconv::parse_truetype;
using printconv::write_subset_font;
using testfont::Bytes;
using testfont::FontDesc;

// Chars are widened one by one, and where char is signed a value above 0x7F would turn into
// 0xFFxx. Such codes are therefore appended as numbers, like 0xE9 in the Liberation Sans test.
std::vector<std::uint16_t> codes_of(const std::string& text) {
    return std::vector<std::uint16_t>(text.begin(), text.end());
}

// The subset of the font for the text, or an empty vector when subsetting failed.
Bytes subset_of(const Bytes& fontBytes, const std::string& text) {
    auto font = parse_truetype(fontBytes);
    if (!font) return {};
    Bytes out{1, 2, 3};  // replaced, not appended to
    if (!write_subset_font(*font, codes_of(text), out)) {
        // Failure must also clear the three bytes put there beforehand, so that a caller cannot
        // take old content for a font.
        EXPECT_TRUE(out.empty());
        return {};
    }
    return out;
}

std::vector<std::uint16_t> kept_glyphs(const Bytes& fontBytes, const std::string& text) {
    auto font = parse_truetype(fontBytes);
    EXPECT_TRUE(font);
    // The result is a flag for each glyph, or nothing when the collection fails. The 10 is the
    // glyph count of the fonts passed in here.
    auto kept =
        printconv::collect_subset_glyphs(*font, 10, codes_of(text), printconv::MAX_COMPONENT_DEPTH);
    std::vector<std::uint16_t> glyphs;
    // An empty list stands for failure and cannot be confused with a success, since glyph 0 is
    // kept even for an empty text.
    if (!kept) return glyphs;
    for (std::uint16_t g = 0; g < kept->size(); ++g) {
        if ((*kept)[g]) glyphs.push_back(g);
    }
    return glyphs;
}

TEST(SubsetFont, GlyphSetFollowsCompositesOfComposites) {
    const Bytes bytes = testfont::build_font(testfont::ten_glyph_font());
    using G = std::vector<std::uint16_t>;
    EXPECT_EQ(kept_glyphs(bytes, ""), (G{0}));
    EXPECT_EQ(kept_glyphs(bytes, "C"), (G{0, 3}));
    EXPECT_EQ(kept_glyphs(bytes, "CCC C"), (G{0, 3, 9}));
    // Glyph 5 is a composite of glyphs 1 and 2, so one code brings in three glyphs besides glyph
    // 0.
    EXPECT_EQ(kept_glyphs(bytes, "E"), (G{0, 1, 2, 5}));
    // Glyph 6 holds 4 and 5, and 5 in turn holds 1 and 2, so the search has to go down two levels.
    EXPECT_EQ(kept_glyphs(bytes, "F"), (G{0, 1, 2, 4, 5, 6}));
    // 'z' and '?' are not in the cmap and fall to glyph 0, and 'A' is glyph 1, which 'F' already
    // brought in; the set does not change.
    EXPECT_EQ(kept_glyphs(bytes, "zF?A"), (G{0, 1, 2, 4, 5, 6}));
}

// Only glyph 3 is used: the new glyf holds glyphs 0 and 3, and every other glyph is empty.
TEST(SubsetFont, ShortLocaIsRebuiltHalved) {
    const FontDesc desc = testfont::ten_glyph_font();
    const Bytes bytes = testfont::build_font(desc);
    const Bytes subset = subset_of(bytes, "C");
    ASSERT_FALSE(subset.empty());
    auto font = parse_truetype(subset);
    ASSERT_TRUE(font);
    const std::uint16_t s0 = static_cast<std::uint16_t>(desc.glyphs[0].size());
    const std::uint16_t s3 = static_cast<std::uint16_t>(desc.glyphs[3].size());
    ASSERT_EQ(s0, 34);
    ASSERT_EQ(s3, 78);
    // Glyph i lies between entries i and i + 1, in units of two bytes. Glyph 0 ends at 34 / 2 =
    // 17, glyphs 1 and 2 are empty because their entries are equal, and glyph 3 ends at (34 + 78)
    // / 2 = 56, where the remaining entries stay.
    const std::vector<std::uint16_t> expected = {0, 17, 17, 17, 56, 56, 56, 56, 56, 56, 56};
    ASSERT_EQ(font->loca.size(), expected.size() * 2);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(testfont::get16(Bytes(font->loca.begin(), font->loca.end()), i * 2), expected[i])
            << "entry " << i;
    }
    ASSERT_EQ(font->glyf.size(), std::size_t{s0} + s3);
    // Glyphs 1 and 2 take no room, so the bytes of glyph 3 start right after glyph 0.
    EXPECT_TRUE(std::equal(desc.glyphs[3].begin(), desc.glyphs[3].end(), font->glyf.begin() + s0));
    // The cmap still leads to glyph 3, since glyphs are not renumbered.
    EXPECT_EQ(printconv::glyph_for_code(*font, 'C'), 3);
}

TEST(SubsetFont, LongLocaKeepsItsFormat) {
    FontDesc desc = testfont::ten_glyph_font();
    desc.longLoca = true;
    const Bytes subset = subset_of(testfont::build_font(desc), "C");
    auto font = parse_truetype(subset);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->indexToLocFormat, 1);
    EXPECT_EQ(font->loca.size(), 11u * 4);
    // The long format holds byte offsets that are not halved: glyph 3 ends at 34 + 78 = 112, and
    // the empty glyphs after it repeat that offset up to entry 10.
    EXPECT_EQ(printconv::loca_entry(*font, 4), 34u + 78u);
    EXPECT_EQ(printconv::loca_entry(*font, 10), 34u + 78u);
}

// The offset table's binary-search fields depend on the number of tables carried over.
TEST(SubsetFont, OffsetTableFor10And13Tables) {
    struct Case {
        std::map<std::string, std::size_t> optional;
        std::uint16_t numTables, searchRange, entrySelector, rangeShift;
    };
    // The range is 16 times the largest power of two that fits the table count, the selector is
    // that power's exponent, and the shift is the rest. For 13 tables: 8 * 16 = 128, exponent 3,
    // 13 * 16 - 128 = 80. For 7 tables: 4 * 16 = 64, exponent 2, 112 - 64 = 48.
    const Case cases[] = {
        {{{"OS/2", 96}, {"name", 0}, {"post", 0}}, 10, 128, 3, 32},
        {{{"OS/2", 96}, {"name", 0}, {"post", 0}, {"cvt ", 0}, {"fpgm", 0}, {"prep", 0}},
         13,
         128,
         3,
         80},
        {{}, 7, 64, 2, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numTables);
        FontDesc desc = testfont::ten_glyph_font();
        desc.optional = c.optional;
        auto tables = testfont::build_tables(desc);
        tables["DSIG"] = Bytes(8, 0);  // not carried into a subset
        const Bytes subset = subset_of(testfont::assemble_font(tables), "AB");
        ASSERT_FALSE(subset.empty());
        EXPECT_EQ(testfont::get32(subset, 0), 0x00010000u);
        EXPECT_EQ(testfont::get16(subset, 4), c.numTables);
        EXPECT_EQ(testfont::get16(subset, 6), c.searchRange);
        EXPECT_EQ(testfont::get16(subset, 8), c.entrySelector);
        EXPECT_EQ(testfont::get16(subset, 10), c.rangeShift);
        // Directory in tag order, tables in the same order, each right after the last.
        std::string previous;
        // The first table follows the 12-byte header and the 16-byte directory entries, at 12 +
        // 160 = 172 for ten tables.
        std::uint32_t end = 12 + 16u * c.numTables;
        for (std::size_t i = 0; i < c.numTables; ++i) {
            const std::size_t entry = 12 + 16 * i;
            const std::string tag(subset.begin() + static_cast<std::ptrdiff_t>(entry),
                                  subset.begin() + static_cast<std::ptrdiff_t>(entry) + 4);
            // The strict comparison rules out a repeated tag as well as a wrong order; the empty
            // start value is below the first tag.
            EXPECT_LT(previous, tag);
            previous = tag;
            EXPECT_EQ(testfont::get32(subset, entry + 8), end) << tag;
            // Lengths in the directory leave out the padding, so the next offset is rounded up to
            // a multiple of four: 34 bytes take up 36.
            end += (testfont::get32(subset, entry + 12) + 3) & ~3u;
        }
        EXPECT_EQ(end, subset.size());
    }
}

TEST(SubsetFont, ChecksumsAndHeadFlags) {
    FontDesc desc = testfont::ten_glyph_font();
    desc.optional = {{"OS/2", 96}, {"name", 0}, {"post", 0}, {"cvt ", 0}, {"fpgm", 0}, {"prep", 0}};
    const Bytes source = testfont::build_font(desc);
    const Bytes subset = subset_of(source, "F C");
    ASSERT_FALSE(subset.empty());
    // Needed before the sum below, which reads whole four-byte words up to the end of the buffer.
    ASSERT_EQ(subset.size() % 4, 0u);
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < subset.size(); i += 4)
        total += testfont::get32(subset, i);
    // The adjustment field in head is chosen so that the words of the complete file, added modulo
    // 2^32, come to this constant. A byte changed after that field is set would break the sum.
    EXPECT_EQ(total, 0xB1B0AFBAu);

    auto font = parse_truetype(subset);
    ASSERT_TRUE(font);
    auto head = printconv::find_table(*font, "head");
    ASSERT_TRUE(head);
    // The two bits of 0x0014 are cleared in the subset and the others stay: 0x001F becomes 0x000B.
    EXPECT_EQ(testfont::get16(subset, head->offset + 16), 0x001F & ~0x0014);
    for (std::size_t i = 0; i < font->numTables; ++i) {
        const std::size_t entry = 12 + 16 * i;
        const std::uint32_t offset = testfont::get32(subset, entry + 8);
        const std::uint32_t length = testfont::get32(subset, entry + 12);
        std::uint32_t sum = 0;
        // The last step may read past the table's length into its padding, which counts toward the
        // checksum.
        for (std::uint32_t k = offset; k < offset + length; k += 4) {
            sum += testfont::get32(subset, k);
        }
        // The checksum of head is defined with its adjustment field taken as zero, so the stored
        // value at offset 8 is subtracted again.
        if (offset == head->offset) sum -= testfont::get32(subset, offset + 8);
        EXPECT_EQ(testfont::get32(subset, entry + 4), sum) << "table " << i;
    }
    // Tables other than glyf, loca and head are carried over byte for byte.
    auto sourceFont = parse_truetype(source);
    for (const char* tag :
         {"OS/2", "cmap", "cvt ", "fpgm", "hhea", "hmtx", "maxp", "name", "post", "prep"}) {
        auto a = printconv::find_table(*sourceFont, tag);
        auto b = printconv::find_table(*font, tag);
        ASSERT_TRUE(a && b) << tag;
        EXPECT_EQ(a->checksum, b->checksum) << tag;
        auto x = printconv::table_bytes(*sourceFont, *a);
        auto y = printconv::table_bytes(*font, *b);
        EXPECT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end())) << tag;
    }
    const std::string complaint = testfont::fonttools_complaint(subset, &source);
    // Comes last so that the checks above have run even on a machine without fontTools.
    if (complaint == "skip") GTEST_SKIP() << "fontTools is not installed";
    EXPECT_EQ(complaint, "");
}

// FreeType opens the subset and loads every glyph: the kept ones with their outlines (composites
// resolved through their kept components), the others empty.
TEST(SubsetFont, FreeTypeLoadsTheSubset) {
    const Bytes source = testfont::build_font(testfont::ten_glyph_font());
    auto before = testfont::freetype_points(source);
    ASSERT_TRUE(before);
    ASSERT_EQ(before->size(), 10u);
    EXPECT_EQ((*before)[6], 16);  // 1 + 2 + 1 rectangles of 4 points

    const Bytes subset = subset_of(source, "FC");
    auto after = testfont::freetype_points(subset);
    ASSERT_TRUE(after);
    // 'F' brings in glyphs 1, 2, 4, 5 and 6, and 'C' brings in 3. Composite 5 has 4 + 8 = 12
    // points and composite 6 has 4 + 12 = 16. Glyphs 7 to 9 are 0, meaning loaded but empty; a
    // glyph FreeType refused would show as -1.
    const std::vector<int> expected = {4, 4, 8, 12, 4, 12, 16, 0, 0, 0};
    EXPECT_EQ(*after, expected);
}

TEST(SubsetFont, LiberationSansHello) {
    const std::string path = testfont::liberation_sans_path();
    if (path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    const Bytes source = testfont::read_file(path);
    auto font = parse_truetype(source);
    ASSERT_TRUE(font);
    std::vector<std::uint16_t> codes = codes_of("Hello");
    codes.push_back(0xE9);  // e acute: a composite of e and acute
    Bytes subset;
    ASSERT_TRUE(write_subset_font(*font, codes, subset));
    EXPECT_LT(subset.size(), source.size() / 2);

    auto points = testfont::freetype_points(subset);
    ASSERT_TRUE(points);
    auto all = testfont::freetype_points(source);
    ASSERT_TRUE(all);
    // Equal counts show that unused glyphs keep their places, which makes the comparisons by index
    // below valid.
    ASSERT_EQ(points->size(), all->size());
    std::vector<std::uint16_t> used;
    for (char ch : std::string("Helo"))
        used.push_back(printconv::glyph_for_code(*font, ch));
    for (std::uint16_t g : used) {
        EXPECT_GT((*points)[g], 0) << g;
        EXPECT_EQ((*points)[g], (*all)[g]) << g;
    }
    const std::uint16_t eacute = printconv::glyph_for_code(*font, 0xE9);
    EXPECT_EQ((*points)[eacute], (*all)[eacute]);
    // A letter outside the text still has its glyph number and loads, but without an outline.
    EXPECT_EQ((*points)[printconv::glyph_for_code(*font, 'A')], 0);
    int nonEmpty = 0;
    for (int p : *points)
        nonEmpty += p > 0;
    EXPECT_LE(nonEmpty, 8);  // .notdef, H, e, l, o, eacute, acute (and nothing else)

    const std::string complaint = testfont::fonttools_complaint(subset, &source);
    if (complaint == "skip") GTEST_SKIP() << "fontTools is not installed";
    EXPECT_EQ(complaint, "");
}

// Each case damages the glyph data a subset must copy; the subset fails cleanly.
TEST(SubsetFont, FailsOnDamagedGlyphData) {
    using Tables = std::map<std::string, Bytes>;
    struct Case {
        const char* name;
        const char* text;
        // A plain function pointer, so the damage functions below cannot capture anything and find
        // their offsets in the tables they are given.
        void (*damage)(Tables&);
    };
    // Entry 4 of loca ends glyph 3, the glyph of 'C'. In two-byte units 0x7FFF points to byte
    // 65534, past glyf, and 1 points to byte 2, before the glyph starts. The cases with an empty
    // text fail although glyph 0 is the only one asked for, so those checks do not depend on the
    // text.
    const Case cases[] = {
        {"loca past glyf", "C", [](Tables& t) { testfont::set16(t["loca"], 4 * 2, 0x7FFF); }},
        {"loca entries out of order", "C", [](Tables& t) { testfont::set16(t["loca"], 4 * 2, 1); }},
        {"loca shorter than numGlyphs + 1", "",
         [](Tables& t) { t["loca"].resize(t["loca"].size() - 2); }},
        {"no maxp", "C", [](Tables& t) { t.erase("maxp"); }},
        {"maxp not 32 bytes", "C", [](Tables& t) { t["maxp"].resize(6); }},
        {"numGlyphs 0", "", [](Tables& t) { testfont::set16(t["maxp"], 4, 0); }},
        {"glyph shorter than its header", "C",
         [](Tables& t) {
             // Glyph 3 keeps 4 bytes; the rest of glyf moves up.
             auto& loca = t["loca"];
             const std::uint16_t start = testfont::get16(loca, 3 * 2);
             // In two-byte units, all but the first two: a glyph of 78 bytes has 39 units and
             // loses 37, which leaves 4 bytes, less than the 10-byte glyph header.
             const std::uint16_t cut =
                 static_cast<std::uint16_t>(testfont::get16(loca, 4 * 2) - start - 2);
             // The later entries move back by the same amount, so the other glyphs still find
             // their data and glyph 3 is the one that is damaged.
             for (std::size_t i = 4; i <= 10; ++i) {
                 testfont::set16(loca, i * 2,
                                 static_cast<std::uint16_t>(testfont::get16(loca, i * 2) - cut));
             }
             auto& glyf = t["glyf"];
             glyf.erase(glyf.begin() + (start + 2) * 2, glyf.begin() + (start + 2 + cut) * 2);
         }},
        {"composite record past its glyph", "E",
         [](Tables& t) {
             // The last component of glyph 5 claims a two-by-two matrix it does not have.
             const std::size_t g5 = testfont::get16(t["loca"], 5 * 2) * 2u;
             // Skips the 10-byte glyph header and the first component record, which is 10 bytes
             // long here.
             const std::size_t second = g5 + 10 + 10;
             testfont::set16(t["glyf"], second, 0x0083);
         }},
        {"composite refers to itself", "E",
         [](Tables& t) {
             const std::size_t g5 = testfont::get16(t["loca"], 5 * 2) * 2u;
             // The glyph index follows the two-byte flags at the start of a component record,
             // hence the + 2.
             testfont::set16(t["glyf"], g5 + 10 + 2, 5);
         }},
        {"composites refer to each other", "F",
         [](Tables& t) {
             // 6 -> 5 -> (1, 6)
             const std::size_t g5 = testfont::get16(t["loca"], 5 * 2) * 2u;
             // Changes the second component from glyph 2 to glyph 6. The loop then closes over two
             // glyphs, which a check for direct self-reference would miss.
             testfont::set16(t["glyf"], g5 + 10 + 10 + 2, 6);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tables tables = testfont::build_tables(testfont::ten_glyph_font());
        c.damage(tables);
        const Bytes bytes = testfont::assemble_font(tables);
        auto font = parse_truetype(bytes);
        // The reader accepts each damaged font, so the failure expected below comes from writing
        // the subset.
        ASSERT_TRUE(font);
        Bytes out;
        EXPECT_FALSE(write_subset_font(*font, codes_of(c.text), out));
        EXPECT_TRUE(out.empty());
    }
}

// Glyphs whose loca ranges overlap would let a subset copy the same bytes again and again; a
// subset never grows past the source's glyf.
TEST(SubsetFont, OverlappingGlyphsCannotInflateTheSubset) {
    FontDesc desc = testfont::ten_glyph_font();
    desc.longLoca = true;
    auto tables = testfont::build_tables(desc);
    // Glyphs 1, 3, 5 and 7 each claim the whole glyf table (2, 4 and 6 run backwards).
    const std::uint32_t end = static_cast<std::uint32_t>(tables["glyf"].size());
    for (std::size_t entry = 1; entry <= 8; ++entry) {
        // Odd entries become 0 and even ones the end of glyf. Glyph 1 runs from entry 1 to entry 2
        // and so covers the whole table, while glyph 2 runs from the end back to 0.
        testfont::set32(tables["loca"], entry * 4, entry % 2 ? 0 : end);
    }
    auto bytes = testfont::assemble_font(tables);
    auto font = parse_truetype(bytes);
    ASSERT_TRUE(font);
    Bytes out;
    // One copy of the whole glyf is as large as the source's and still passes; the four copies for
    // "ACEG" would be four times that.
    EXPECT_TRUE(write_subset_font(*font, codes_of("A"), out));
    EXPECT_FALSE(write_subset_font(*font, codes_of("ACEG"), out));
}

TEST(SubsetFont, ComponentsBeyondNumGlyphsAndDeepNesting) {
    // A component naming a glyph past numGlyphs names nothing to keep.
    auto tables = testfont::build_tables(testfont::ten_glyph_font());
    const std::size_t g5 = testfont::get16(tables["loca"], 5 * 2) * 2u;
    // Redirects the first component of glyph 5, which was glyph 1. The second component still
    // keeps glyph 2, so one bad index does not end the search.
    testfont::set16(tables["glyf"], g5 + 10 + 2, 4000);
    Bytes bytes = testfont::assemble_font(tables);
    EXPECT_EQ(kept_glyphs(bytes, "E"), (std::vector<std::uint16_t>{0, 2, 5}));

    // A chain of composites, each holding the next, deeper than the limit.
    FontDesc desc;
    desc.longLoca = true;
    const int chain = printconv::MAX_COMPONENT_DEPTH + 3;
    desc.glyphs.push_back(testfont::simple_glyph({{0, 0, 100, 100}}));
    // Glyphs 1 to chain - 1 each hold the next one, and the simple glyph added after the loop ends
    // the chain at index chain.
    for (int g = 1; g < chain; ++g) {
        desc.glyphs.push_back(
            testfont::composite_glyph({{static_cast<std::uint16_t>(g + 1)}}, {0, 0, 100, 100}));
    }
    desc.glyphs.push_back(testfont::simple_glyph({{0, 0, 100, 100}}));
    desc.hmetrics = {{500, 0}};
    testfont::CmapDesc cmap;
    // 'a' enters at glyph 1 and has MAX_COMPONENT_DEPTH + 2 links to follow, past the limit. 'b'
    // enters the same chain 20 links before its end and must succeed, which shows that depth
    // counts from the glyph asked for.
    cmap.map = {{'a', 1}, {'b', static_cast<std::uint16_t>(chain - 20)}};
    desc.cmaps = {cmap};
    bytes = testfont::build_font(desc);
    auto font = parse_truetype(bytes);
    ASSERT_TRUE(font);
    Bytes out;
    EXPECT_FALSE(write_subset_font(*font, codes_of("a"), out));
    EXPECT_TRUE(write_subset_font(*font, codes_of("b"), out));
}

// Random damage anywhere in the file: whatever the reader accepts, the metrics and the subset
// must cope with, and a subset that succeeds must be a font the reader accepts again.
TEST(SubsetFont, SurvivesRandomDamage) {
    FontDesc desc = testfont::ten_glyph_font();
    desc.optional = {{"OS/2", 86}, {"name", 0}, {"post", 0}, {"cvt ", 0}, {"fpgm", 0}, {"prep", 0}};
    const Bytes source = testfont::build_font(desc);
    // The fixed seed makes the rounds repeatable, so a round number in a failure message is enough
    // to get the same bytes again. Remainders are used because the standard distributions may give
    // different values in different libraries.
    std::mt19937 random(20240917);
    const auto codes = codes_of(" ABCDEFGHIJ");
    int parsed = 0, subset = 0;
    for (int round = 0; round < 4000; ++round) {
        Bytes bytes = source;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < changes; ++k) {
            const std::size_t at = random() % bytes.size();
            // About a third of the changes write 0xFF, which turns lengths, offsets and counts
            // into large or negative values more often than random bytes would.
            bytes[at] = static_cast<std::uint8_t>(random() % 3 == 0 ? 0xFF : random());
        }
        // About one round in eight also cuts the file short, possibly to nothing.
        if (random() % 8 == 0) bytes.resize(random() % bytes.size());
        auto font = parse_truetype(bytes);
        // Being rejected by the reader is a valid outcome; the later steps need a parsed font.
        if (!font) continue;
        ++parsed;
        printconv::CodeToUnicode unicode;
        for (std::size_t c = 0; c < unicode.size(); ++c)
            unicode[c] = static_cast<std::uint16_t>(c);
        const auto metrics = printconv::compute_font_slot_metrics(*font, unicode, 2, true, true);
        EXPECT_EQ(metrics.firstChar, 32);
        Bytes out;
        if (write_subset_font(*font, codes, out)) {
            ++subset;
            ASSERT_TRUE(parse_truetype(out)) << "round " << round;
        }
    }
    // Without these lower bounds the test would also pass if nearly every damaged font were
    // rejected and the code after the parser hardly ran.
    EXPECT_GT(parsed, 100);
    EXPECT_GT(subset, 100);
}

}  // namespace
