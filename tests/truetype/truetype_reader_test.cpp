/*
 * Builds fonts with testfont, passes the bytes to parse_truetype and checks the parsed fields and
 * the lookups for tables, glyph codes, metrics and boxes. Most tests start from ten_glyph_font and
 * change the description before encoding; the damage tests alter encoded tables or the finished
 * bytes instead. Expected numbers therefore come from that font's glyph and metric lists and must
 * change along with them. A parse result is asserted before it is dereferenced, so a failed parse
 * ends the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "printconv/pagexlate/truetype/truetype_font.h"
#include "printconv/pagexlate/truetype/windows_to_mac.h"
#include "test_font_builder.h"

namespace {

using printconv::parse_truetype;
using testfont::Bytes;
using testfont::CmapDesc;
using testfont::FontDesc;

TEST(TrueTypeReader, ParsesTheTablesItNeeds) {
    FontDesc desc = testfont::ten_glyph_font();
    // Differs from the builder's default of 1000, so the value checked below has to come from this
    // description.
    desc.unitsPerEm = 2048;
    const Bytes bytes = testfont::build_font(desc);
    auto font = parse_truetype(bytes);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->unitsPerEm, 2048);
    EXPECT_EQ(font->indexToLocFormat, 0);
    EXPECT_EQ(font->numberOfHMetrics, 8);
    EXPECT_EQ(font->cmap.platform, 3);
    EXPECT_EQ(font->cmap.encoding, 1);
    EXPECT_EQ(font->cmap.format, 4);

    // ten_glyph_font does not list this table, so the lookup must come back empty.
    auto cvt = printconv::find_table(*font, "cvt");
    EXPECT_FALSE(cvt);
    auto os2 = printconv::find_table(*font, "OS/2");
    ASSERT_TRUE(os2);
    EXPECT_EQ(os2->length, 96u);
    // Reading the file bytes at this position shows that a table's offset counts from the start of
    // the file.
    EXPECT_EQ(testfont::get16(bytes, os2->offset), 4);  // the version of a 96-byte table
}

TEST(TrueTypeReader, FindsTagsPaddedWithBlanks) {
    FontDesc desc = testfont::ten_glyph_font();
    // The zero is not the size: the builder writes four bytes for this tag, as the length check
    // below expects.
    desc.optional["cvt "] = 0;
    const Bytes bytes = testfont::build_font(desc);
    auto font = parse_truetype(bytes);
    ASSERT_TRUE(font);
    auto short_tag = printconv::find_table(*font, "cvt");
    auto full_tag = printconv::find_table(*font, "cvt ");
    ASSERT_TRUE(short_tag);
    ASSERT_TRUE(full_tag);
    EXPECT_EQ(short_tag->offset, full_tag->offset);
    EXPECT_EQ(short_tag->length, 4u);
    // The first four characters match a real tag, but a longer name must not be cut down to it.
    EXPECT_FALSE(printconv::find_table(*font, "cvt  x"));
}

// One font per cmap layout, each mapping the same codes; the lookups must agree.
TEST(TrueTypeReader, LooksUpCodesInEveryCmapFormat) {
    struct Case {
        const char* name;
        std::uint16_t format;
        bool glyphArray;
    };
    const Case cases[] = {{"format 4 by delta", 4, false},
                          {"format 4 by glyph array", 4, true},
                          {"format 0", 0, false},
                          {"format 6", 6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FontDesc desc = testfont::ten_glyph_font();
        // Only the layout changes. The codes all lie below 256, so that even format 0 can hold the
        // same map.
        desc.cmaps[0].format = c.format;
        desc.cmaps[0].glyphArray = c.glyphArray;
        const Bytes bytes = testfont::build_font(desc);
        auto font = parse_truetype(bytes);
        ASSERT_TRUE(font);
        EXPECT_EQ(font->cmap.format, c.format);
        EXPECT_EQ(printconv::glyph_for_code(*font, 'A'), 1);
        EXPECT_EQ(printconv::glyph_for_code(*font, 'C'), 3);
        EXPECT_EQ(printconv::glyph_for_code(*font, 'H'), 8);
        EXPECT_EQ(printconv::glyph_for_code(*font, ' '), 9);
        // '!' lies in the gap between the space and 'A'. Format 6 stores an explicit 0 there,
        // while format 4 has no segment for it.
        EXPECT_EQ(printconv::glyph_for_code(*font, '!'), 0);
        EXPECT_EQ(printconv::glyph_for_code(*font, 'I'), 0);
        // The low byte is 0x41, so a lookup that kept only eight bits would wrongly find 'A' and
        // return 1.
        EXPECT_EQ(printconv::glyph_for_code(*font, 0x0141), 0);
        // In format 4 this code hits the closing segment, whose delta of 1 wraps it to glyph 0.
        EXPECT_EQ(printconv::glyph_for_code(*font, 0xFFFF), 0);
    }
}

// A (3, 0) cmap keeps its codes in the 0xF000 range, and the lookup adds that base: 0x41 becomes
// 0xF041, glyph 3. Passing 0xF041 itself gives 0x1E041, cut to 0xE041, which is unmapped.
TEST(TrueTypeReader, SymbolCmapIsIndexedAtF000) {
    FontDesc desc = testfont::ten_glyph_font();
    CmapDesc symbol;
    symbol.encoding = 0;
    symbol.map = {{0xF041, 3}, {0xF020, 9}};
    desc.cmaps = {symbol};
    const Bytes bytes = testfont::build_font(desc);
    auto font = parse_truetype(bytes);
    ASSERT_TRUE(font);
    EXPECT_EQ(printconv::glyph_for_code(*font, 0x41), 3);
    EXPECT_EQ(printconv::glyph_for_code(*font, 0x20), 9);
    EXPECT_EQ(printconv::glyph_for_code(*font, 0x42), 0);
    // The offset is added to every code, in 16 bits.
    EXPECT_EQ(printconv::glyph_for_code(*font, 0xF041), 0);
}

TEST(TrueTypeReader, MacRomanCmapIsIndexedThroughTheWindowsToMacTable) {
    FontDesc desc = testfont::ten_glyph_font();
    CmapDesc mac;
    mac.platform = 1;
    mac.encoding = 0;
    mac.format = 0;
    // The keys are Mac codes, while the lookups below pass Windows codes. Each key has its own
    // glyph number, so a wrong translation shows up as a wrong glyph.
    mac.map = {{'A', 1}, {0x8E, 2}, {0x80, 3}, {0xDB, 4}, {0xCA, 5}};
    desc.cmaps = {mac};
    const Bytes bytes = testfont::build_font(desc);
    auto font = parse_truetype(bytes);
    ASSERT_TRUE(font);
    EXPECT_EQ(printconv::glyph_for_code(*font, 'A'), 1);
    EXPECT_EQ(printconv::glyph_for_code(*font, 0xE9), 2);  // e acute is Mac 0x8E
    EXPECT_EQ(printconv::glyph_for_code(*font, 0xC4), 3);  // A dieresis is Mac 0x80
    EXPECT_EQ(printconv::glyph_for_code(*font, 0xA4), 4);  // currency sign
    EXPECT_EQ(printconv::glyph_for_code(*font, 0xA0), 5);  // no-break space
    // 0x8E is also a key in the map above, so a lookup that skipped the translation would return 2
    // here.
    EXPECT_EQ(printconv::glyph_for_code(*font, 0x8E), 0);  // Windows 0x8E (Z caron) has no Mac code
}

TEST(TrueTypeReader, WindowsToMacTable) {
    const auto& table = printconv::WINDOWS_TO_MAC;
    for (int code = 0; code < 256; ++code) {
        // Printable ASCII maps to itself. The control codes, 127 and the whole range from 128 to
        // 159 have no Mac counterpart in this table and hold 0.
        if (code >= 32 && code <= 126) {
            EXPECT_EQ(table[code], code);
        } else if (code < 160) {
            EXPECT_EQ(table[code], 0) << code;
        }
    }
    const std::pair<int, int> latin1[] = {
        {0xA0, 0xCA}, {0xA4, 0xDB}, {0xA7, 0xA4}, {0xA9, 0xA9}, {0xB0, 0xA1}, {0xBF, 0xC0},
        {0xC4, 0x80}, {0xC9, 0x83}, {0xD6, 0x85}, {0xDC, 0x86}, {0xDF, 0xA7}, {0xE4, 0x8A},
        {0xE9, 0x8E}, {0xF6, 0x9A}, {0xF7, 0xD6}, {0xFC, 0x9F}, {0xFF, 0xD8}};
    for (auto [code, mac] : latin1)
        EXPECT_EQ(table[code], mac) << code;
    // These 16 characters have no Mac code. The count below relies on the list being complete: 96
    // codes from 160 up, less 16, leaves 80, so no other entry there may be 0.
    for (int code : {0xA6, 0xAD, 0xB2, 0xB3, 0xB7, 0xB9, 0xBC, 0xBD, 0xBE, 0xD0, 0xD7, 0xDD, 0xDE,
                     0xF0, 0xFD, 0xFE}) {
        EXPECT_EQ(table[code], 0) << code;
    }
    int mapped = 0;
    for (int code = 160; code < 256; ++code)
        mapped += table[code] != 0;
    EXPECT_EQ(mapped, 96 - 16);
}

TEST(TrueTypeReader, ChoosesTheLastUsableCmapRecord) {
    FontDesc desc = testfont::ten_glyph_font();
    CmapDesc mac;
    mac.platform = 1;
    mac.encoding = 0;
    mac.format = 0;
    mac.map = {{'A', 7}};
    // Copied before desc.cmaps is replaced, as it is the font's own (3, 1) cmap, which maps 'A' to
    // 1.
    CmapDesc unicode = desc.cmaps[0];
    CmapDesc other;  // (0, 3) comes first and is not usable
    other.platform = 0;
    other.encoding = 3;
    other.map = {{'A', 8}};
    // The three map 'A' to 8, 7 and 1 in this order, so the glyph returned tells which record was
    // chosen. The Mac one is usable too but is followed by a later usable record.
    desc.cmaps = {other, mac, unicode};
    const Bytes bytes = testfont::build_font(desc);
    auto font = parse_truetype(bytes);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->cmap.platform, 3);
    EXPECT_EQ(printconv::glyph_for_code(*font, 'A'), 1);
}

// The font has eight advance and bearing pairs followed by two lone bearings, so glyphs 8 and 9
// test the step from one array to the other.
TEST(TrueTypeReader, HorizontalMetricsAndBoxes) {
    const Bytes bytes = testfont::build_font(testfont::ten_glyph_font());
    auto font = parse_truetype(bytes);
    ASSERT_TRUE(font);
    EXPECT_EQ(printconv::advance_of(*font, 3), 300);
    EXPECT_EQ(printconv::left_bearing_of(*font, 3), 10);
    // Past numberOfHMetrics: the last advance, bearings from the array that follows.
    EXPECT_EQ(printconv::advance_of(*font, 8), 600);
    EXPECT_EQ(printconv::advance_of(*font, 9), 600);
    EXPECT_EQ(printconv::left_bearing_of(*font, 8), 0);
    EXPECT_EQ(printconv::left_bearing_of(*font, 500), 0);  // past hmtx altogether
    EXPECT_EQ(printconv::advance_of(*font, 500), 600);

    // Glyph 3 is made of three rectangles, and its box is their union. The negative yMin checks
    // that coordinates are read as signed.
    auto box = printconv::bbox_of(*font, 3);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->xMin, 10);
    EXPECT_EQ(box->yMin, -100);
    EXPECT_EQ(box->xMax, 290);
    EXPECT_EQ(box->yMax, 650);
    EXPECT_FALSE(printconv::bbox_of(*font, 9));   // empty glyph
    // The loca table does have an entry 10, but it only closes glyph 9; with no entry after it,
    // there is no glyph 10.
    EXPECT_FALSE(printconv::bbox_of(*font, 10));  // no such glyph
}

// Each case damages one thing the reader relies on; the font must come back "not parsed".
TEST(TrueTypeReader, RejectsDamagedFonts) {
    using Tables = std::map<std::string, Bytes>;
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*damage)(Tables&);
    };
    // Offsets count from the start of each table. In cmap the single record begins at 4, with its
    // encoding at 6 and its subtable offset at 8, and the subtable starts at 12. The hmtx case
    // leaves 31 bytes, one short of the eight pairs that hhea announces.
    const Case cases[] = {
        {"head too long", [](Tables& t) { t["head"].push_back(0); }},
        {"head magic", [](Tables& t) { testfont::set32(t["head"], 12, 0x5F0F3CF4); }},
        {"unitsPerEm 0", [](Tables& t) { testfont::set16(t["head"], 18, 0); }},
        {"loca format 2", [](Tables& t) { testfont::set16(t["head"], 50, 2); }},
        {"no hhea", [](Tables& t) { t.erase("hhea"); }},
        {"hhea short", [](Tables& t) { t["hhea"].pop_back(); }},
        {"numberOfHMetrics 0", [](Tables& t) { testfont::set16(t["hhea"], 34, 0); }},
        {"hmtx too short", [](Tables& t) { t["hmtx"].resize(8 * 4 - 1); }},
        {"no hmtx", [](Tables& t) { t.erase("hmtx"); }},
        {"no cmap", [](Tables& t) { t.erase("cmap"); }},
        {"cmap records past the end", [](Tables& t) { testfont::set16(t["cmap"], 2, 400); }},
        {"cmap subtable past the end", [](Tables& t) { testfont::set32(t["cmap"], 8, 60000); }},
        {"cmap (3, 10) only", [](Tables& t) { testfont::set16(t["cmap"], 6, 10); }},
        {"cmap format 12", [](Tables& t) { testfont::set16(t["cmap"], 12, 12); }},
        {"format 4 segments past the end",
         [](Tables& t) { testfont::set16(t["cmap"], 12 + 6, 0xFFFE); }},
        {"no glyf", [](Tables& t) { t.erase("glyf"); }},
        {"no loca", [](Tables& t) { t.erase("loca"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built afresh for each case so that damage does not add up. It is applied before
        // assembly, so the directory lengths and checksums agree with the damaged table and a
        // refusal can't come from a stale entry.
        Tables tables = testfont::build_tables(testfont::ten_glyph_font());
        c.damage(tables);
        const Bytes bytes = testfont::assemble_font(tables);
        EXPECT_FALSE(parse_truetype(bytes));
    }
}

TEST(TrueTypeReader, RejectsCollectionsAndTruncatedFiles) {
    const Bytes bytes = testfont::build_font(testfont::ten_glyph_font());
    // Shows that the unchanged bytes parse, so the refusal below is due to the new tag alone.
    ASSERT_TRUE(parse_truetype(bytes));
    Bytes collection = bytes;
    // Puts the collection tag "ttcf" where the version 0x00010000 stood.
    testfont::set32(collection, 0, 0x74746366);
    EXPECT_FALSE(parse_truetype(collection));

    // Every prefix that cuts the directory or a table the reader needs is refused; from the end
    // of the last such table on, the rest of the file is optional.
    auto full = parse_truetype(bytes);
    std::size_t requiredEnd = 0;
    for (const char* tag : {"head", "hhea", "hmtx", "cmap", "glyf", "loca"}) {
        auto table = printconv::find_table(*full, tag);
        ASSERT_TRUE(table);
        // Uses the unpadded length, so a file cut inside the padding after the last needed table
        // still counts as complete. Tables lie in tag order, which makes that table loca, with
        // maxp, name and post behind it.
        requiredEnd = std::max<std::size_t>(requiredEnd, table->offset + table->length);
    }
    // Without optional data at the end, the loop would have no shortened file that must still
    // parse.
    ASSERT_LT(requiredEnd, bytes.size());
    // Covers the empty file and the full one, and checks both outcomes: refused below requiredEnd,
    // accepted from there on.
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        const std::vector<std::uint8_t> prefix(bytes.begin(),
                                               bytes.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(parse_truetype(prefix).has_value(), length >= requiredEnd) << "length " << length;
    }
}

// A table directory entry whose table reaches past the file is treated as absent.
TEST(TrueTypeReader, TableOutsideTheFileIsNotFound) {
    Bytes bytes = testfont::build_font(testfont::ten_glyph_font());
    auto font = parse_truetype(bytes);
    ASSERT_TRUE(font);
    auto name = printconv::find_table(*font, "name");
    ASSERT_TRUE(name);
    // Directory entries start after the 12-byte header and take 16 bytes each: tag, checksum,
    // offset, length.
    for (std::size_t entry = 12; entry < 12 + 16u * font->numTables; entry += 16) {
        // Compares the four tag bytes as one 32-bit number.
        if (testfont::get32(bytes, entry) == testfont::get32(Bytes{'n', 'a', 'm', 'e'}, 0)) {
            // A length equal to the whole file, counted from an offset above zero, must end past
            // the last byte.
            testfont::set32(bytes, entry + 12, static_cast<std::uint32_t>(bytes.size()));
        }
    }
    // The font still has to parse, because name is not among the tables the reader requires.
    font = parse_truetype(bytes);
    ASSERT_TRUE(font);
    EXPECT_FALSE(printconv::find_table(*font, "name"));
}

}  // namespace
