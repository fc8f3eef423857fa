// Graphics records into a PDF page of the real writer: the prologue, the state caches, the
// shapes' paths and the mask group replay, as content-stream text.

#include <gtest/gtest.h>

#include "printconv/spool/spool_format.h"
#include "vector_support.h"

namespace vector_test {
namespace {

using printconv::TARGET_PDF;

// Draws records through the page translation into a real PDF page and compares the operators that
// come out. TestPage takes one shape at a time and finishing the page returns its content, either
// whole or without the prologue. Because colours, widths and dash patterns are cached, an expected
// text depends on what the same page drew before, and most cases therefore start a new page. The
// mask group tests cover records that are held back until it is clear whether an XOR, mask, XOR
// sequence is complete. The helpers build shapes with small differences in flags, pen, brush or
// raster operation.
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Has a pen but no brush, so the path is stroked with S and nothing is filled.
Shape polyline(std::vector<spool::Point> points) {
    Shape shape;
    shape.style = spool::STYLE_POLYLINE;
    shape.flags = spool::OUT_HAS_PEN;
    shape.points = std::move(points);
    return shape;
}

TEST(PdfPage, PrologueInItsOrder) {
    TestPage page(a4_600dpi(), TARGET_PDF);
    const std::string content = page.finish_pdf();
    // Takes everything up to the end of the scaling line. The scale is 72 / 600 = 0.12 points per
    // pixel, negative in y so that device coordinates run downwards. The clip is written before it
    // and is thus still in points: 4760 × 0.12 = 571.2, cut to 571, with a negative height because
    // y still points up there.
    EXPECT_EQ(content.substr(0, content.find("\n", content.find(" 0 0 cm\n")) + 1),
              "/F0 8 Tf\n"
              "1 0 0 1 12 829.9 cm\n"
              "0 0 571 -817 re W n\n"
              "0.12 0 0 -0.12 0 0 cm\n")
        << content;
}

TEST(PdfPage, SimplifiedPolylineAndFivePointRectangle) {
    TestPage page(a4_600dpi(), TARGET_PDF);
    // (10, 0) lies on the way to (20, 0) and is dropped.
    page.draw(polyline({{0, 0}, {10, 0}, {20, 0}, {20, 10}}));
    // Five points that return to the start along the axes become one re operator: 110 - 10 = 100
    // wide, 60 - 10 = 50 high.
    page.draw(polyline({{10, 10}, {110, 10}, {110, 60}, {10, 60}, {10, 10}}));
    // Repeated points, and a line that turns back on itself, keep only what changes direction.
    page.draw(polyline({{0, 0}, {0, 0}, {5, 5}, {5, 5}, {2, 2}, {2, 9}}));
    // In the third line (5, 5) disappears: going there and back to (2, 2) stays on one straight
    // line, so the path runs from (0, 0) to (2, 2) and then to (2, 9).
    EXPECT_EQ(page.finish_pdf_drawing(),
              "0 0 m\n20 0 l\n20 10 l\nS\n"
              "10 10 100 50 re S\n"
              "0 0 m\n2 2 l\n2 9 l\nS\n");
}

TEST(PdfPage, SecondPolylineWithTheSamePenWritesNoState) {
    TestPage page(a4_600dpi(), TARGET_PDF);
    Shape red = polyline({{0, 0}, {50, 50}});
    // Colours keep red in the lowest byte, so 0x0000FF is red.
    red.pen = {0x0000FF, spool::PS_DASH, 3, 0};
    page.draw(red);
    red.points = {{10, 0}, {60, 50}};
    page.draw(red);
    const std::string drawing = page.finish_pdf_drawing();
    EXPECT_EQ(count_of(drawing, " RG\n"), 1u) << drawing;
    EXPECT_EQ(count_of(drawing, " w\n"), 1u) << drawing;
    EXPECT_EQ(count_of(drawing, "1 J\n1 j\n"), 1u) << drawing;
    // A pen wider than a pixel draws its dashes solid: the page's solid pattern stays.
    EXPECT_EQ(count_of(drawing, " d\n"), 0u) << drawing;
    // Both lines are stroked even though the second writes no colour, width or line ends.
    EXPECT_EQ(count_of(drawing, "S\n"), 2u) << drawing;
}

// Wide pens draw as the page images draw them: round ends and corners (no miter spikes on a
// zigzag), dashed styles solid; an inside-frame pen draws solid after a dashed one; a page of
// thin pens keeps the default ends.
TEST(PdfPage, WidePensDrawRoundAndSolid) {
    TestPage wide({2480, 3508, {0, 0, 2480, 3508}, 300}, TARGET_PDF);
    Shape zigzag = polyline({{0, 0}, {100, 10}, {0, 20}, {100, 30}});
    zigzag.pen = {0, spool::PS_DASHDOT, 30, 0};
    wide.draw(zigzag);
    const std::string wideDrawing = wide.finish_pdf_drawing();
    EXPECT_NE(wideDrawing.find("1 J\n1 j\n"), std::string::npos) << wideDrawing;
    EXPECT_EQ(count_of(wideDrawing, " d\n"), 0u) << wideDrawing;

    TestPage thin({2480, 3508, {0, 0, 2480, 3508}, 300}, TARGET_PDF);
    Shape line = polyline({{0, 0}, {100, 0}});
    line.pen.style = spool::PS_DASH;
    thin.draw(line);
    // Follows a dashed line on the same page, so the dash pattern must be reset explicitly or this
    // line would inherit it.
    line.pen.style = spool::PS_INSIDEFRAME;
    thin.draw(line);
    const std::string thinDrawing = thin.finish_pdf_drawing();
    EXPECT_EQ(thinDrawing.find(" J\n"), std::string::npos) << thinDrawing;
    const std::size_t dashed = thinDrawing.find("[67.32 22.44] 0 d\n");
    ASSERT_NE(dashed, std::string::npos) << thinDrawing;
    // The search starts at the dash pattern, so the reset has to come after it.
    EXPECT_NE(thinDrawing.find("[] 0 d\n", dashed), std::string::npos) << thinDrawing;
}

// In units of u the patterns are 6 2 for dash, 1 1 for dot, 3 2 1 2 for dash-dot and 3 1 1 1 1 1
// for dash-dot-dot; 6 × 11.22 = 67.32. The blank before the closing bracket in the longer ones is
// part of the compared text.
TEST(PdfPage, DashPatternsInDeviceUnits) {
    struct Case {
        std::int16_t style;
        const char* dash;
    };
    // u = 300 x 0.95 mm = 11.22 device pixels.
    const Case cases[] = {
        {spool::PS_DASH, "[67.32 22.44] 0 d\n"},
        {spool::PS_DOT, "[11.22 11.22] 0 d\n"},
        {spool::PS_DASHDOT, "[33.66 22.44 11.22 22.44 ] 0 d\n"},
        {spool::PS_DASHDOTDOT, "[33.66 11.22 11.22 11.22 11.22 11.22 ] 0 d\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        TestPage page({2480, 3508, {0, 0, 2480, 3508}, 300}, TARGET_PDF);
        Shape line = polyline({{0, 0}, {100, 0}});
        line.pen.style = c.style;
        page.draw(line);
        // Solid must be written out as an empty pattern, since the cached one is still the dash.
        line.pen.style = spool::PS_SOLID;  // back to solid
        page.draw(line);
        const std::string drawing = page.finish_pdf_drawing();
        EXPECT_NE(drawing.find(c.dash), std::string::npos) << drawing;
        EXPECT_NE(drawing.find("[] 0 d\n"), std::string::npos) << drawing;
    }
}

TEST(PdfPage, BrushStaysWhenARecordHasNone) {
    TestPage page(a4_600dpi(), TARGET_PDF);
    Shape box;
    box.style = spool::STYLE_RECTANGLE;
    // The right and bottom edges are exclusive, so this box is 9 by 9.
    box.points = {{0, 0}, {10, 10}};
    box.brush.colour = 0x0000FF;
    page.draw(box);
    box.flags = spool::OUT_HAS_PEN;  // no brush: still filled red
    page.draw(box);
    box.pen.widthX = 0;  // refused by the writer, the width 1 stays
    page.draw(box);
    // The colour appears once for three boxes: neither the missing brush nor the refused pen width
    // changes the cached state.
    EXPECT_EQ(page.finish_pdf_drawing(), "1 0 0 rg\n0 0 9 9 re B\n0 0 9 9 re B\n0 0 9 9 re B\n");
}

TEST(PdfPage, PaintOperatorByPenAndBrush) {
    struct Case {
        std::uint16_t flags;
        std::int16_t brushStyle;
        const char* paint;
    };
    // The star operators fill by the even-odd rule, which belongs to the alternate polygon. With
    // neither a pen nor a visible brush, n ends the path without painting; leaving it out would
    // let the path run into the next shape.
    const Case cases[] = {
        {spool::OUT_HAS_PEN | spool::OUT_HAS_BRUSH, spool::BS_SOLID, "B*\n"},
        {spool::OUT_HAS_PEN | spool::OUT_HAS_BRUSH, spool::BS_HOLLOW, "S\n"},
        {spool::OUT_HAS_BRUSH, spool::BS_SOLID, "f*\n"},
        {spool::OUT_HAS_BRUSH, spool::BS_HOLLOW, "n\n"},
    };
    for (const auto& c : cases) {
        // A new page per case keeps cached state out of the comparison. The default brush adds no
        // colour line because the page already starts black.
        TestPage page(a4_600dpi(), TARGET_PDF);
        Shape polygon;
        polygon.style = spool::STYLE_ALTPOLYGON;
        polygon.flags = c.flags;
        polygon.brush.style = c.brushStyle;
        polygon.points = {{0, 0}, {100, 0}, {50, 80}};
        page.draw(polygon);
        // Closed whether or not the last point repeats the first, as the page metafile draws it.
        EXPECT_EQ(page.finish_pdf_drawing(), std::string("0 0 m\n100 0 l\n50 80 l\nh\n") + c.paint);
    }
}

TEST(PdfPage, ClipRectangleOnlyWhenNarrowerThanThePrintableArea) {
    TestPage page(a4_600dpi(), TARGET_PDF);
    Shape line = polyline({{0, 0}, {100, 100}});
    line.flags |= spool::OUT_HAS_CLIP;
    line.clip = {0, 0, 4760, 6816};  // the whole printable area
    page.draw(line);
    // Both clip edges are inclusive: 109 - 10 + 1 = 100 wide and 219 - 20 + 1 = 200 high. The clip
    // is enclosed in q and Q because a PDF clip can only be narrowed, so restoring is the way to
    // widen it again.
    line.clip = {10, 20, 109, 219};
    page.draw(line);
    EXPECT_EQ(page.finish_pdf_drawing(),
              "0 0 m\n100 100 l\nS\n"
              "q\n10 20 100 200 re W n\n0 0 m\n100 100 l\nS\nQ\n");
}

// Three points fit none of the box-based styles, and 99 is no known style. Polylines, polygons and
// curves could use three points, so they are tested with none.
TEST(PdfPage, CountsThatDoNotFitDrawNothing) {
    TestPage page(a4_600dpi(), TARGET_PDF);
    for (std::uint16_t style :
         {spool::STYLE_RECTANGLE, spool::STYLE_ELLIPSE, spool::STYLE_ARC, spool::STYLE_PIE,
          spool::STYLE_CHORD, spool::STYLE_POLYLINE, spool::STYLE_WINDPOLYGON,
          spool::STYLE_POLYBEZIER, std::uint16_t{99}}) {
        Shape shape;
        shape.style = style;
        shape.points = {{1, 1}, {2, 2}, {3, 3}};
        if (style == spool::STYLE_POLYLINE || style == spool::STYLE_WINDPOLYGON ||
            style == spool::STYLE_POLYBEZIER) {
            shape.points.clear();
        }
        page.draw(shape);
    }
    // Huge coordinates are numbers like any other.
    page.draw(polyline({{-2147483647 - 1, 0}, {2147483647, 2147483647}}));
    const std::string drawing = page.finish_pdf_drawing();
    EXPECT_EQ(drawing.find(" re "), std::string::npos) << drawing;
    EXPECT_EQ(drawing.find(" c\n"), std::string::npos) << drawing;
    // 2147483647 comes out as 2147483648, the nearest value a single-precision number can hold.
    EXPECT_NE(drawing.find("-2147483648 0 m\n2147483648 2147483648 l\nS\n"), std::string::npos)
        << drawing;
}

TEST(PdfPage, CircleArcPieAndChord) {
    TestPage page(a4_600dpi(), TARGET_PDF);
    Shape circle;
    circle.style = spool::STYLE_CIRCLE;
    circle.points = {{0, 0}, {100, 100}};
    page.draw(circle);
    Shape pie;
    pie.style = spool::STYLE_PIE;
    pie.points = {{0, 0}, {200, 200}, {200, 100}, {100, 0}, {0, 0}};
    page.draw(pie);
    const std::string drawing = page.finish_pdf_drawing();
    // The circle has centre (50, 50) and radius 50. It starts at its rightmost point and advances
    // 45 degrees per curve: 50 + 50 × 0.7071 = 85.36 in both directions.
    EXPECT_EQ(drawing.substr(0, drawing.find("\n", drawing.find(" c\n") + 1) + 1),
              "100 50 m\n100 63.26 94.73 75.98 85.36 85.36 c\n");
    // At 45 degrees a curve, the full circle takes eight and the quarter pie two.
    EXPECT_EQ(count_of(drawing, " c\n"), 8u + 2u) << drawing;
    // The pie starts at its centre (100, 100), goes to the first ray's end at (200, 100) and then
    // turns upwards on the page: 100 + 70.71 = 170.7 and 100 - 70.71 = 29.29.
    EXPECT_NE(drawing.find("100 100 m\n200 100 l\n200 73.48 189.5 48.04 170.7 29.29 c\n"),
              std::string::npos)
        << drawing;
    EXPECT_NE(drawing.find("h\nB\n"), std::string::npos) << drawing;
}

// ---- Mask groups ------------------------------------------------------------------------------

Shape xor_rectangle() {
    // Serves as both the first and the last record of a group, so the two are identical. The
    // exclusive corner (301, 201) makes it 200 by 100.
    Shape shape;
    shape.style = spool::STYLE_RECTANGLE;
    shape.points = {{100, 100}, {301, 201}};
    shape.brush.colour = 0x00FF00;
    shape.rop2 = spool::R2_XORPEN;
    return shape;
}

// In a complete group this shape becomes the clip path. Its colour splits into red 0x56, green
// 0x34 and blue 0x12; 86 / 255 = 0.3373 is the red part in the expected text.
Shape mask_polygon() {
    Shape shape;
    shape.style = spool::STYLE_WINDPOLYGON;
    shape.points = {{150, 100}, {250, 150}, {150, 200}};
    shape.rop2 = spool::R2_MASKPEN;
    shape.brush.colour = 0x123456;
    return shape;
}

// The first rectangle cannot be written when it arrives, because the mask that must enclose it
// comes later. Once the identical repeat completes the group, the mask is set as a clip and the
// rectangle is painted a single time within q and Q.
TEST(MaskGroup, XorMaskXorIsDrawnOnceInsideTheMask) {
    TestPage page(a4_600dpi(), TARGET_PDF);
    page.draw(xor_rectangle());
    page.draw(mask_polygon());
    page.draw(xor_rectangle());
    // After the restore the page is black again: the pattern's green must be written anew.
    Shape plain = xor_rectangle();
    plain.rop2 = spool::R2_COPYPEN;
    page.draw(plain);
    EXPECT_EQ(page.finish_pdf_drawing(),
              "q\n"
              "0.3373 0.2039 0.07059 rg\n"
              "150 100 m\n250 150 l\n150 200 l\nh\nW n\n"
              "0 1 0 rg\n100 100 200 100 re B\n"
              "Q\n"
              "0 1 0 rg\n100 100 200 100 re B\n");
}

TEST(MaskGroup, RepeatDifferingInOneByteIsDrawnAsItCame) {
    TestPage page(a4_600dpi(), TARGET_PDF);
    page.draw(xor_rectangle());
    page.draw(mask_polygon());
    Shape other = xor_rectangle();
    // Only the red byte differs, by 1, which is 1 / 255 = 0.003922. That is enough to break the
    // group, so the three records are painted one after another, the mask as an ordinary filled
    // polygon.
    other.brush.colour = 0x00FF01;
    page.draw(other);
    EXPECT_EQ(page.finish_pdf_drawing(),
              "0 1 0 rg\n100 100 200 100 re B\n"
              "0.3373 0.2039 0.07059 rg\n150 100 m\n250 150 l\n150 200 l\nh\nB\n"
              "0.003922 1 0 rg\n100 100 200 100 re B\n");
}

TEST(MaskGroup, XorRecordBeforeTextIsDrawnPlainly) {
    TestPage page(a4_600dpi(), TARGET_PDF);
    page.draw(xor_rectangle());
    // An interruption ends the wait for a mask, so the held rectangle must be written now to stay
    // beneath whatever follows.
    page.interrupt();
    EXPECT_EQ(page.finish_pdf_drawing(), "0 1 0 rg\n100 100 200 100 re B\n");
}

// The group has two patterns, a mask made of a scan run, and both patterns again in the same
// order. Each repeat is compared with the record at its own position.
TEST(MaskGroup, LongerGroupsMatchRecordByRecord) {
    TestPage page(a4_600dpi(), TARGET_PDF);
    Shape second = xor_rectangle();
    second.points = {{400, 400}, {451, 451}};
    Shape scanBegin;
    scanBegin.style = spool::STYLE_BEGINSCAN;
    scanBegin.flags = spool::OUT_HAS_BRUSH;  // the brush gives the run a black one-pixel pen
    Shape scan;
    scan.style = spool::STYLE_SCANLINES;
    scan.flags = 0;
    Shape scanEnd;
    scanEnd.style = spool::STYLE_ENDSCAN;
    scanEnd.flags = 0;

    page.draw(xor_rectangle());
    page.draw(second);
    page.draw(scanBegin);
    for (int row = 120; row <= 122; ++row) {
        // The first point carries the row in y, and the second is not a position but the left and
        // right ends of the span, here 130 to 170.
        scan.points = {{0, row}, {130, 170}};
        page.draw(scan);
    }
    page.draw(scanEnd);
    page.draw(xor_rectangle());
    page.draw(second);
    const std::string drawing = page.finish_pdf_drawing();
    // The three rows join into one outline, down the right side from 120 to 122 and back up the
    // left. Both rectangles share that clip and the one green setting, and the second is 451 - 400
    // - 1 = 50 on each side.
    EXPECT_EQ(drawing,
              "q\n170 120 m\n170 122 l\n130 122 l\n130 120 l\nh\nW n\n"
              "0 1 0 rg\n100 100 200 100 re B\n400 400 50 50 re B\nQ\n");
}

}  // namespace
}  // namespace vector_test
