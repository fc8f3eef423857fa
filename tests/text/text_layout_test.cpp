// The placement arithmetic: TJ adjustments, escaping, the text box and the text matrix.

#include "printconv/pagexlate/text_layout.h"

#include <gtest/gtest.h>

#include <array>

#include "text_record_builder.h"

namespace {

using printconv::build_tj_array;
using printconv::SlotWidths;
using text_test::TextBuilder;

std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct TjCase {
    const char* name;
    std::string characters;
    std::vector<std::int16_t> advances;
    float size;
    std::string body;
    bool used;
    long start;
};

class TjArrayTest : public ::testing::Test {
  protected:
    TjArrayTest() {
        widths.fill(500);
        widths['W'] = 600;
        bearings.fill({0, 500, 0});
        bearings['W'] = {100, 400, 100};
        bearings['i'] = {-50, 500, 50};  // an italic overhang to the left
    }
    std::array<int, 256> widths{};
    std::array<pdfwriter::SideBearing, 256> bearings{};
};

TEST_F(TjArrayTest, WorkedCases) {
    const TjCase cases[] = {
        // Size 50: one pixel is 20 thousandths. Both glyphs 2 pixels narrower than their cells
        // (d = 40): each glyph stays at its cell's origin, so the start does not move and the
        // room of the first cell comes before the second glyph.
        {"two wider cells", "ab", {27, 27}, 50.0f, "(a) -40 (b)", true, 0},
        // Advances equal to the widths: nothing to adjust, so plain Tj.
        {"natural advances", "abc", {25, 25, 25}, 50.0f, "(abc)", false, 0},
        // Size 120 (threshold 8), each cell 8 thousandths wider: adjustments of one pixel or less
        // collect until they pass it.
        {"small adjustments carried", "abcd", {61, 61, 61, 61}, 120.0f, "(ab) -16 (cd)", true, 0},
        // A glyph 1 pixel too wide at size 100 (d = -100 for W with bearings 100 / 100): the
        // shortfall is taken half from each bearing.
        {"shortfall from the bearings", "WW", {50, 50}, 100.0f, "(W) 100 (W)", true, -50},
        // A word gap carried by the last letter's cell stays after that letter.
        {"word gap after the last letter", "ab c", {25, 40, 25, 25}, 50.0f, "(ab) -300 ( c)", true,
         0},
        // A glyph a pixel wider than its cell whose ink reaches left of its origin stays where
        // its cell begins: the bearing is no room to take from.
        {"overhang stays in place", "ii", {24, 24}, 50.0f, "(ii)", false, 0},
        {"escaping", "a(b)\t\\", {25, 25, 25, 25, 25, 25}, 50.0f, "(a\\(b\\)    \\\\)", false, 0},
        // The longest body: every character escaped or widened, an adjustment before each.
        {"escaped and adjusted throughout",
         "\t(\t)",
         {500, 500, 500, 500},
         50.0f,
         "(    ) -9500 (\\() -9500 (    ) -9500 (\\))",
         true,
         0},
    };
    for (const TjCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextBuilder text(c.characters, "Arial", 60, 10);
        text.advances(c.advances);
        const auto array = build_tj_array(bytes(c.characters), text.record(), c.size,
                                          SlotWidths{widths.data(), bearings.data()}, 1.0f);
        EXPECT_EQ(array.body, c.body);
        EXPECT_EQ(array.used, c.used);
        EXPECT_EQ(array.startAdjustment, c.start);
    }
}

TEST_F(TjArrayTest, ScaledTextWritesAdjustmentsThatTheTextMatrixScalesBack) {
    // Size 100, widths 500, advances 80 pixels (800 thousandths). At scale s a glyph takes
    // 500 s; the rest of its cell, a page distance, comes before the next glyph and is written
    // divided by s because TJ moves by s too.
    struct Case {
        float scale;
        const char* body;
        long start;
    };
    const Case cases[] = {
        {1.0f, "(a) -300 (b)", 0},
        // 500 x 1.15 comes out at 574: room 226 on the page, written as 226 / 1.15.
        {1.15f, "(a) -197 (b)", 0},
        {0.8f, "(a) -500 (b)", 0},  // room 400, written as 400 / 0.8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        TextBuilder text("ab", "Arial", 60, 10);
        text.advances({80, 80});
        const auto array = build_tj_array(bytes("ab"), text.record(), 100.0f,
                                          SlotWidths{widths.data(), nullptr}, c.scale);
        EXPECT_EQ(array.body, c.body);
        EXPECT_EQ(array.startAdjustment, c.start);
    }
}

TEST_F(TjArrayTest, WithoutBearingsAShortfallMovesTheNextGlyph) {
    TextBuilder text("WW", "Arial", 60, 10);
    text.advances({50, 50});
    const auto array = build_tj_array(bytes("WW"), text.record(), 100.0f,
                                      SlotWidths{widths.data(), nullptr}, 1.0f);
    EXPECT_EQ(array.body, "(W) 100 (W)");
    EXPECT_EQ(array.startAdjustment, 0);
}

TEST_F(TjArrayTest, HorizontalScaleNarrowsTheNaturalWidths) {
    // At half width a glyph of 500 needs 250: a cell of 500 leaves 250 after the glyph; the
    // text matrix halves what TJ moves, so 250 is written as 500.
    TextBuilder text("ab", "Arial", 60, 10);
    text.advances({50, 50});
    const auto array = build_tj_array(bytes("ab"), text.record(), 100.0f,
                                      SlotWidths{widths.data(), bearings.data()}, 0.5f);
    EXPECT_EQ(array.startAdjustment, 0);
    EXPECT_EQ(array.body, "(a) -500 (b)");
}

TEST_F(TjArrayTest, SizeBelowOnePixelPlacesNothing) {
    TextBuilder text("ab", "Arial", 60, 10);
    text.advances({1, 1});
    const auto array = build_tj_array(bytes("ab"), text.record(), 0.5f,
                                      SlotWidths{widths.data(), bearings.data()}, 1.0f);
    EXPECT_FALSE(array.used);
    EXPECT_EQ(array.startAdjustment, 0);
}

TEST(TextLayout, TextStopsAtTheFirstNul) {
    TextBuilder text(std::string("ab\0cd", 5), "Arial", 60, 10);
    EXPECT_EQ(printconv::drawn_characters(text.record()).size(), 2u);
}

TEST(TextLayout, MatrixTurnsAndShears) {
    TextBuilder text("x", "Arial", 100, 10);
    text.at(1000, 2000);
    text.record().ascent = 80;
    struct Case {
        int orientation;
        float hs;
        bool italic;
        float shift;
        printconv::TextMatrix m;
    };
    const Case cases[] = {
        {0, 1.0f, false, 0.0f, {1, 0, 0, -1, 1000, 2080}},
        {0, 1.0f, true, 2.0f, {1, 0, 0.25f, -1, 1002, 2080}},
        // A quarter turn: m11 = 0, m12 = -hs, m21 = -1, m22 = 0; the baseline is ascent to the
        // right of the cell's top.
        {900, 0.5f, false, 0.0f, {0, -0.5f, -1, 0, 1080, 2000}},
        {1800, 1.0f, false, 0.0f, {-1, 0, 0, 1, 1000, 1920}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        text.record().orientation = static_cast<std::int16_t>(c.orientation);
        const auto m = printconv::text_matrix(text.record(), printconv::rotation_of(c.orientation),
                                              c.hs, c.italic, c.shift);
        EXPECT_FLOAT_EQ(m.a, c.m.a);
        EXPECT_FLOAT_EQ(m.b, c.m.b);
        EXPECT_FLOAT_EQ(m.c, c.m.c);
        EXPECT_FLOAT_EQ(m.d, c.m.d);
        EXPECT_FLOAT_EQ(m.e, c.m.e);
        EXPECT_FLOAT_EQ(m.f, c.m.f);
    }
}

TEST(TextLayout, ExtentAndBoxCountExtrasAndTurnWithTheText) {
    TextBuilder text("a b", "Arial", 100, 10);
    text.at(100, 200).advances({40, 30, 40});
    text.record().charExtra = 2;
    text.record().breakExtra = 10;
    text.record().breakChar = ' ';
    const long extent = printconv::text_extent(bytes("a b"), text.record(), 90.0f, nullptr, 1.0f);
    EXPECT_EQ(extent, 40 + 30 + 40 + 3 * 2 + 10);
    const auto flat = printconv::text_box(text.record(), extent, printconv::rotation_of(0));
    EXPECT_EQ(flat, (printconv::spool::Rect{100, 200, 226, 300}));
    const auto up = printconv::text_box(text.record(), extent, printconv::rotation_of(900));
    EXPECT_EQ(up, (printconv::spool::Rect{100, 74, 200, 200}));

    // Without advances each character is as wide as its glyph at the size.
    TextBuilder plain("ab", "Arial", 100, 10);
    std::array<int, 256> widths{};
    widths['a'] = 556;
    widths['b'] = 500;
    EXPECT_EQ(printconv::text_extent(bytes("ab"), plain.record(), 90.0f, widths.data(), 1.0f),
              50 + 45);
}

TEST(TextLayout, InclusiveRectangles) {
    const printconv::spool::Rect clip{0, 0, 99, 99};
    EXPECT_TRUE(printconv::rect_overlaps(clip, {99, 99, 200, 200}));
    EXPECT_FALSE(printconv::rect_overlaps(clip, {100, 0, 200, 50}));
    EXPECT_TRUE(printconv::rect_contains(clip, {0, 0, 99, 99}));
    EXPECT_FALSE(printconv::rect_contains(clip, {0, 0, 100, 99}));
    // An empty clip (the intersection of disjoint rectangles) overlaps nothing.
    const auto empty = printconv::rect_intersection(clip, {200, 200, 300, 300});
    EXPECT_FALSE(printconv::rect_overlaps(empty, {0, 0, 1000, 1000}));
}

}  // namespace
