// The metafile player, judged by pixel probes: each case records a small metafile with our
// recorder (100 × 100 device pixels on a 10 × 10 mm frame) and plays it into a white bitmap.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "../fixtures/bmp_builder.h"
#include "platform/bytes/bytes.h"
#include "platform/emf/emf_reader.h"
#include "platform/emf/metafile_dc.h"
#include "platform/gdi/dib_section.h"
#include "platform/gdi/font.h"
#include "platform/gdi/metafile_player.h"

namespace {

namespace emf = platform::emf;
using emf::MetafileDC;
using emf::Point;
using emf::Rect;
using emf::Size;

constexpr std::uint32_t WHITE = 0xFFFFFF;  // probes are 0xRRGGBB
constexpr std::uint32_t BLACK = 0x000000;
constexpr std::uint32_t RED = 0xFF0000;
constexpr std::uint32_t CYAN = 0x00FFFF;

// 0xRRGGBB to a COLORREF (0x00BBGGRR).
emf::ColorRef colorref(std::uint32_t rgb) {
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// Records our recorder does not write, as a metafile from elsewhere holds them: the type, the size
// and the fields, each a 32-bit value unless given as 16-bit pairs.
using RawRecord = std::vector<std::uint8_t>;
RawRecord raw_record(std::uint32_t type, const std::vector<std::int32_t>& fields,
                     const std::vector<std::int16_t>& shorts = {}) {
    RawRecord bytes;
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put32(type);
    put32(static_cast<std::uint32_t>(8 + 4 * fields.size() + 2 * shorts.size()));
    for (std::int32_t f : fields)
        put32(static_cast<std::uint32_t>(f));
    for (std::int16_t v : shorts) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
    }
    return bytes;
}

// Puts raw records in front of the closing EMR_EOF and brings the header's counts up to date.
std::vector<std::uint8_t> with_records(std::vector<std::uint8_t> bytes,
                                       const std::vector<RawRecord>& records) {
    if (records.empty()) return bytes;
    const std::uint32_t eofSize = *platform::read_le<std::uint32_t>(bytes, bytes.size() - 4);
    std::vector<std::uint8_t> inserted;
    for (const RawRecord& r : records)
        inserted.insert(inserted.end(), r.begin(), r.end());
    bytes.insert(bytes.end() - eofSize, inserted.begin(), inserted.end());
    const std::uint32_t total = static_cast<std::uint32_t>(bytes.size());
    const std::uint32_t count =
        *platform::read_le<std::uint32_t>(bytes, 52) + static_cast<std::uint32_t>(records.size());
    for (int i = 0; i < 4; ++i) {
        bytes[48 + i] = static_cast<std::uint8_t>(total >> (8 * i));
        bytes[52 + i] = static_cast<std::uint8_t>(count >> (8 * i));
    }
    return bytes;
}

emf::EnhMetafile record(const std::function<void(MetafileDC&)>& draw,
                        const std::vector<RawRecord>& raw = {}) {
    emf::MetafileSetup setup;
    setup.reference = {{100, 100}, {10, 10}};
    setup.frame = Rect{0, 0, 1000, 1000};
    auto dc = MetafileDC::create_in_memory(setup);
    draw(*dc);
    EXPECT_TRUE(dc->close());
    auto metafile = emf::EnhMetafile::parse(with_records(dc->take_bytes(), raw));
    if (!metafile) throw std::runtime_error("recorded metafile does not parse");
    return std::move(*metafile);
}

// Every drawing is played onto white with the rows' touch marks forgotten; the page writers
// skip the rows left unmarked, so a row whose pixels changed must be marked.
platform::DibSection play(const emf::EnhMetafile& metafile, int width = 100, int height = 100) {
    auto bitmap = platform::DibSection::create(width, height);
    bitmap->fill(0xFF);
    bitmap->forget_touched();
    platform::MetafilePlayer player;
    player.play(metafile, *bitmap, {0, 0, width, height});
    const platform::DibSection& drawn = *bitmap;
    for (int row = 0; row < height; ++row) {
        if (drawn.touched(row)) continue;
        const std::uint8_t* pixels = drawn.memory_row(row);
        EXPECT_TRUE(
            std::all_of(pixels, pixels + 3 * width, [](std::uint8_t b) { return b == 0xFF; }))
            << "row " << row << " changed without a mark";
    }
    return std::move(*bitmap);
}

std::uint32_t pixel(const platform::DibSection& bitmap, int x, int y) {
    const std::uint8_t* p = bitmap.row(y) + 3 * x;  // blue, green, red
    return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

void select_brush(MetafileDC& dc, std::uint32_t rgb) {
    dc.select_object(dc.create_brush_indirect({emf::BS_SOLID, colorref(rgb), 0}));
}
void select_null_pen(MetafileDC& dc) {
    dc.select_object(emf::GdiObject::stock(emf::StockObject::NULL_PEN));
}
void fill_rect(MetafileDC& dc, const Rect& box, std::uint32_t rgb) {
    select_null_pen(dc);
    select_brush(dc, rgb);
    dc.rectangle(box);
}

struct Probe {
    int x;
    int y;
    std::uint32_t rgb;
};

struct Case {
    std::string name;
    std::function<void(MetafileDC&)> draw;
    std::vector<Probe> probes;
    std::vector<RawRecord> raw = {};  // played after what draw recorded
};

// Bitmap bytes without the file header: the BITMAPINFOHEADER with its colour table, and the bits.
struct Dib {
    std::vector<std::uint8_t> info;
    std::vector<std::uint8_t> bits;
};
Dib dib_of(const brevilo_test::BmpDesc& desc) {
    const std::vector<std::uint8_t> file = brevilo_test::build_bmp(desc);
    const std::size_t infoSize = 40 + 4 * desc.colours.size();
    return {std::vector<std::uint8_t>(file.begin() + 14, file.begin() + 14 + infoSize),
            std::vector<std::uint8_t>(file.begin() + 14 + infoSize, file.end())};
}

// A 2 × 2 picture, top row red and black, bottom row cyan and white, in each depth, stored
// top-down (negative height) or bottom-up.
brevilo_test::BmpDesc quadrants(std::uint16_t bitCount, bool topDown) {
    brevilo_test::BmpDesc desc;
    desc.width = 2;
    desc.height = topDown ? -2 : 2;
    desc.bitCount = bitCount;
    std::vector<std::uint8_t> top, bottom;
    switch (bitCount) {
        case 1:  // two colours only: black and white
            desc.colours = {BLACK, WHITE};
            top = {0x40};     // black, white
            bottom = {0x80};  // white, black
            break;
        case 4:
            desc.colours = {RED, BLACK, CYAN, WHITE};
            top = {0x01};
            bottom = {0x23};
            break;
        case 8:
            desc.colours = {RED, BLACK, CYAN, WHITE};
            top = {0, 1};
            bottom = {2, 3};
            break;
        default:  // 24: blue, green, red
            top = {0x00, 0x00, 0xFF, 0x00, 0x00, 0x00};
            bottom = {0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF};
            break;
    }
    desc.rows = topDown ? std::vector{top, bottom} : std::vector{bottom, top};
    return desc;
}

void draw_quadrants(MetafileDC& dc, std::uint16_t bitCount, bool topDown, std::uint32_t mode) {
    const Dib d = dib_of(quadrants(bitCount, topDown));
    dc.set_stretch_blt_mode(mode);
    EXPECT_TRUE(dc.stretch_dibits({.dest = {10, 10},
                                   .destSize = {40, 40},
                                   .src = {0, 0},
                                   .srcSize = {2, 2},
                                   .bitmapInfo = d.info,
                                   .bits = d.bits}));
}

const std::vector<Probe> COLOUR_QUADRANTS = {
    {10, 10, RED},  {29, 29, RED},   {30, 10, BLACK}, {49, 29, BLACK}, {10, 30, CYAN},
    {29, 49, CYAN}, {30, 30, WHITE}, {49, 49, WHITE}, {50, 50, WHITE}, {9, 9, WHITE}};
const std::vector<Probe> MONO_QUADRANTS = {
    {10, 10, BLACK}, {30, 10, WHITE}, {10, 30, WHITE}, {30, 30, BLACK}, {50, 30, WHITE}};

// A five-pointed star drawn in one stroke: its middle is crossed twice.
const std::vector<Point> STAR = {{50, 5}, {77, 90}, {5, 35}, {95, 35}, {23, 90}};

class PlayerCases : public ::testing::TestWithParam<Case> {};

TEST_P(PlayerCases, Probes) {
    const Case& c = GetParam();
    const platform::DibSection bitmap = play(record(c.draw, c.raw));
    for (const Probe& p : c.probes) {
        EXPECT_EQ(pixel(bitmap, p.x, p.y), p.rgb) << "at (" << p.x << ", " << p.y << ")";
    }
}

const Case CASES[] = {
    {"OnePixelLineLeavesOutItsLastPixel",
     [](MetafileDC& dc) {
         dc.move_to({10, 10});
         dc.line_to({50, 10});
         dc.move_to({10, 20});
         dc.line_to({30, 40});
     },
     {{10, 10, BLACK},
      {49, 10, BLACK},
      {50, 10, WHITE},
      {30, 11, WHITE},
      {30, 9, WHITE},
      {10, 20, BLACK},
      {20, 30, BLACK},
      {29, 39, BLACK},
      {30, 40, WHITE},
      {21, 30, WHITE}}},
    {"LineWithFarAwayEndsCrossesThePage",
     [](MetafileDC& dc) {
         dc.move_to({-2'000'000'000, 50});
         dc.line_to({2'000'000'000, 50});
         dc.move_to({50, -2'000'000'000});
         dc.line_to({50, 2'000'000'000});
     },
     {{0, 50, BLACK},
      {99, 50, BLACK},
      {30, 49, WHITE},
      {50, 0, BLACK},
      {50, 99, BLACK},
      {49, 30, WHITE}}},
    {"PenOfWidthZeroIsOnePixelWide",
     [](MetafileDC& dc) {
         dc.select_object(dc.create_pen({emf::PS_SOLID, {0, 0}, colorref(RED)}));
         dc.move_to({5, 60});
         dc.line_to({95, 60});
     },
     {{5, 60, RED}, {94, 60, RED}, {50, 59, WHITE}, {50, 61, WHITE}}},
    {"WidePenStrokesAroundTheLine",
     [](MetafileDC& dc) {
         dc.select_object(dc.create_pen({emf::PS_SOLID, {10, 0}, 0}));
         dc.move_to({20, 50});
         dc.line_to({80, 50});
     },
     {{50, 46, BLACK},
      {50, 54, BLACK},
      {50, 43, WHITE},
      {50, 57, WHITE},
      {15, 50, BLACK},
      {12, 50, WHITE}}},
    {"RectangleWithPenAndBrush",
     [](MetafileDC& dc) {
         select_brush(dc, RED);
         dc.rectangle({10, 10, 50, 30});
     },
     {{10, 10, BLACK},
      {49, 10, BLACK},
      {10, 29, BLACK},
      {49, 29, BLACK},
      {11, 11, RED},
      {48, 28, RED},
      {50, 20, WHITE},
      {30, 30, WHITE}}},
    {"XorOnceInvertsThePenColour",
     [](MetafileDC& dc) {
         dc.set_rop2(emf::R2_XORPEN);
         fill_rect(dc, {10, 10, 60, 60}, RED);
     },
     {{10, 10, CYAN}, {59, 59, CYAN}, {60, 60, WHITE}}},
    {"XorTwiceRestoresTheBackground",
     [](MetafileDC& dc) {
         fill_rect(dc, {0, 0, 100, 50}, 0x336699);
         dc.set_rop2(emf::R2_XORPEN);
         select_brush(dc, RED);
         dc.rectangle({10, 10, 90, 90});
         dc.rectangle({10, 10, 90, 90});
         dc.ellipse({20, 20, 80, 80});
         dc.ellipse({20, 20, 80, 80});
     },
     {{10, 10, 0x336699},
      {50, 49, 0x336699},
      {50, 50, WHITE},
      {89, 89, WHITE},
      {50, 20, 0x336699}}},
    {"MaskAndMergeCombineWithTheBackground",
     [](MetafileDC& dc) {
         fill_rect(dc, {0, 0, 100, 100}, 0xFFFF00);  // yellow
         dc.set_rop2(emf::R2_MASKPEN);
         fill_rect(dc, {0, 0, 50, 50}, CYAN);  // yellow AND cyan: green
         dc.set_rop2(emf::R2_MERGEPEN);
         fill_rect(dc, {50, 50, 100, 100}, 0x0000FF);  // yellow OR blue: white
         dc.set_rop2(emf::R2_NOT);
         fill_rect(dc, {0, 50, 50, 100}, RED);  // NOT yellow: blue, whatever the brush
         dc.set_rop2(emf::R2_NOTCOPYPEN);
         fill_rect(dc, {50, 0, 100, 50}, CYAN);  // NOT cyan: red
     },
     {{10, 10, 0x00FF00}, {60, 60, WHITE}, {10, 60, 0x0000FF}, {60, 10, RED}}},
    {"PatternInvertBlit",
     [](MetafileDC& dc) {
         fill_rect(dc, {0, 0, 100, 100}, RED);
         select_brush(dc, WHITE);
         dc.pat_blt(10, 10, 30, 30, emf::PATINVERT);  // red XOR white: cyan
         dc.pat_blt(60, 60, 10, 10, emf::DSTINVERT);
     },
     {{10, 10, CYAN}, {39, 39, CYAN}, {40, 40, RED}, {65, 65, CYAN}, {70, 70, RED}}},
    {"AlternateFillLeavesTheStarsMiddleOpen",
     [](MetafileDC& dc) {
         select_null_pen(dc);
         select_brush(dc, BLACK);
         dc.set_poly_fill_mode(emf::ALTERNATE);
         dc.polygon(STAR);
     },
     {{50, 50, WHITE}, {50, 20, BLACK}, {20, 38, BLACK}, {5, 90, WHITE}}},
    {"WindingFillFillsTheStarsMiddle",
     [](MetafileDC& dc) {
         select_null_pen(dc);
         select_brush(dc, BLACK);
         dc.set_poly_fill_mode(emf::WINDING);
         dc.polygon(STAR);
     },
     {{50, 50, BLACK}, {50, 20, BLACK}, {20, 38, BLACK}, {5, 90, WHITE}}},
    {"ClipRectanglesLimitDrawing",
     [](MetafileDC& dc) {
         dc.save_dc();
         dc.intersect_clip_rect({0, 0, 50, 100});
         fill_rect(dc, {0, 0, 100, 50}, BLACK);
         dc.restore_dc();
         dc.save_dc();
         dc.select_clip_rect(Rect{60, 60, 70, 70});
         fill_rect(dc, {0, 50, 100, 100}, RED);
         dc.restore_dc();
         fill_rect(dc, {90, 0, 100, 10}, CYAN);  // the clip ended with the restore
     },
     {{49, 25, BLACK},
      {50, 25, WHITE},
      {60, 60, RED},
      {69, 69, RED},
      {70, 69, WHITE},
      {59, 60, WHITE},
      {95, 5, CYAN}}},
    {"ViewportOriginMovesTheDrawing",
     [](MetafileDC& dc) {
         dc.set_viewport_org({20, 30});
         fill_rect(dc, {0, 0, 10, 10}, BLACK);
     },
     {{20, 30, BLACK}, {29, 39, BLACK}, {19, 30, WHITE}, {30, 40, WHITE}}},
    {"ArcPieAndChordGoCounterclockwise",
     [](MetafileDC& dc) {
         select_null_pen(dc);
         select_brush(dc, BLACK);
         // From the right-hand radial counterclockwise to the top one: the upper right quarter.
         dc.pie({0, 0, 100, 100}, {100, 50}, {50, 0});
     },
     {{75, 25, BLACK}, {25, 25, WHITE}, {75, 75, WHITE}, {25, 75, WHITE}}},
    {"HatchedBrushLeavesGapsInTransparentMode",
     [](MetafileDC& dc) {
         select_null_pen(dc);
         dc.set_bk_mode(emf::TRANSPARENT);
         dc.select_object(dc.create_brush_indirect({emf::BS_HATCHED, 0, emf::HS_HORIZONTAL}));
         dc.rectangle({0, 0, 16, 16});
     },
     {{0, 3, BLACK}, {15, 11, BLACK}, {0, 4, WHITE}, {5, 0, WHITE}}},
    {"Bitmap24BitStretchedTopDown",
     [](MetafileDC& dc) { draw_quadrants(dc, 24, true, emf::COLORONCOLOR); }, COLOUR_QUADRANTS},
    {"Bitmap24BitStretchedBottomUp",
     [](MetafileDC& dc) { draw_quadrants(dc, 24, false, emf::HALFTONE); }, COLOUR_QUADRANTS},
    {"Bitmap8BitStretchedBottomUp",
     [](MetafileDC& dc) { draw_quadrants(dc, 8, false, emf::HALFTONE); }, COLOUR_QUADRANTS},
    {"Bitmap4BitStretchedTopDown",
     [](MetafileDC& dc) { draw_quadrants(dc, 4, true, emf::COLORONCOLOR); }, COLOUR_QUADRANTS},
    {"Bitmap1BitStretchedBottomUp",
     [](MetafileDC& dc) { draw_quadrants(dc, 1, false, emf::BLACKONWHITE); }, MONO_QUADRANTS},
    {"Bitmap1BitStretchedTopDown",
     [](MetafileDC& dc) { draw_quadrants(dc, 1, true, emf::BLACKONWHITE); }, MONO_QUADRANTS},
    {"RoundRectCutsItsCornersRound",
     [](MetafileDC& dc) {
         select_null_pen(dc);
         select_brush(dc, BLACK);
     },
     // Corners of a 40 x 40 ellipse: a quarter circle of radius 20 centred 20 in from each side.
     {{50, 50, BLACK}, {50, 10, BLACK}, {10, 50, BLACK}, {80, 80, BLACK}, {11, 11, WHITE},
      {87, 87, WHITE}, {89, 50, BLACK}, {90, 50, WHITE}},
     {raw_record(emf::EMR_ROUNDRECT, {10, 10, 90, 90, 40, 40})}},
    {"PolyPolygonFillsItsFiguresTogether",
     [](MetafileDC& dc) {
         select_null_pen(dc);
         select_brush(dc, BLACK);
         dc.set_poly_fill_mode(emf::ALTERNATE);
     },
     // Two nested squares in one record: the inner one is a hole under the alternate rule.
     {{20, 20, BLACK}, {50, 50, WHITE}, {25, 50, BLACK}, {95, 95, WHITE}},
     {raw_record(emf::EMR_POLYPOLYGON16, {0, 0, 0, 0, 2, 8, 4, 4},
                 {10, 10, 90, 10, 90, 90, 10, 90, 30, 30, 70, 30, 70, 70, 30, 70})}},
    {"PolyPolylineDrawsOpenFigures",
     [](MetafileDC&) {},
     // Two one-pixel lines, each without its last pixel and not closed.
     {{10, 20, BLACK}, {49, 20, BLACK}, {50, 20, WHITE}, {10, 60, BLACK}, {49, 60, BLACK},
      {30, 40, WHITE}, {10, 40, WHITE}},
     {raw_record(emf::EMR_POLYPOLYLINE, {0, 0, 0, 0, 2, 4, 2, 2, 10, 20, 50, 20, 10, 60, 50, 60})}},
    {"DamagedPolyPolygonCountsDrawNothing",
     [](MetafileDC& dc) { select_brush(dc, BLACK); },
     {{20, 20, WHITE}, {50, 50, WHITE}},
     // Point counts that disagree with the total, and a figure count past the record's end.
     {raw_record(emf::EMR_POLYPOLYGON16, {0, 0, 0, 0, 2, 8, 4, 5},
                 {10, 10, 90, 10, 90, 90, 10, 90, 30, 30, 70, 30, 70, 70, 30, 70}),
      raw_record(emf::EMR_POLYPOLYGON, {0, 0, 0, 0, 100000, 4, 4, 10, 10, 90, 10, 90, 90, 10, 90})}},
    {"FillPathFillsTheFiguresOfTheBracket",
     [](MetafileDC& dc) {
         select_null_pen(dc);
         select_brush(dc, BLACK);
     },
     // A triangle of lines, closed by CloseFigure: the lines are one figure, filled as such.
     {{20, 20, BLACK}, {60, 15, BLACK}, {15, 60, BLACK}, {80, 80, WHITE}, {60, 60, WHITE}},
     {raw_record(emf::EMR_BEGINPATH, {}), raw_record(emf::EMR_MOVETOEX, {10, 10}),
      raw_record(emf::EMR_LINETO, {90, 10}), raw_record(emf::EMR_LINETO, {10, 90}),
      raw_record(emf::EMR_CLOSEFIGURE, {}), raw_record(emf::EMR_ENDPATH, {}),
      raw_record(emf::EMR_FILLPATH, {10, 10, 90, 90})}},
    {"StrokePathOutlinesAndFiguresInABracketDrawNothingThemselves",
     [](MetafileDC& dc) { select_brush(dc, BLACK); },
     // The rectangle is only stroked (the brush never fills it); the ellipse of the second
     // bracket is never drawn, as its path is abandoned.
     {{10, 30, BLACK}, {49, 30, BLACK}, {30, 10, BLACK}, {30, 30, WHITE}, {75, 75, WHITE}},
     {raw_record(emf::EMR_BEGINPATH, {}), raw_record(emf::EMR_RECTANGLE, {10, 10, 50, 50}),
      raw_record(emf::EMR_ENDPATH, {}), raw_record(emf::EMR_STROKEPATH, {10, 10, 50, 50}),
      raw_record(emf::EMR_BEGINPATH, {}), raw_record(emf::EMR_ELLIPSE, {60, 60, 90, 90}),
      raw_record(emf::EMR_ENDPATH, {}), raw_record(emf::EMR_ABORTPATH, {}),
      raw_record(emf::EMR_FILLPATH, {60, 60, 90, 90})}},
    {"WindowAndViewportExtentsScaleTheDrawing",
     [](MetafileDC& dc) {
         select_null_pen(dc);
         select_brush(dc, BLACK);
     },
     // Anisotropic: 200 logical units on 100 device pixels, the window origin at (-20, 0).
     {{20, 10, BLACK}, {59, 49, BLACK}, {60, 50, WHITE}, {19, 9, WHITE}, {70, 70, WHITE}},
     {raw_record(emf::EMR_SETMAPMODE, {8}), raw_record(emf::EMR_SETWINDOWEXTEX, {200, 200}),
      raw_record(emf::EMR_SETVIEWPORTEXTEX, {100, 100}),
      raw_record(emf::EMR_SETWINDOWORGEX, {-20, 0}),
      raw_record(emf::EMR_RECTANGLE, {20, 20, 100, 100})}},
    {"WorldTransformScalesAndMovesUntilReset",
     [](MetafileDC& dc) {
         select_null_pen(dc);
         select_brush(dc, BLACK);
     },
     // Twice the size, moved by (10, 10); then the identity again. A turning transform is not
     // played: the last rectangle lands where the identity puts it.
     {{10, 10, BLACK}, {49, 49, BLACK}, {50, 50, WHITE}, {9, 9, WHITE}, {60, 60, BLACK},
      {69, 69, BLACK}, {70, 70, WHITE}, {85, 85, BLACK}},
     {raw_record(emf::EMR_SETWORLDTRANSFORM,
                 {std::bit_cast<std::int32_t>(2.0f), 0, 0, std::bit_cast<std::int32_t>(2.0f),
                  std::bit_cast<std::int32_t>(10.0f), std::bit_cast<std::int32_t>(10.0f)}),
      raw_record(emf::EMR_RECTANGLE, {0, 0, 20, 20}),
      raw_record(emf::EMR_MODIFYWORLDTRANSFORM, {0, 0, 0, 0, 0, 0, 1}),
      raw_record(emf::EMR_RECTANGLE, {60, 60, 70, 70}),
      raw_record(emf::EMR_SETWORLDTRANSFORM,
                 {0, std::bit_cast<std::int32_t>(1.0f), std::bit_cast<std::int32_t>(-1.0f), 0, 0,
                  0}),
      raw_record(emf::EMR_RECTANGLE, {80, 80, 90, 90})}},
};

INSTANTIATE_TEST_SUITE_P(Player, PlayerCases, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return info.param.name; });

// Shrinking a bitmap: BLACKONWHITE keeps a black pixel that HALFTONE averages away and
// COLORONCOLOR may skip.
TEST(Player, ShrinkingKeepsThinBlackLinesInBlackOnWhite) {
    brevilo_test::BmpDesc desc;
    desc.width = 40;
    desc.height = 40;
    desc.bitCount = 1;
    desc.colours = {BLACK, WHITE};
    for (int y = 0; y < 40; ++y) {
        std::vector<std::uint8_t> row(5, 0xFF);
        if (y == 17) std::fill(row.begin(), row.end(), 0x00);  // one black line
        desc.rows.push_back(row);
    }
    const Dib d = dib_of(desc);
    auto shrunk = [&](std::uint32_t mode) {
        return play(record([&](MetafileDC& dc) {
            dc.set_stretch_blt_mode(mode);
            dc.stretch_dibits({.dest = {0, 0},
                               .destSize = {10, 10},
                               .src = {0, 0},
                               .srcSize = {40, 40},
                               .bitmapInfo = d.info,
                               .bits = d.bits});
        }));
    };
    // Bottom-up rows: row 17 in memory is picture row 22, which lands in destination row 5.
    const platform::DibSection kept = shrunk(emf::BLACKONWHITE);
    const platform::DibSection averaged = shrunk(emf::HALFTONE);
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(pixel(kept, x, 5), BLACK);
        EXPECT_EQ(pixel(kept, x, 4), WHITE);
        EXPECT_EQ(pixel(averaged, x, 5), 0xBFBFBF);  // three white pixels of four
    }
}

// The frame is stretched onto the destination rectangle: half the size, half the pixels.
TEST(Player, FrameMapsOntoTheDestination) {
    const emf::EnhMetafile metafile = record([](MetafileDC& dc) {
        dc.move_to({0, 10});
        dc.line_to({100, 10});
        fill_rect(dc, {50, 50, 100, 100}, BLACK);
    });
    const platform::DibSection half = play(metafile, 50, 50);
    EXPECT_EQ(pixel(half, 24, 24), WHITE);
    EXPECT_EQ(pixel(half, 25, 25), BLACK);
    EXPECT_EQ(pixel(half, 49, 49), BLACK);
    // The one-pixel line stays one pixel wide and unbroken.
    for (int x = 0; x < 49; ++x)
        EXPECT_EQ(pixel(half, x, 5), BLACK) << x;
    EXPECT_EQ(pixel(half, 10, 4), WHITE);
    EXPECT_EQ(pixel(half, 10, 6), WHITE);
}

// Columns of the band [top, bottom) with any dark pixel, as runs [first, last).
std::vector<std::pair<int, int>> ink_runs(const platform::DibSection& bitmap, int top, int bottom) {
    std::vector<std::pair<int, int>> runs;
    bool inside = false;
    for (int x = 0; x < bitmap.width(); ++x) {
        bool ink = false;
        for (int y = top; y < bottom; ++y)
            ink |= pixel(bitmap, x, y) != WHITE;
        if (ink && !inside) runs.push_back({x, x + 1});
        if (ink) runs.back().second = x + 1;
        inside = ink;
    }
    return runs;
}

// Text: glyphs of the same face the converter measures with, each at its advance.
TEST(Player, TextGlyphsAtTheGivenAdvances) {
    emf::LogFont font;
    font.height = -40;  // a character height of 40 pixels
    font.weight = 400;
    font.faceName = "Liberation Sans";
    const auto measured = platform::Font::create(
        platform::LogicalFont{.height = -40, .weight = 400, .faceName = "Liberation Sans"});
    ASSERT_TRUE(measured);
    const int ascent = measured->text_metrics().ascent;
    ASSERT_GT(ascent, 20);
    ASSERT_LT(ascent, 50);

    const std::vector<std::int32_t> advances = {60, 30};
    const platform::DibSection bitmap = play(record([&](MetafileDC& dc) {
        dc.select_object(dc.create_font_indirect(font));
        dc.set_bk_mode(emf::TRANSPARENT);
        dc.set_text_align(emf::TA_LEFT | emf::TA_TOP);
        dc.ext_text_out_w({5, 5}, 0, std::nullopt, u"HH", advances);
        dc.set_text_align(emf::TA_LEFT | emf::TA_BASELINE);
        dc.ext_text_out_w({5, 95}, 0, std::nullopt, u"I");  // no advances: the font's own
    }));

    // Two H glyphs 60 pixels apart, each about 0.6 em wide.
    const auto runs = ink_runs(bitmap, 0, 60);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].first - runs[0].first, 60);
    EXPECT_NEAR(runs[0].second - runs[0].first, 24, 4);
    EXPECT_LT(runs[0].first, 5 + 6);  // the left side bearing of H is small
    // TA_TOP: the baseline lies the ascent below the reference point; H stands on it.
    int lowest = -1;
    int highest = 100;
    for (int y = 0; y < 60; ++y) {
        for (int x = runs[0].first; x < runs[0].second; ++x) {
            if (pixel(bitmap, x, y) != WHITE) {
                lowest = std::max(lowest, y);
                highest = std::min(highest, y);
            }
        }
    }
    EXPECT_EQ(lowest, 5 + ascent - 1);
    EXPECT_NEAR(lowest + 1 - highest, 29, 2);  // the cap height, 0.73 em
    // TA_BASELINE: the I ends on row 94.
    int lowestI = -1;
    for (int y = 60; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            if (pixel(bitmap, x, y) != WHITE) lowestI = std::max(lowestI, y);
        }
    }
    EXPECT_EQ(lowestI, 94);
}

// An underlined and a struck-out font draw a stroke over the text's whole advance, where the
// font places it: the underline just below the baseline, the strikeout about half an x-height
// above it. Spaces carry no ink of their own, so the strokes are all there is.
TEST(Player, UnderlineAndStrikeoutFollowTheFont) {
    emf::LogFont font;
    font.height = -40;
    font.weight = 400;
    font.faceName = "Liberation Sans";
    const std::vector<std::int32_t> advances = {40, 40};
    const platform::DibSection bitmap = play(record([&](MetafileDC& dc) {
        dc.set_bk_mode(emf::TRANSPARENT);
        dc.set_text_align(emf::TA_LEFT | emf::TA_BASELINE);
        emf::LogFont underlined = font;
        underlined.underline = 1;
        dc.select_object(dc.create_font_indirect(underlined));
        dc.ext_text_out_w({10, 40}, 0, std::nullopt, u"  ", advances);
        emf::LogFont struck = font;
        struck.strikeOut = 1;
        dc.select_object(dc.create_font_indirect(struck));
        dc.ext_text_out_w({10, 90}, 0, std::nullopt, u"  ", advances);
    }));
    auto black_rows = [&](int x, int from, int to) {
        std::vector<int> rows;
        for (int y = from; y < to; ++y) {
            if (pixel(bitmap, x, y) == BLACK) rows.push_back(y);
        }
        return rows;
    };
    // Liberation Sans: underline 0.1 em below the baseline, 0.07 em thick; strikeout 0.26 em
    // above it, 0.05 em thick. An em of 40 pixels.
    const std::vector<int> underline = black_rows(50, 0, 60);
    ASSERT_FALSE(underline.empty());
    EXPECT_GE(underline.front(), 41);
    EXPECT_LE(underline.back(), 46);
    EXPECT_EQ(black_rows(10, 0, 60), underline);  // from the reference point
    EXPECT_EQ(black_rows(89, 0, 60), underline);  // to the end of the last advance
    EXPECT_TRUE(black_rows(91, 0, 60).empty());
    const std::vector<int> strikeout = black_rows(50, 60, 100);
    ASSERT_FALSE(strikeout.empty());
    EXPECT_GE(strikeout.front(), 90 - 14);
    EXPECT_LE(strikeout.back(), 90 - 6);
}

// Bitmaps stretched by one player are kept for its next metafiles: a kept stretch is used again
// only for the same bitmap stretched the same way, so every play gives the pixels a fresh player
// gives, whatever was played before.
TEST(Player, KeptStretchedBitmapsGiveTheSamePixelsAsAFreshPlayer) {
    const Dib d = dib_of(quadrants(24, false));
    Dib other = d;
    other.bits[0] ^= 0xFF;  // the same size, other pixels
    auto stretched = [](const Dib& dib, Size size, std::uint32_t mode) {
        return record([&](MetafileDC& dc) {
            dc.set_stretch_blt_mode(mode);
            dc.stretch_dibits({.dest = {5, 5},
                               .destSize = size,
                               .src = {0, 0},
                               .srcSize = {2, 2},
                               .bitmapInfo = dib.info,
                               .bits = dib.bits});
        });
    };
    const std::vector<emf::EnhMetafile> pages = [&] {
        std::vector<emf::EnhMetafile> list;
        list.push_back(stretched(d, {40, 40}, emf::HALFTONE));
        list.push_back(stretched(d, {7, 13}, emf::HALFTONE));  // the bitmap at another size
        list.push_back(stretched(d, {40, 40}, emf::HALFTONE));
        list.push_back(stretched(other, {40, 40}, emf::HALFTONE));
        list.push_back(stretched(d, {40, 40}, emf::COLORONCOLOR));
        list.push_back(stretched(d, {7, 13}, emf::HALFTONE));
        return list;
    }();
    platform::MetafilePlayer kept;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        auto bitmap = platform::DibSection::create(100, 100);
        bitmap->fill(0xFF);
        kept.play(pages[i], *bitmap, {0, 0, 100, 100});
        const platform::DibSection fresh = play(pages[i]);
        EXPECT_TRUE(std::ranges::equal(bitmap->bits(), fresh.bits())) << "page " << i;
    }
}

// One-pixel polylines drawn with a copied pen are laid down as they are stepped; drawn with a
// mask pen (black on white gives the same pixels) they go through a coverage of the figure.
// Both must give the same pixels, also where points repeat, lines double back or continue in a
// straight line, and with a dashed pen.
TEST(Player, CopiedThinPolylinesMatchTheCoverageRoute) {
    std::uint32_t seed = 12345;
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(range));
    };
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<Point> points;
        const int count = 2 + next(6);
        for (int i = 0; i < count; ++i) {
            // A small grid makes repeated and collinear points common.
            points.push_back({5 + 15 * next(7), 5 + 15 * next(7)});
        }
        const std::uint32_t style = trial % 3 == 0 ? emf::PS_DASH : emf::PS_SOLID;
        auto drawn = [&](std::uint32_t rop2) {
            return play(record([&](MetafileDC& dc) {
                            dc.select_object(dc.create_pen({style, {1, 0}, 0}));
                            dc.set_rop2(rop2);
                            if (trial % 2 == 0) {
                                dc.polyline(points);
                            } else {
                                dc.move_to(points[0]);
                                dc.line_to(points[1]);
                            }
                        }),
                        trial % 4 < 2 ? 100 : 73,
                        trial % 4 < 2 ? 100 : 91);  // as recorded; rounded
        };
        const platform::DibSection direct = drawn(emf::R2_COPYPEN);
        const platform::DibSection masked = drawn(emf::R2_MASKPEN);
        EXPECT_TRUE(std::ranges::equal(direct.bits(), masked.bits())) << "trial " << trial;
    }
}

// Upright text with its own advances steps from character to character in logical units: each
// glyph lands exactly where the same character drawn alone at its place would, at a scale that
// rounds (the page recorder writes a line of text as one call, relying on this) and with steps
// that are zero, negative or wide.
TEST(Player, TextStepsLandWhereCharactersDrawnAloneWould) {
    emf::LogFont font;
    font.height = -17;
    font.weight = 400;
    font.faceName = "Liberation Sans";
    std::uint32_t seed = 4711;
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(range));
    };
    for (int trial = 0; trial < 20; ++trial) {
        std::u16string text;
        std::vector<std::int32_t> steps;
        const int count = 1 + next(9);
        for (int i = 0; i < count; ++i) {
            text += static_cast<char16_t>(u'A' + next(58));
            steps.push_back(next(4) == 0 ? -next(9) : next(23));
        }
        const Point start{3 + next(20), 5 + next(60)};
        auto drawn = [&](bool oneCall, int width, int height) {
            return play(record([&](MetafileDC& dc) {
                            dc.select_object(dc.create_font_indirect(font));
                            dc.set_bk_mode(emf::TRANSPARENT);
                            dc.set_text_align(emf::TA_LEFT | emf::TA_TOP);
                            if (oneCall) {
                                dc.ext_text_out_w(start, 0, std::nullopt, text, steps);
                                return;
                            }
                            Point at = start;
                            for (std::size_t i = 0; i < text.size(); ++i) {
                                dc.ext_text_out_w(at, 0, std::nullopt,
                                                  std::u16string_view(&text[i], 1));
                                at.x += steps[i];
                            }
                        }),
                        width, height);
        };
        for (const auto& [width, height] : {std::pair{100, 100}, std::pair{73, 91}}) {
            const platform::DibSection alone = drawn(false, width, height);
            const platform::DibSection together = drawn(true, width, height);
            EXPECT_TRUE(std::ranges::equal(alone.bits(), together.bits()))
                << "trial " << trial << " at " << width << " x " << height;
        }
    }
}

TEST(Player, DamagedOrEmptyFramesDrawNothing) {
    emf::MetafileSetup setup;
    setup.reference = {{100, 100}, {10, 10}};
    setup.frame = Rect{0, 0, 0, 0};
    auto dc = MetafileDC::create_in_memory(setup);
    fill_rect(*dc, {0, 0, 100, 100}, BLACK);
    ASSERT_TRUE(dc->close());
    auto metafile = emf::EnhMetafile::parse(dc->take_bytes());
    ASSERT_TRUE(metafile);
    const platform::DibSection bitmap = play(*metafile);
    EXPECT_EQ(pixel(bitmap, 50, 50), WHITE);
}

}  // namespace
