// Each kind of record the recorder writes: its exact bytes as the format lays them out, and the
// fields the reader decodes from them.

#include <gtest/gtest.h>

#include <functional>

#include "tests/emf/emf_test_support.h"

namespace {

using namespace platform::emf;

// Draws one record per table entry into a fresh metafile, then compares its bytes with a hex
// string and its decoded view with the expected fields. A case's draw function may record several
// calls, but the one under test must come last, because last_drawn picks the record just before
// the end. The check function then opens the view through as, which throws on a different kind.
// The separate tests at the end cover the font, bitmap, header and end records, whose size or
// layout needs a closer look.
struct RecordCase {
    const char* name;
    // Returns false when a call was refused, which fails the case.
    std::function<bool(MetafileDC&)> draw;
    const char* bytes;                             // the last record drawn, in hex
    std::function<void(const RecordView&)> check;  // its decoded fields
};

// The record a case drew: the one before EMR_EOF.
const EmfRecord& last_drawn(const EnhMetafile& metafile) {
    const auto& records = metafile.records();
    // Needs at least two records. A picture with nothing drawn holds the header and EMR_EOF, so
    // this would return the header. The reference points into the metafile, which must outlive it.
    return records[records.size() - 2];
}

template <typename View>
const View& as(const RecordView& view) {
    const View* v = std::get_if<View>(&view);
    // Throwing ends the case with a readable failure, where going on would dereference a null
    // pointer.
    if (!v) throw std::runtime_error("record decoded as another kind");
    return *v;
}

// The hex shows the bytes in file order, in groups of four. Numbers are little-endian, so 1c000000
// is 28. A record starts with its type and its whole size in bytes, both included: CreatePen has 7
// groups, and 7 x 4 = 28.
const RecordCase CASES[] = {
    {"CreatePen",
     [](MetafileDC& dc) {
         // The first created object gets index 1, since index 0 stands for the metafile itself.
         // The colour 0x0000FF is stored low byte first, which puts red at the front: ff000000.
         return bool(dc.create_pen({PS_DASH, {3, 0}, 0x0000FF}));
     },
     "26000000 1c000000 01000000 01000000 03000000 00000000 ff000000",
     [](const RecordView& v) {
         const auto& r = as<CreatePenRecord>(v);
         EXPECT_EQ(r.index, 1u);
         EXPECT_EQ(r.pen, (LogPen{PS_DASH, {3, 0}, 0x0000FF}));
     }},
    {"CreateBrushIndirect",
     [](MetafileDC& dc) {
         return bool(dc.create_brush_indirect({BS_HATCHED, 0x00FF00, HS_CROSS}));
     },
     "27000000 18000000 01000000 02000000 00ff0000 04000000",
     [](const RecordView& v) {
         const auto& r = as<CreateBrushRecord>(v);
         EXPECT_EQ(r.index, 1u);
         EXPECT_EQ(r.brush, (LogBrush{BS_HATCHED, 0x00FF00, HS_CROSS}));
     }},
    {"SelectStockNullPen",
     [](MetafileDC& dc) { return bool(dc.select_object(GdiObject::stock(StockObject::NULL_PEN))); },
     "25000000 0c000000 08000080",
     [](const RecordView& v) { EXPECT_EQ(as<ObjectRecord>(v).index, 0x80000008u); }},
    {"DeleteObject", [](MetafileDC& dc) { return dc.delete_object(dc.create_pen({})); },
     "28000000 0c000000 01000000",
     [](const RecordView& v) { EXPECT_EQ(as<ObjectRecord>(v).index, 1u); }},
    {"SetViewportOrgEx",
     [](MetafileDC& dc) {
         // The negative coordinate shows the sign survives: -60 is stored as c4ffffff in two's
         // complement.
         return dc.set_viewport_org({50, -60});
     },
     "0c000000 10000000 32000000 c4ffffff",
     [](const RecordView& v) {
         EXPECT_EQ(as<PointRecord>(v).point, (Point{50, -60}));
     }},
    {"SaveDC", [](MetafileDC& dc) { return dc.save_dc() == 1; }, "21000000 08000000",
     [](const RecordView& v) { as<EmptyRecord>(v); }},
    {"RestoreDC", [](MetafileDC& dc) { return dc.save_dc() && dc.restore_dc(); },
     "22000000 0c000000 ffffffff",
     [](const RecordView& v) { EXPECT_EQ(as<RestoreDCRecord>(v).relative, -1); }},
    {"IntersectClipRect",
     [](MetafileDC& dc) {
         return dc.intersect_clip_rect({1, 2, 3, 4});
     },
     "1e000000 18000000 01000000 02000000 03000000 04000000",
     [](const RecordView& v) {
         EXPECT_EQ(as<BoxRecord>(v).box, (Rect{1, 2, 3, 4}));
     }},
    {"SelectClipRect",
     [](MetafileDC& dc) {
         // The corners come in the wrong order on purpose. The recorder sorts them, so the region
         // holds (10, 20) to (30, 40). The size is 16 bytes of record fields, 32 of region header
         // and 16 for one rectangle, 64 or 0x40 together.
         return dc.select_clip_rect(Rect{30, 40, 10, 20});
     },
     "4b000000 40000000 30000000 05000000 20000000 01000000 01000000 10000000 "
     "0a000000 14000000 1e000000 28000000 0a000000 14000000 1e000000 28000000",
     [](const RecordView& v) {
         const auto& r = as<ClipRegionRecord>(v);
         EXPECT_EQ(r.mode, RGN_COPY);
         EXPECT_TRUE(r.hasRegion);
         EXPECT_EQ(r.rects, (std::vector<Rect>{{10, 20, 30, 40}}));
     }},
    {"SelectNoClip", [](MetafileDC& dc) { return dc.select_clip_rect(std::nullopt); },
     "4b000000 10000000 00000000 05000000",
     [](const RecordView& v) {
         // No region data at all, with mode RGN_COPY, takes the clip away. This must stay distinct
         // from an empty region, which lets nothing through.
         const auto& r = as<ClipRegionRecord>(v);
         EXPECT_EQ(r.mode, RGN_COPY);
         EXPECT_FALSE(r.hasRegion);
     }},
    {"SelectEmptyClip",
     [](MetafileDC& dc) {
         // Left equals right, so the rectangle has no area. It is written as a region header with
         // a count of 0 and zero bounds, 16 + 32 = 48 bytes, and hasRegion stays true.
         return dc.select_clip_rect(Rect{5, 5, 5, 9});
     },
     "4b000000 30000000 20000000 05000000 20000000 01000000 00000000 00000000 "
     "00000000 00000000 00000000 00000000",
     [](const RecordView& v) {
         const auto& r = as<ClipRegionRecord>(v);
         EXPECT_TRUE(r.hasRegion);
         EXPECT_TRUE(r.rects.empty());
     }},
    {"SetROP2", [](MetafileDC& dc) { return dc.set_rop2(R2_XORPEN); }, "14000000 0c000000 07000000",
     [](const RecordView& v) { EXPECT_EQ(as<ValueRecord>(v).value, R2_XORPEN); }},
    {"SetBkMode", [](MetafileDC& dc) { return dc.set_bk_mode(OPAQUE); },
     "12000000 0c000000 02000000",
     [](const RecordView& v) { EXPECT_EQ(as<ValueRecord>(v).value, OPAQUE); }},
    {"SetBkColor", [](MetafileDC& dc) { return dc.set_bk_color(0x123456); },
     "19000000 0c000000 56341200",
     [](const RecordView& v) { EXPECT_EQ(as<ValueRecord>(v).value, 0x123456u); }},
    {"SetTextColor", [](MetafileDC& dc) { return dc.set_text_color(0x0000FF); },
     "18000000 0c000000 ff000000",
     [](const RecordView& v) { EXPECT_EQ(as<ValueRecord>(v).value, 0xFFu); }},
    {"SetTextAlign", [](MetafileDC& dc) { return dc.set_text_align(TA_BASELINE | TA_CENTER); },
     "16000000 0c000000 1e000000",
     [](const RecordView& v) { EXPECT_EQ(as<ValueRecord>(v).value, 30u); }},
    {"SetPolyFillMode", [](MetafileDC& dc) { return dc.set_poly_fill_mode(WINDING); },
     "13000000 0c000000 02000000",
     [](const RecordView& v) { EXPECT_EQ(as<ValueRecord>(v).value, WINDING); }},
    {"SetStretchBltMode", [](MetafileDC& dc) { return dc.set_stretch_blt_mode(BLACKONWHITE); },
     "15000000 0c000000 01000000",
     [](const RecordView& v) { EXPECT_EQ(as<ValueRecord>(v).value, BLACKONWHITE); }},
    {"Rectangle",
     [](MetafileDC& dc) {
         return dc.rectangle({1, 2, 3, 4});
     },
     "2b000000 18000000 01000000 02000000 03000000 04000000",
     [](const RecordView& v) {
         EXPECT_EQ(as<BoxRecord>(v).box, (Rect{1, 2, 3, 4}));
     }},
    {"Ellipse",
     [](MetafileDC& dc) {
         return dc.ellipse({0, 0, 100, 100});
     },
     "2a000000 18000000 00000000 00000000 64000000 64000000",
     [](const RecordView& v) {
         EXPECT_EQ(as<BoxRecord>(v).box, (Rect{0, 0, 100, 100}));
     }},
    {"Arc",
     [](MetafileDC& dc) {
         // The box comes first, then the start and end points that give the directions of the two
         // radial lines: 8 + 16 + 8 + 8 = 40 bytes, or 0x28.
         return dc.arc({0, 0, 200, 200}, {200, 100}, {100, 0});
     },
     "2d000000 28000000 00000000 00000000 c8000000 c8000000 c8000000 64000000 64000000 00000000",
     [](const RecordView& v) {
         const auto& r = as<ArcRecord>(v);
         EXPECT_EQ(r.box, (Rect{0, 0, 200, 200}));
         EXPECT_EQ(r.start, (Point{200, 100}));
         EXPECT_EQ(r.end, (Point{100, 0}));
     }},
    {"Pie",
     [](MetafileDC& dc) {
         return dc.pie({0, 0, 2, 2}, {2, 1}, {1, 0});
     },
     "2f000000 28000000 00000000 00000000 02000000 02000000 02000000 01000000 01000000 00000000",
     [](const RecordView& v) {
         // Pie and Chord share Arc's layout and differ from it in the type number, so one decoded
         // point is enough here; the byte comparison covers the rest.
         EXPECT_EQ(as<ArcRecord>(v).end, (Point{1, 0}));
     }},
    {"Chord",
     [](MetafileDC& dc) {
         return dc.chord({0, 0, 2, 2}, {2, 1}, {1, 0});
     },
     "2e000000 28000000 00000000 00000000 02000000 02000000 02000000 01000000 01000000 00000000",
     [](const RecordView& v) {
         EXPECT_EQ(as<ArcRecord>(v).start, (Point{2, 1}));
     }},
    // Points that fit in 16 bits take the compact record; its bounds are in device pixels.
    {"Polyline16",
     [](MetafileDC& dc) {
         const Point p[] = {{1, 2}, {-3, 4}};
         // The origin is set first so that the polyline is the last record. It moves the points to
         // (11, 22) and (7, 24), hence the bounds 7, 22, 11, 24, while the stored points stay in
         // logical coordinates.
         return dc.set_viewport_org({10, 20}) && dc.polyline(p);
     },
     "57000000 24000000 07000000 16000000 0b000000 18000000 02000000 01000200 fdff0400",
     [](const RecordView& v) {
         const auto& r = as<PolyRecord>(v);
         EXPECT_EQ(r.bounds, (Rect{7, 22, 11, 24}));
         EXPECT_EQ(r.points, (std::vector<Point>{{1, 2}, {-3, 4}}));
     }},
    {"Polygon32",
     [](MetafileDC& dc) {
         // One coordinate above 32767 is enough to widen the whole record: both points then take 8
         // bytes, not 4, and the size is 8 + 16 + 4 + 2 x 8 = 44.
         const Point p[] = {{0, 0}, {70000, 5}};
         return dc.polygon(p);
     },
     "03000000 2c000000 00000000 00000000 70110100 05000000 02000000 "
     "00000000 00000000 70110100 05000000",
     [](const RecordView& v) {
         EXPECT_EQ(as<PolyRecord>(v).points, (std::vector<Point>{{0, 0}, {70000, 5}}));
     }},
    {"Polygon16",
     [](MetafileDC& dc) {
         // The two ends of the 16-bit range still fit the compact record. A test for the range
         // that was off by one would write the 32-bit type 3 here and not 0x56.
         const Point p[] = {{0, 0}, {32767, -32768}, {5, 5}};
         return dc.polygon(p);
     },
     "56000000 28000000 00000000 0080ffff ff7f0000 05000000 03000000 00000000 ff7f0080 05000500",
     [](const RecordView& v) {
         EXPECT_EQ(as<PolyRecord>(v).points, (std::vector<Point>{{0, 0}, {32767, -32768}, {5, 5}}));
     }},
    {"PolyBezier16",
     [](MetafileDC& dc) {
         // A start point and three points for one curve. The bounds 0, 0, 5, 6 cover the control
         // points too, not just the curve itself.
         const Point p[] = {{0, 0}, {1, 2}, {3, 4}, {5, 6}};
         return dc.poly_bezier(p);
     },
     "55000000 2c000000 00000000 00000000 05000000 06000000 04000000 "
     "00000000 01000200 03000400 05000600",
     [](const RecordView& v) { EXPECT_EQ(as<PolyRecord>(v).points.size(), 4u); }},
    {"PolyBezier32",
     [](MetafileDC& dc) {
         // The lower limit matters as well: -40000 is below -32768, so the 32-bit form is used.
         // The value also becomes the left bound, ahead of a right bound of 3.
         const Point p[] = {{0, 0}, {1, 2}, {3, 4}, {-40000, 6}};
         return dc.poly_bezier(p);
     },
     "02000000 3c000000 c063ffff 00000000 03000000 06000000 04000000 "
     "00000000 00000000 01000000 02000000 03000000 04000000 c063ffff 06000000",
     [](const RecordView& v) {
         EXPECT_EQ(as<PolyRecord>(v).points[3], (Point{-40000, 6}));
     }},
    {"MoveToEx",
     [](MetafileDC& dc) {
         return dc.move_to({5, 6});
     },
     "1b000000 10000000 05000000 06000000",
     [](const RecordView& v) {
         EXPECT_EQ(as<PointRecord>(v).point, (Point{5, 6}));
     }},
    {"LineTo",
     [](MetafileDC& dc) {
         return dc.line_to({7, 8});
     },
     "36000000 10000000 07000000 08000000",
     [](const RecordView& v) {
         EXPECT_EQ(as<PointRecord>(v).point, (Point{7, 8}));
     }},
    // A pattern blit has no source: no bitmap, an identity source transform.
    {"PatBlt", [](MetafileDC& dc) { return dc.pat_blt(10, 20, 30, 40, PATINVERT); },
     "4c000000 64000000 0a000000 14000000 27000000 3b000000 0a000000 14000000 1e000000 28000000 "
     "49005a00 00000000 00000000 0000803f 00000000 00000000 0000803f 00000000 00000000 "
     "00000000 00000000 00000000 00000000 00000000 00000000",
     [](const RecordView& v) {
         // The bounds in the bytes include their last pixel: 10 + 30 - 1 = 39 (0x27) and 20 + 40 -
         // 1 = 59 (0x3b). The two 0000803f groups are the float 1.0, the diagonal of the identity
         // transform.
         const auto& r = as<BitBltRecord>(v);
         EXPECT_EQ(r.dest, (Point{10, 20}));
         EXPECT_EQ(r.destSize, (Size{30, 40}));
         EXPECT_EQ(r.rop, PATINVERT);
         EXPECT_TRUE(r.bitmapInfo.empty());
     }},
    // The stock font's height is unknown, so the text box is estimated 16 pixels high.
    {"ExtTextOutW",
     [](MetafileDC& dc) {
         // The advances add up to 19, so the text spans x 7 to 25 and, 16 pixels high, y 8 to 23.
         // Joined with the opaque rectangle this gives the bounds 1, 2, 25, 23. The string starts
         // at byte 76 and takes 4 bytes, which puts the advances at 80 (0x50).
         const std::int32_t dx[] = {9, 10};
         return dc.ext_text_out_w({7, 8}, ETO_OPAQUE, Rect{1, 2, 3, 4}, u"Hi", dx);
     },
     "54000000 58000000 01000000 02000000 19000000 17000000 01000000 df7b0741 39760741 "
     "07000000 08000000 02000000 4c000000 02000000 01000000 02000000 03000000 04000000 "
     "50000000 48006900 09000000 0a000000",
     [](const RecordView& v) {
         const auto& r = as<ExtTextOutRecord>(v);
         EXPECT_EQ(r.reference, (Point{7, 8}));
         EXPECT_EQ(r.options, ETO_OPAQUE);
         EXPECT_EQ(r.rect, (Rect{1, 2, 3, 4}));
         EXPECT_EQ(r.text, u"Hi");
         EXPECT_EQ(r.dx, (std::vector<std::int32_t>{9, 10}));
         EXPECT_EQ(r.graphicsMode, GM_COMPATIBLE);
     }},
    // Without advances and without a measurer the record says so with offDx 0.
    {"ExtTextOutWithoutAdvances",
     [](MetafileDC& dc) {
         // Three units take 6 bytes and are padded to 8, so the record is 76 + 8 = 84 bytes
         // (0x54). The missing rectangle is written as four zeros. The bounds end at x 47, which
         // is three units estimated at 16 pixels each.
         return dc.ext_text_out_w({0, 0}, 0, std::nullopt, u"abc");
     },
     "54000000 54000000 00000000 00000000 2f000000 0f000000 01000000 df7b0741 39760741 "
     "00000000 00000000 03000000 4c000000 00000000 00000000 00000000 00000000 00000000 "
     "00000000 61006200 63000000",
     [](const RecordView& v) {
         const auto& r = as<ExtTextOutRecord>(v);
         EXPECT_EQ(r.text, u"abc");
         // An empty list tells the reader that the widths are unknown, which is different from
         // advances of zero.
         EXPECT_TRUE(r.dx.empty());
     }},
};

// Holds no state of its own; it ties the case type to the parameterized test.
class RecordKinds : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordKinds, BytesAndDecodedFields) {
    const RecordCase& c = GetParam();
    // A failed ASSERT_TRUE leaves just the lambda, so the comparisons below still run. The
    // metafile is kept in a variable because the record is a reference into it.
    const auto metafile = emf_test::record([&](MetafileDC& dc) { ASSERT_TRUE(c.draw(dc)); });
    const EmfRecord& record = last_drawn(metafile);
    EXPECT_EQ(emf_test::hex(record.bytes), c.bytes);
    c.check(record.view);
}

