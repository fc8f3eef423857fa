/*
 * Checks the numbers computed for a font slot: widths, bearings, boxes, style values and the
 * choice to embed the font file. Most tests describe a small font, build its bytes, parse them and
 * compare the metrics with values worked out by hand. The byte buffer has to stay alive next to
 * the parsed font, which refers to its tables. The last test repeats the path on an installed font
 * and is skipped where that font is absent.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "font_checks.h"
#include "printconv/pagexlate/truetype/font_metrics.h"
#include "test_font_builder.h"

namespace {

using printconv::CodeToUnicode;
using printconv::compute_font_slot_metrics;
using testfont::Bytes;
using testfont::FontDesc;

// Each code converts to the character of the same number, so a test can index the results by
// character literal; single entries are then overwritten to test other conversions.
CodeToUnicode identity() {
    CodeToUnicode unicode;
    for (std::size_t code = 0; code < unicode.size(); ++code) {
        unicode[code] = static_cast<std::uint16_t>(code);
    }
    return unicode;
}

// unitsPerEm 2048 makes every value go through the truncating scale 1000 / 2048.
TEST(FontSlotMetrics, WidthsBearingsAndBoxInThousandthsOfTheEm) {
    FontDesc desc = testfont::ten_glyph_font();
    desc.unitsPerEm = 2048;
    const Bytes bytes = testfont::build_font(desc);
    auto font = printconv::parse_truetype(bytes);
    ASSERT_TRUE(font);
    const auto m = compute_font_slot_metrics(*font, identity(), 0, false, false);

    EXPECT_EQ(m.missingWidth, 244);  // 500 * 1000 / 2048 = 244.1
    EXPECT_EQ(m.widths['A'], 195);   // 400 -> 195.3
    EXPECT_EQ(m.widths['C'], 146);   // 300 -> 146.5
    EXPECT_EQ(m.widths['H'], 292);   // glyph 8 shares the last advance, 600 -> 292.9
    EXPECT_EQ(m.widths['Z'], 244);   // unmapped: glyph 0

    // 'C' is glyph 3: left bearing 10, box x 10..290: left 4, ink 141 - 4, right 146 - 137 - 4.
    EXPECT_EQ(m.sideBearings['C'].left, 4);
    // Both edges are scaled before they are subtracted: 10 -> 4 and 290 -> 141 give 137. Scaling
    // the difference of 280 units would give 136.
    EXPECT_EQ(m.sideBearings['C'].ink, 137);
    EXPECT_EQ(m.sideBearings['C'].right, 5);
    // The space (glyph 9) has no outline: its box is (0, 0, w, w).
    EXPECT_EQ(m.widths[' '], 292);
    EXPECT_EQ(m.sideBearings[' '].left, 0);
    EXPECT_EQ(m.sideBearings[' '].ink, 292);
    EXPECT_EQ(m.sideBearings[' '].right, 0);

    // Boxes: glyph 3's yMin -100 -> -48; glyph 6's xMax 1100 -> 537; the space's w = 292; the
    // maxima start at 0 and the minima at 1000.
    EXPECT_EQ(m.fontBBox[0], 0);  // glyph 4 and the space start at 0
    // Truncation goes toward zero, so -48.8 becomes -48 and not -49.
    EXPECT_EQ(m.fontBBox[1], -48);
    EXPECT_EQ(m.fontBBox[2], 537);
    EXPECT_EQ(m.fontBBox[3], 351);  // 720 -> 351.5 (glyph 7)
    EXPECT_EQ(m.firstChar, 32);
    EXPECT_EQ(m.lastChar, 255);
    EXPECT_EQ(m.capHeight, 0);
}

// Codes are handled in ascending order with the last converted character carried along. Code 0x81
// has no conversion and so repeats the 'G' of code 0x80, with its advance of 600 and left bearing
// of 20.
TEST(FontSlotMetrics, UnconvertibleCodeKeepsThePreviousCharacter) {
    const Bytes bytes = testfont::build_font(testfont::ten_glyph_font());
    auto font = printconv::parse_truetype(bytes);
    ASSERT_TRUE(font);
    CodeToUnicode unicode = identity();
    unicode[0x81] = std::nullopt;
    unicode[0x80] = static_cast<std::uint16_t>('G');  // glyph 7, advance 600
    unicode[0] = std::nullopt;                        // code 0 starts from character 0
    const auto m = compute_font_slot_metrics(*font, unicode, 0, false, false);
    EXPECT_EQ(m.widths[0x81], 600);
    EXPECT_EQ(m.sideBearings[0x81].left, 20);
    EXPECT_EQ(m.widths[0x82], 500);  // back to code 0x82, unmapped
    // No earlier code exists to carry over, so character 0 is looked up; it is unmapped and takes
    // the 500 of glyph 0.
    EXPECT_EQ(m.widths[0], 500);
}

TEST(FontSlotMetrics, SymbolicItalicStemAndEncoding) {
    struct Case {
        const char* name;
        std::size_t os2Length;  // 0: no OS/2 table
        std::uint16_t cmapEncoding;
        int charset;
        bool italic;
        bool bold;
        bool symbolic;
        float italicAngle;
        int stem;
    };
    // Each row sets the charset against the cmap encoding, so the result shows which one decided.
    // With the 86-byte OS/2 table the charset wins: charset 2 is symbolic although the cmap is
    // Unicode. With no table or one of 96 bytes the cmap encoding wins. The second row asks for
    // italic but is symbolic, and expects angle 0 instead of -13. The stem is 162 for bold and 72
    // otherwise.
    const Case cases[] = {
        {"no OS/2, unicode cmap", 0, 1, 2, true, false, false, -13.0f, 72},
        {"no OS/2, symbol cmap", 0, 0, 0, true, true, true, 0.0f, 162},
        {"OS/2 of 86 bytes, symbol charset", 86, 1, 2, false, false, true, 0.0f, 72},
        {"OS/2 of 86 bytes, ANSI charset, symbol cmap", 86, 0, 0, false, true, false, 0.0f, 162},
        {"OS/2 of 96 bytes, symbol charset, unicode cmap", 96, 1, 2, true, false, false, -13.0f,
         72},
        {"OS/2 of 96 bytes, symbol cmap", 96, 0, 0, false, false, true, 0.0f, 72},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FontDesc desc = testfont::ten_glyph_font();
        // Removed first, so that a length of 0 really leaves the font without the table, whatever
        // the description started with.
        desc.optional.erase("OS/2");
        if (c.os2Length) desc.optional["OS/2"] = c.os2Length;
        desc.cmaps[0].encoding = c.cmapEncoding;
        const Bytes bytes = testfont::build_font(desc);
        auto font = printconv::parse_truetype(bytes);
        ASSERT_TRUE(font);
        const auto m = compute_font_slot_metrics(*font, identity(), c.charset, c.italic, c.bold);
        EXPECT_EQ(m.symbolic, c.symbolic);
        EXPECT_EQ(m.italicAngle, c.italicAngle);
        EXPECT_EQ(m.stemV, c.stem);
        EXPECT_EQ(m.stemH, c.stem);
        EXPECT_EQ(m.encodingScheme, c.symbolic ? "FontSpecific" : "AdobeStandardEncoding");
    }
}

TEST(FontSlotMetrics, EmbeddingRule) {
    // standard, symbolic, TtfEmbeding -> embedded
    const std::tuple<bool, bool, std::uint32_t, bool> cases[] = {
        {true, true, 1, false}, {false, false, 0, false}, {false, false, 1, true},
        {false, true, 0, true}, {false, true, 2, true},   {false, false, 2, false},
    };
    for (auto [standard, symbolic, setting, embedded] : cases) {
        EXPECT_EQ(printconv::should_embed_font_file(standard, symbolic, setting), embedded)
            << standard << symbolic << setting;
    }
}

TEST(FontSlotMetrics, LiberationSans) {
    const std::string path = testfont::liberation_sans_path();
    if (path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    const Bytes bytes = testfont::read_file(path);
    auto font = printconv::parse_truetype(bytes);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->unitsPerEm, 2048);
    EXPECT_EQ(font->cmap.platform, 3);
    CodeToUnicode unicode = identity();
    unicode[0x80] = 0x20AC;  // the euro sign, as the Windows-1252 code page converts it
    const auto m = compute_font_slot_metrics(*font, unicode, 0, false, false);
    const std::pair<int, int> widths[] = {{' ', 277}, {'H', 722},  {'e', 556}, {'l', 222},
                                          {'o', 556}, {0xE9, 556}, {0x80, 556}};
    for (auto [code, width] : widths)
        EXPECT_EQ(m.widths[code], width) << code;
    EXPECT_EQ(m.missingWidth, 750);
    EXPECT_FALSE(m.symbolic);
    // 'H': left bearing 168 -> 82, so the ink starts where the bearing ends.
    EXPECT_EQ(m.sideBearings['H'].left, 82);
    // The right bearing is what remains of the width after the left bearing and the ink, so the
    // three add up to 722 exactly, with no loss from truncation.
    EXPECT_EQ(m.sideBearings['H'].left + m.sideBearings['H'].ink + m.sideBearings['H'].right, 722);
}

}  // namespace
