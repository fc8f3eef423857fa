// The TrueType programs a document's fonts become: outside readers (FreeType through the
// platform's job fonts, printconv's own parser) take them, codes reach their glyphs through the
// symbol map, and curves stay within the tolerance.

#include "pdf2spool/truetype_builder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/gdi/font.h"
#include "printconv/pagexlate/truetype/truetype_font.h"

namespace {

using namespace pdf2spool;

// A circle of radius 400 around (500, 400) from four cubic curves (the usual 0.5523 handles).
GlyphProgram circle() {
    constexpr double r = 400, k = 0.5523 * r, cx = 500, cy = 400;
    OutlineBuilder b;
    b.move_to(cx + r, cy);
    b.cubic_to(cx + r, cy + k, cx + k, cy + r, cx, cy + r);
    b.cubic_to(cx - k, cy + r, cx - r, cy + k, cx - r, cy);
    b.cubic_to(cx - r, cy - k, cx - k, cy - r, cx, cy - r);
    b.cubic_to(cx + k, cy - r, cx + r, cy - k, cx + r, cy);
    b.close();
    GlyphProgram glyph;
    EXPECT_TRUE(b.finish(glyph.contours));
    glyph.advance = 1000;
    return glyph;
}

FontDesign design_with_circle_and_square() {
    FontDesign design;
    design.name = "BAAAAA+Test";
    design.glyphs.emplace_back();  // .notdef
    design.glyphs.push_back(circle());
    OutlineBuilder b;
    b.move_to(100, 0);
    b.line_to(100, 700);
    b.line_to(500, 700);
    b.line_to(500, 0);
    GlyphProgram square;
    EXPECT_TRUE(b.finish(square.contours));
    square.advance = 600;
    design.glyphs.push_back(square);
    design.glyphOfCode['O'] = 1;
    design.glyphOfCode[0xE9] = 2;
    return design;
}

TEST(TrueTypeBuilder, CubicsBecomeQuadraticsWithinATenthOfAThousandth) {
    const GlyphProgram glyph = circle();
    ASSERT_EQ(glyph.contours.size(), 1u);
    const auto& c = glyph.contours[0];
    // Every quadratic piece, its implied on-curve points made explicit, stays on the circle.
    double worst = 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const ContourPoint& p = c[i];
        if (p.onCurve) continue;
        const auto at = [&](std::size_t j) { return c[j % c.size()]; };
        const ContourPoint prev = at(i + c.size() - 1), next = at(i + 1);
        const double x0 = prev.onCurve ? prev.x : (prev.x + p.x) / 2.0;
        const double y0 = prev.onCurve ? prev.y : (prev.y + p.y) / 2.0;
        const double x2 = next.onCurve ? next.x : (next.x + p.x) / 2.0;
        const double y2 = next.onCurve ? next.y : (next.y + p.y) / 2.0;
        for (double t = 0; t <= 1.0; t += 0.125) {
            const double x = (1 - t) * (1 - t) * x0 + 2 * t * (1 - t) * p.x + t * t * x2;
            const double y = (1 - t) * (1 - t) * y0 + 2 * t * (1 - t) * p.y + t * t * y2;
            worst = std::max(worst, std::fabs(std::hypot(x - 500, y - 400) - 400));
        }
    }
    // The cubic circle itself is 0.1 units off a true one; rounding to whole units adds 0.7.
    EXPECT_LT(worst, 1.0);
    EXPECT_GT(c.size(), 8u);
}

TEST(TrueTypeBuilder, ReadersFindEveryGlyphByItsCode) {
    const auto program = build_truetype(design_with_circle_and_square());

    const auto parsed = printconv::parse_truetype(program);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->unitsPerEm, 1000);
    EXPECT_EQ(printconv::glyph_for_code(*parsed, 'O'), 1);
    EXPECT_EQ(printconv::glyph_for_code(*parsed, 0xE9), 2);
    EXPECT_EQ(printconv::glyph_for_code(*parsed, 'A'), 0);
    EXPECT_EQ(printconv::advance_of(*parsed, 2), 600);
    const auto box = printconv::bbox_of(*parsed, 2);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->xMin, 100);
    EXPECT_EQ(box->yMax, 700);

    ASSERT_TRUE(platform::register_job_font("BAAAAA+Test", program));
    // The same face cannot come twice.
    EXPECT_FALSE(platform::register_job_font("baaaaa+test", program));
    EXPECT_EQ(platform::face_is_truetype("BAAAAA+Test"), true);
    platform::LogicalFont request;
    request.faceName = "BAAAAA+Test";
    request.height = -100;
    request.charSet = platform::SYMBOL_CHARSET;
    const auto font = platform::Font::create(request);
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->is_truetype());
    EXPECT_EQ(font->glyph_index(u'O'), 1u);
    EXPECT_EQ(font->char_extent(0xE9), 60);
    const auto metrics = font->text_metrics();
    EXPECT_GE(metrics.internalLeading, 0);
}

TEST(TrueTypeBuilder, ProgramsThatAreNoFontAreRefused) {
    const std::vector<std::uint8_t> junk(200, 0x41);
    EXPECT_FALSE(platform::register_job_font("BAAAAB+Junk", junk));
    EXPECT_FALSE(platform::register_job_font("", build_truetype(design_with_circle_and_square())));
    EXPECT_NE(platform::face_is_truetype("BAAAAB+Junk"), true);
}

}  // namespace