// The case name becomes part of the test name, so names must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Emf, RecordKinds, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecordKindsMore, FontRecordCarriesTheLogFontInTheFullLayout) {
    LogFont font;
    // A negative height asks for the character height without internal leading. It is stored as
    // d6ffffff.
    font.height = -42;
    font.width = 7;
    font.escapement = 900;
    font.orientation = 900;
    font.weight = 700;
    font.italic = 1;
    font.charSet = 1;
    font.outPrecision = 3;
    font.clipPrecision = 2;
    font.quality = 2;
    font.pitchAndFamily = 0x22;
    // The name is UTF-8 here but UTF-16 in the record. The Ä is two bytes and one unit, so a cut
    // counted in bytes would lose one letter too many. The field has 32 units, the last kept for
    // the terminator.
    font.faceName = "Times New Roman Ä and a name far longer than thirty-one units";
    const auto metafile = emf_test::record([&](MetafileDC& dc) { dc.create_font_indirect(font); });
    const EmfRecord& record = last_drawn(metafile);
    EXPECT_EQ(record.bytes.size(), 332u);
    // These 40 bytes are type, size, index and the 28 bytes of the font description before the
    // face name: five numbers of 4 bytes, then eight single bytes.
    EXPECT_EQ(emf_test::hex(record.bytes.first(40)),
              "52000000 4c010000 01000000 d6ffffff 07000000 84030000 84030000 bc020000 "
              "01000001 03020222");
    const auto& decoded = std::get<CreateFontRecord>(record.view);
    // Starts from the font as given and changes the name alone, so the other fields must come back
    // unaltered.
    LogFont expected = font;
    expected.faceName = "Times New Roman Ä and a name fa";  // 31 UTF-16 units
    EXPECT_EQ(decoded.font, expected);
}

