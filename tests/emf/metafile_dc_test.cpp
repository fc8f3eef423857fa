// The recorder's bookkeeping: the handle table, saved states, the calls it refuses, and the
// measurer that stands in for fonts.

#include <gtest/gtest.h>

#include "tests/emf/emf_test_support.h"

namespace {

using namespace platform::emf;

TEST(MetafileDC, HandleTableGivesTheLowestFreeIndexAndCountsThePeak) {
    const auto metafile = emf_test::record([](MetafileDC& dc) {
        const GdiObject a = dc.create_pen({});
        const GdiObject b = dc.create_brush_indirect({});
        const GdiObject c = dc.create_pen({PS_DOT, {1, 0}, 0xFF});
        EXPECT_EQ(a.record_index(), 1u);
        EXPECT_EQ(b.record_index(), 2u);
        EXPECT_EQ(c.record_index(), 3u);
        // Freed in the order 2, 1, so a table that reused the longest-free index first would hand
        // out 2 next and fail below.
        EXPECT_TRUE(dc.delete_object(b));
        EXPECT_TRUE(dc.delete_object(a));
        // Index 1 is free again and comes first; then 2.
        EXPECT_EQ(dc.create_brush_indirect({}).record_index(), 1u);
        EXPECT_EQ(dc.create_brush_indirect({}).record_index(), 2u);
        // Index 3 still belongs to c, so with 1 and 2 taken again the table has to grow.
        EXPECT_EQ(dc.create_brush_indirect({}).record_index(), 4u);
    });
    // The peak is four live objects, indexes 1 to 4, plus entry 0, which belongs to the metafile
    // itself. Deletions do not lower the count.
    EXPECT_EQ(metafile.header().handles, 5);
}

TEST(MetafileDC, AStaleHandleIsRefusedEvenWhenItsIndexWasReused) {
    auto dc = MetafileDC::create_in_memory(emf_test::a4_setup());
    const GdiObject old = dc->create_pen({});
    ASSERT_TRUE(dc->delete_object(old));
    const GdiObject reused = dc->create_pen({PS_DASH, {2, 0}, 0xFF});
    // Makes sure the index really was reused; otherwise the refusals below would prove nothing
    // about telling two handles with the same index apart.
    ASSERT_EQ(reused.record_index(), old.record_index());
    EXPECT_FALSE(dc->delete_object(old));  // twice: must not reach the new pen
    EXPECT_FALSE(dc->select_object(old));
    EXPECT_TRUE(dc->select_object(reused));
}

TEST(MetafileDC, SelectReturnsThePreviousObjectOfTheSameKind) {
    auto dc = MetafileDC::create_in_memory(emf_test::a4_setup());
    const GdiObject pen = dc->create_pen({});
    const GdiObject brush = dc->create_brush_indirect({});
    // A new context starts with the stock objects selected, so the first selection of each kind
    // returns one of those.
    EXPECT_EQ(dc->select_object(pen), GdiObject::stock(StockObject::BLACK_PEN));
    EXPECT_EQ(dc->select_object(brush), GdiObject::stock(StockObject::WHITE_BRUSH));
    EXPECT_EQ(dc->select_object(GdiObject::stock(StockObject::ANSI_VAR_FONT)),
              GdiObject::stock(StockObject::SYSTEM_FONT));
    // Gives back the pen selected first, though a brush and a font were selected since: the kinds
    // are tracked apart.
    EXPECT_EQ(dc->select_object(GdiObject::stock(StockObject::NULL_PEN)), pen);
    EXPECT_EQ(dc->selected_brush(), brush);
    // A palette is not a pen, brush or font; nor is an empty handle or an unknown stock number.
    EXPECT_FALSE(dc->select_object(GdiObject::stock(StockObject::DEFAULT_PALETTE)));
    EXPECT_FALSE(dc->select_object(GdiObject{}));
    EXPECT_FALSE(dc->select_object(GdiObject::stock(static_cast<StockObject>(9))));
}

TEST(MetafileDC, RefusedCallsRecordNothing) {
    const auto metafile = emf_test::record([](MetafileDC& dc) {
        const GdiObject pen = dc.create_pen({});
        ASSERT_TRUE(dc.select_object(pen));
        EXPECT_FALSE(dc.delete_object(pen)) << "a selected object stays";
        // Reports success for a stock object but leaves no record, as the list at the end shows.
        EXPECT_TRUE(dc.delete_object(GdiObject::stock(StockObject::BLACK_PEN)));
        EXPECT_FALSE(dc.restore_dc(-1)) << "nothing saved";
        EXPECT_EQ(dc.save_dc(), 1);
        // One state is saved, so going back two levels is refused, and so is level 0. Neither uses
        // up the saved state.
        EXPECT_FALSE(dc.restore_dc(-2));
        EXPECT_FALSE(dc.restore_dc(0));
        const Point three[] = {{0, 0}, {1, 1}, {2, 2}};
        // A Bézier run takes a start point and three more for each curve, so 4, 7 or 10 points
        // would do, but not 3.
        EXPECT_FALSE(dc.poly_bezier(three));
        EXPECT_FALSE(dc.polyline(std::span(three, 1)));
        EXPECT_FALSE(dc.polygon({}));
        const std::int32_t oneAdvance[] = {5};
        // Two characters need two advances, and one is given.
        EXPECT_FALSE(dc.ext_text_out_w({0, 0}, 0, std::nullopt, u"ab", oneAdvance));
        std::vector<std::uint8_t> info(40, 0);
        info[0] = 40;
        info[4] = 4;
        info[8] = 4;
        info[12] = 1;
        info[14] = 24;  // rows of 12 bytes, 48 bytes in all
        const std::vector<std::uint8_t> shortBits(47);
        EXPECT_FALSE(dc.stretch_dibits({{0, 0}, {4, 4}, {0, 0}, {4, 4}, info, shortBits}));
        info[14] = 7;  // no such bit count
        // 64 bytes are more than four rows of 4 pixels would need at 7 bits, so a lack of data
        // cannot be what causes the refusal.
        const std::vector<std::uint8_t> bits(64);
        EXPECT_FALSE(dc.stretch_dibits({{0, 0}, {4, 4}, {0, 0}, {4, 4}, info, bits}));
        EXPECT_FALSE(
            dc.stretch_dibits({{0, 0}, {4, 4}, {0, 0}, {4, 4}, std::span(info).first(39), bits}));
    });
    // The calls that succeeded, in order. EMR_SAVEDC stays without a matching restore, and the
    // picture still parses.
    const std::vector<std::uint32_t> expected = {EMR_HEADER, EMR_CREATEPEN, EMR_SELECTOBJECT,
                                                 EMR_SAVEDC, EMR_EOF};
    EXPECT_EQ(emf_test::types_of(metafile), expected);
}

TEST(MetafileDC, RestoreBringsBackTheViewportOrigin) {
    auto dc = MetafileDC::create_in_memory(emf_test::a4_setup());
    dc->set_viewport_org({50, 60});
    EXPECT_EQ(dc->save_dc(), 1);
    dc->set_viewport_org({0, 0});
    EXPECT_EQ(dc->save_dc(), 2);
    dc->set_viewport_org({7, 7});
    // Goes back past the second state, with origin (0, 0), to the first, with (50, 60). Both are
    // dropped from the stack, which is why the last restore of this test finds nothing.
    EXPECT_TRUE(dc->restore_dc(-2));
    EXPECT_EQ(dc->viewport_org(), (Point{50, 60}));
    // The conversion adds the origin to each corner: 1 + 50 = 51 and 2 + 60 = 62.
    EXPECT_EQ(dc->lp_to_dp(Rect{1, 2, 3, 4}), (Rect{51, 62, 53, 64}));
    EXPECT_FALSE(dc->restore_dc());
}

TEST(MetafileDC, BoundsFollowTheViewportAndThePen) {
    const auto metafile = emf_test::record([](MetafileDC& dc) {
        dc.set_viewport_org({100, 200});
        dc.select_object(dc.create_pen({PS_SOLID, {10, 0}, 0}));
        dc.move_to({0, 0});
        dc.line_to({50, 20});
    });
    // In device units the line runs from (100, 200) to (150, 220). Half of the 10-wide pen, 5, is
    // added on each side, giving 95, 195, 155 and 225.
    EXPECT_EQ(metafile.header().bounds, (Rect{95, 195, 155, 225}));
}

TEST(MetafileDC, TheMeasurerSuppliesAdvancesForTheSelectedFont) {
    LogFont seen;
    const auto metafile = emf_test::record([&](MetafileDC& dc) {
        dc.set_text_measurer([&](const LogFont& font, std::u16string_view text) {
            seen = font;
            return std::vector<std::int32_t>(text.size(), 11);
        });
        LogFont font;
        font.height = -30;
        font.faceName = "Liberation Sans";
        dc.select_object(dc.create_font_indirect(font));
        // No advances are passed, so the recorder asks the measurer, which answers 11 for each
        // UTF-16 unit.
        dc.ext_text_out_w({0, 0}, 0, std::nullopt, u"xyz");
    });
    EXPECT_EQ(seen.faceName, "Liberation Sans");
    // Record 3 is the text, after the header, the font's creation and its selection.
    const auto& text = std::get<ExtTextOutRecord>(metafile.records()[3].view);
    EXPECT_EQ(text.dx, (std::vector<std::int32_t>{11, 11, 11}));
}

TEST(MetafileDC, AfterCloseEveryCallFails) {
    auto dc = MetafileDC::create_in_memory(emf_test::a4_setup());
    ASSERT_TRUE(dc->close());
    // Closing again is harmless and still reports success, unlike the drawing calls that follow.
    EXPECT_TRUE(dc->close());
    EXPECT_FALSE(dc->rectangle({0, 0, 1, 1}));
    EXPECT_FALSE(dc->create_pen({}));
    EXPECT_FALSE(dc->set_bk_mode(OPAQUE));
    // Saved levels count from 1, so 0 is free to signal failure.
    EXPECT_EQ(dc->save_dc(), 0);
    // The refused calls have not spoiled the recording: its bytes can still be taken and parsed.
    EXPECT_TRUE(EnhMetafile::parse(dc->take_bytes()));
}

TEST(MetafileDC, AFileThatCannotBeCreatedGivesNoContext) {
    // The folder does not exist, so the file cannot be opened, and the caller has to test the
    // result before using it.
    EXPECT_FALSE(MetafileDC::create("/nonexistent-folder/page.emf", emf_test::a4_setup()));
}

}  // namespace