TEST(RecordKindsMore, StretchDIBitsCopiesHeaderTableAndOnlyTheBitsTheBitmapHas) {
    // 1 bit per pixel, 8 x 2, two colours: header 40 + table 8, rows of 4 bytes.
    std::vector<std::uint8_t> info(48, 0);
    info[0] = 40;
    info[4] = 8;
    info[8] = 2;
    info[12] = 1;
    info[14] = 1;
    info[44] = info[45] = info[46] = 0xFF;  // colour 1 white
    // Eight pixels of 1 bit are one byte, padded to a row of 4, and two rows make 8 bytes. The two
    // 0xEE bytes must not reach the record.
    const std::vector<std::uint8_t> bits = {0xA5, 0, 0, 0, 0x5A, 0, 0, 0, 0xEE, 0xEE};  // 2 extra
    const auto metafile = emf_test::record([&](MetafileDC& dc) {
        // The negative height draws upwards from y = 20, so the rows covered are 0 to 19. With x
        // from 10 to 10 + 80 - 1 = 89, the bounds are 10, 0, 89, 19.
        ASSERT_TRUE(dc.stretch_dibits(
            {{10, 20}, {80, -20}, {1, 0}, {7, 2}, info, bits, DIB_RGB_COLORS, SRCCOPY}));
    });
    const EmfRecord& record = last_drawn(metafile);
    // The fixed part, then the header with its colour table, then the bits: 136 bytes, or 0x88.
    // The offsets in the record follow from this, 80 (0x50) for the header and 128 (0x80) for the
    // bits.
    EXPECT_EQ(record.bytes.size(), 80u + 48u + 8u);
    EXPECT_EQ(emf_test::hex(record.bytes.first(80)),
              "51000000 88000000 0a000000 00000000 59000000 13000000 0a000000 14000000 "
              "01000000 00000000 07000000 02000000 50000000 30000000 80000000 08000000 "
              "00000000 2000cc00 50000000 ecffffff");
    const auto& r = std::get<StretchDIBitsRecord>(record.view);
    EXPECT_EQ(r.dest, (Point{10, 20}));
    EXPECT_EQ(r.destSize, (Size{80, -20}));
    EXPECT_EQ(r.src, (Point{1, 0}));
    EXPECT_EQ(r.srcSize, (Size{7, 2}));
    EXPECT_EQ(r.rop, SRCCOPY);
    EXPECT_EQ(std::vector<std::uint8_t>(r.bitmapInfo.begin(), r.bitmapInfo.end()), info);
    EXPECT_EQ(std::vector<std::uint8_t>(r.bits.begin(), r.bits.end()),
              std::vector<std::uint8_t>(bits.begin(), bits.begin() + 8));
}

TEST(RecordKindsMore, HeaderAndEofOfAnEmptyPicture) {
    MetafileSetup setup;
    // Pixels first, then millimetres. The header repeats the millimetres as micrometres near its
    // end: 50000 (50c30000) and 70000 (70110100).
    setup.reference = {{600, 800}, {50, 70}};
    // The frame counts hundredths of a millimetre, so 5000 x 7000 is the same 50 x 70 mm.
    setup.frame = Rect{0, 0, 5000, 7000};
    // The explicit length keeps the zero in the middle; without it the string would end after
    // "KB".
    setup.description = std::string("KB\0p", 4);
    // With nothing drawn the bounds are 0, 0, -1, -1, the right edge left of the left one, which
    // marks them as empty. The header still counts 2 records and 120 + 20 = 140 bytes (0x8c).
    const auto metafile = emf_test::record([](MetafileDC&) {}, setup);
    // 108 bytes of header, then "KB\0p\0\0" in UTF-16.
    EXPECT_EQ(emf_test::hex(metafile.records()[0].bytes),
              "01000000 78000000 00000000 00000000 ffffffff ffffffff 00000000 00000000 "
              "88130000 581b0000 20454d46 00000100 8c000000 02000000 01000000 06000000 "
              "6c000000 00000000 58020000 20030000 32000000 46000000 00000000 00000000 "
              "00000000 50c30000 70110100 4b004200 00007000 00000000");
    // The two closing zeros are dropped on reading, while the one between the parts stays.
    EXPECT_EQ(metafile.header().description, std::string("KB\0p", 4));
    // The end record has no palette, and its last field repeats its own size, 20, so that a reader
    // can find its start from the end of the file.
    EXPECT_EQ(emf_test::hex(metafile.records()[1].bytes),
              "0e000000 14000000 00000000 10000000 14000000");
}

}  // namespace
