// TextRecord, OutputRecord and BitmapRecord: fields at their offsets, variable parts bounded by
// the record, and the writer laying out the same bytes.

#include <gtest/gtest.h>

#include <vector>

#include "hand_bytes.h"
#include "printconv/spool/drawing_records.h"
#include "printconv/spool/spool_error.h"
#include "printconv/spool/spool_writer.h"

namespace sp = printconv::spool;
using spool_test::Bytes;
using spool_test::put;
using spool_test::record;

namespace {

// A text record payload with a distinct value in every field that is read, 0xCC in the bytes
// that are not, and the characters (and advances) behind the fixed part.
Bytes text_payload(std::string_view chars, const std::vector<std::int16_t>& advances,
                   std::uint16_t options) {
    // The fixed part of the payload is 147 bytes, so the characters begin at payload offset 147
    // and the advances right behind the last character. The filler shows up in any comparison that
    // touches a byte no field covers.
    Bytes p(147, 0xCC);
    put<std::int16_t>(p, 0, -5);
    put<std::int16_t>(p, 2, 320);
    // The clip takes bytes 4 to 19 as 10, 11, 12, 13 and the opaque rectangle bytes 20 to 35 as
    // -20 to -23. Since no two edges are equal, swapped edges or swapped rectangles fail the test.
    for (int i = 0; i < 4; ++i)
        put<std::int32_t>(p, 4 + 4 * i, 10 + i);
    for (int i = 0; i < 4; ++i)
        put<std::int32_t>(p, 20 + 4 * i, -20 - i);
    // The count is taken from the characters given, so the payload is consistent as built. Tests
    // that need a false count overwrite offset 36 afterwards.
    put<std::uint16_t>(p, 36, static_cast<std::uint16_t>(chars.size()));
    put<std::int16_t>(p, 52, 7);
    put<std::int16_t>(p, 60, -2);
    put<std::uint32_t>(p, 62, 0x00FFEEDD);
    put<std::uint32_t>(p, 66, 0x00112233);
    put<std::int16_t>(p, 80, 117);
    put<std::int16_t>(p, 82, 40);
    put<std::int16_t>(p, 84, 900);
    put<std::int16_t>(p, 86, 450);
    put<std::int16_t>(p, 88, 700);
    put<std::uint8_t>(p, 90, 1);
    put<std::uint8_t>(p, 93, 3);
    put<std::uint8_t>(p, 94, 2);
    // The face name field is the 32 bytes from 100 to 131. It is cleared first so that a shorter
    // name ends at a NUL instead of running on into the 0xCC filler.
    for (int i = 0; i < 32; ++i)
        p[100 + i] = 0;
    spool_test::put_text(p, 100, "Times New Roman");
    put<std::uint16_t>(p, 132, options);
    put<std::int16_t>(p, 134, 104);
    put<std::int16_t>(p, 136, 13);
    put<std::uint8_t>(p, 140, 1);
    put<std::int16_t>(p, 142, 400);
    put<std::uint8_t>(p, 144, 2);
    put<std::uint8_t>(p, 145, 32);
    put<std::uint8_t>(p, 146, 0x12);
    spool_test::put_text(p, 147, chars);
    // Advances are 16-bit values with no padding before them: behind three characters they start
    // at 150, 152 and 154, behind five at 152. They are written whatever the options say, so the
    // caller has to keep the widths option and the list in step.
    for (std::size_t i = 0; i < advances.size(); ++i) {
        put<std::int16_t>(p, 147 + chars.size() + 2 * i, advances[i]);
    }
    return p;
}

TEST(TextRecord, DecodesEveryFieldCharactersAndAdvances) {
    const Bytes payload = text_payload("Ab\xFC", {50, -3, 600}, 0x000E);
    const sp::TextRecord t = sp::parse_text_record(payload, 1000);
    EXPECT_EQ(t.x, -5);
    EXPECT_EQ(t.y, 320);
    EXPECT_EQ(t.clip, (sp::Rect{10, 11, 12, 13}));
    EXPECT_EQ(t.opaque, (sp::Rect{-20, -21, -22, -23}));
    EXPECT_EQ(t.charCount, 3);
    EXPECT_EQ(t.breakExtra, 7);
    EXPECT_EQ(t.charExtra, -2);
    EXPECT_EQ(t.backgroundColour, 0x00FFEEDDu);
    EXPECT_EQ(t.textColour, 0x00112233u);
    EXPECT_EQ(t.cellHeight, 117);
    EXPECT_EQ(t.averageWidth, 40);
    EXPECT_EQ(t.escapement, 900);
    EXPECT_EQ(t.orientation, 450);
    EXPECT_EQ(t.weight, 700);
    EXPECT_EQ(t.italic, 1);
    EXPECT_EQ(t.outPrecision, 3);
    EXPECT_EQ(t.clipPrecision, 2);
    EXPECT_EQ(t.faceName, "Times New Roman");
    EXPECT_EQ(t.options, sp::ETO_OPAQUE | sp::ETO_CLIPPED | sp::TEXT_HAS_WIDTHS);
    EXPECT_EQ(t.ascent, 104);
    EXPECT_EQ(t.internalLeading, 13);
    EXPECT_EQ(t.realizedItalic, 1);
    EXPECT_EQ(t.realizedWeight, 400);
    EXPECT_EQ(t.charSet, sp::SYMBOL_CHARSET);
    EXPECT_EQ(t.breakChar, 32);
    EXPECT_EQ(t.pitchAndFamily, 0x12);
    EXPECT_EQ(spool_test::as_text(t.characters), "Ab\xFC");
    // This has to be an ASSERT: without widths there would be no advance bytes for the calls below
    // to read.
    ASSERT_TRUE(t.hasWidths());
    EXPECT_EQ(t.advance(0), 50);
    EXPECT_EQ(t.advance(1), -3);
    EXPECT_EQ(t.advance(2), 600);

    // The writer puts every read field back at its offset (the unread ranges become zero).
    Bytes expected = payload;
    // The ranges are half-open and cover the 40 bytes of the fixed part that no field claims. Any
    // byte outside them has to survive the round trip unchanged, so a field added to the record
    // must also be taken out of this list.
    for (auto [from, to] :
         {std::pair{38, 52}, {54, 60}, {70, 80}, {91, 93}, {95, 100}, {138, 140}, {141, 142}}) {
        for (int i = from; i < to; ++i)
            expected[i] = 0;
    }
    EXPECT_EQ(sp::encode_text_record(t), expected);
}

// The name is 26 letters and 6 digits, exactly the 32 bytes of the field, so the field length has
// to end it. No character may be dropped to make room for a terminator.
TEST(TextRecord, AFaceNameFillingItsFieldHasNoNul) {
    Bytes p = text_payload("", {}, 0);
    spool_test::put_text(p, 100, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    EXPECT_EQ(sp::parse_text_record(p).faceName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
}

TEST(TextRecord, WithoutTheWidthsOptionAdvancesAreNotRead) {
    // The payload ends right behind the three characters, at byte 150. Parsing would fail if it
    // asked for advance bytes here, because none exist.
    const Bytes p = text_payload("xyz", {}, sp::ETO_OPAQUE);
    const sp::TextRecord t = sp::parse_text_record(p);
    EXPECT_FALSE(t.hasWidths());
    EXPECT_TRUE(t.advanceBytes.empty());
    EXPECT_EQ(t.characters.size(), 3u);
}

TEST(TextRecord, PartsRunningPastTheRecordAreFormatErrors) {
    struct Case {
        const char* what;
        Bytes payload;
        std::size_t errorAt;  // payload offset
    };
    // Four of the five announced characters remain. The error names the place where the characters
    // start, 147, not the first missing byte.
    Bytes charsCut = text_payload("Hello", {}, 0);
    charsCut.resize(147 + 4);
    // Five characters put the advances at 147 + 5 = 152, and nine of their ten bytes remain. The
    // characters themselves are whole, so the error has to point at the advances.
    Bytes advancesCut = text_payload("Hello", {1, 2, 3, 4, 5}, sp::TEXT_HAS_WIDTHS);
    advancesCut.pop_back();
    Bytes countTooLarge = text_payload("Hi", {}, 0);
    put<std::uint16_t>(countTooLarge, 36, 0xFFFF);
    // The payload is one byte short of the 147-byte fixed part, which is reported at the start of
    // the payload, offset 0.
    Bytes fixedCut = text_payload("", {}, 0);
    fixedCut.resize(146);
    const Case cases[] = {
        {"characters cut", charsCut, 147},
        {"advances cut", advancesCut, 152},
        {"character count beyond the record", countTooLarge, 147},
        {"fixed part cut", fixedCut, 0},
    };
    // The second argument is the base that error offsets are counted from, so the expected values
    // are 5147, 5152, 5147 and 5000. FAIL() returns from the test, so the first case that parses
    // without an error also ends the loop.
    for (const auto& c : cases) {
        try {
            sp::parse_text_record(c.payload, 5000);
            FAIL() << c.what << ": no error";
        } catch (const sp::SpoolFormatError& e) {
            EXPECT_EQ(e.offset(), 5000 + c.errorAt) << c.what;
        }
    }
}

TEST(TextRecord, RecordOverloadReportsFileOffsets) {
    // With 30 bytes in front, an offset counted from the record or from the payload cannot pass
    // for one counted from the file.
    Bytes file(30, 0);
    Bytes p = text_payload("Hello", {}, 0);
    // Three of the five characters remain. The record is built after the cut and carries its true
    // size, so the framing is sound and the error can only come from the text parser: 30 + 8 for
    // the head + 147 = 185.
    p.resize(150);
    spool_test::append(file, record(0, p));
    try {
        sp::parse_text_record(sp::read_record(file, 30));
        FAIL();
    } catch (const sp::SpoolFormatError& e) {
        EXPECT_EQ(e.offset(), 30u + 8 + 147);
    }
}

Bytes output_payload(const std::vector<sp::Point>& points) {
    // The fixed part is 86 bytes and each point adds 8. Bytes 36 to 69 are never set, so they keep
    // the filler that the round-trip test later clears.
    Bytes p(86, 0xCC);
    put<std::uint16_t>(p, 0, sp::STYLE_ALTPOLYGON);
    put<std::uint16_t>(p, 2, static_cast<std::uint16_t>(points.size()));
    // The low four bits answer the four questions the test asks about pen, brush, clip and
    // inversion. The high byte is set as well because the parser has to hand back the whole word
    // unmasked.
    put<std::uint16_t>(p, 4, 0xFF0F);
    put<std::uint32_t>(p, 6, 0x000000FF);
    put<std::int16_t>(p, 10, sp::PS_DASHDOT);
    put<std::int32_t>(p, 12, 1);
    put<std::int32_t>(p, 16, -9);
    put<std::uint32_t>(p, 20, 0x00FF0000);
    put<std::int16_t>(p, 24, sp::BS_HATCHED);
    put<std::int16_t>(p, 26, 5);
    put<std::int16_t>(p, 28, sp::R2_XORPEN);
    put<std::int16_t>(p, 30, sp::BK_OPAQUE);
    put<std::uint32_t>(p, 32, 0x00ABCDEF);
    for (int i = 0; i < 4; ++i)
        put<std::int32_t>(p, 70 + 4 * i, 100 * (i + 1));
    // Point i has x at 86 + 8 * i and y four bytes later, so the third point sits at 102 and 106.
    for (std::size_t i = 0; i < points.size(); ++i) {
        put<std::int32_t>(p, 86 + 8 * i, points[i].x);
        put<std::int32_t>(p, 90 + 8 * i, points[i].y);
    }
    return p;
}

TEST(OutputRecord, DecodesPenBrushDrawModeClipAndPoints) {
    // The coordinates are full 32-bit values: -70000 does not fit in 16 bits, and the last point
    // holds both extremes. The minimum is written as a subtraction because 2147483648 alone does
    // not fit an int.
    const std::vector<sp::Point> points = {{0, 0}, {-70000, 3}, {2147483647, -2147483647 - 1}};
    const Bytes payload = output_payload(points);
    const sp::OutputRecord o = sp::parse_output_record(payload);
    EXPECT_EQ(o.style, sp::STYLE_ALTPOLYGON);
    EXPECT_EQ(o.pointCount, 3);
    EXPECT_EQ(o.flags, 0xFF0F);
    EXPECT_TRUE(o.hasPen() && o.hasBrush() && o.hasClip() && o.patInvert());
    EXPECT_EQ(o.pen, (sp::Pen{0x000000FF, sp::PS_DASHDOT, 1, -9}));
    EXPECT_EQ(o.brush, (sp::Brush{0x00FF0000, sp::BS_HATCHED, 5}));
    EXPECT_EQ(o.drawMode, (sp::DrawMode{sp::R2_XORPEN, sp::BK_OPAQUE, 0x00ABCDEF}));
    EXPECT_EQ(o.clip, (sp::Rect{100, 200, 300, 400}));
    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(o.point(i), points[i]);

    Bytes expected = payload;
    for (int i = 36; i < 70; ++i)
        expected[i] = 0;
    EXPECT_EQ(sp::encode_output_record(o), expected);
    // pack_points yields only the point bytes, without count or fixed part, so it is compared with
    // the payload from byte 86 on.
    EXPECT_EQ(sp::pack_points(points), Bytes(payload.begin() + 86, payload.end()));
}

TEST(OutputRecord, PointsPastTheRecordAndShortFixedPartAreFormatErrors) {
    // Two points need 86 + 16 = 102 bytes and 101 remain, so the last y is incomplete.
    Bytes cut = output_payload({{1, 2}, {3, 4}});
    cut.pop_back();
    EXPECT_THROW(sp::parse_output_record(cut), sp::SpoolFormatError);
    Bytes countTooLarge = output_payload({{1, 2}});
    // A count of 65535 would need 86 + 8 * 65535 = 524366 bytes, while the payload has 94.
    put<std::uint16_t>(countTooLarge, 2, 0xFFFF);
    EXPECT_THROW(sp::parse_output_record(countTooLarge), sp::SpoolFormatError);
    EXPECT_THROW(sp::parse_output_record(Bytes(85, 0)), sp::SpoolFormatError);
    // No points at all is valid: the record is then exactly its 86-byte fixed part.
    EXPECT_NO_THROW(sp::parse_output_record(output_payload({})));
}

// A bitmap record payload: geometry, BITMAPINFOHEADER, `tableBytes` of colour table, then
// `bitsBytes` of pixel bits; the pixel bits offset points right behind the table unless given.
Bytes bitmap_payload(std::uint16_t bitCount, std::uint32_t coloursUsed, std::uint32_t compression,
                     std::size_t tableBytes, std::size_t bitsBytes, std::int64_t pixelOffset = -1) {
    // The fixed part is 32 bytes of geometry, the pixel bits offset, a 16-byte clip and, from byte
    // 52, the 40-byte info header, 92 bytes in all.
    Bytes p(92, 0);
    const std::int32_t geometry[] = {10, 20, 640, -320, 1, 2, 63, 30};
    for (int i = 0; i < 8; ++i)
        put<std::int32_t>(p, 4 * i, geometry[i]);
    // This offset counts from the start of the record, not of the payload. With the 8-byte head
    // the colour table starts at 92 + 8 = 100, so a table of 1024 bytes puts the pixel bits at
    // 1124.
    put<std::uint32_t>(
        p, 32, static_cast<std::uint32_t>(pixelOffset < 0 ? 100 + tableBytes : pixelOffset));
    for (int i = 0; i < 4; ++i)
        put<std::int32_t>(p, 36 + 4 * i, 5 + i);
    put<std::uint32_t>(p, 52, 40);
    put<std::int32_t>(p, 56, 64);
    put<std::int32_t>(p, 60, -32);
    put<std::uint16_t>(p, 64, 1);
    put<std::uint16_t>(p, 66, bitCount);
    put<std::uint32_t>(p, 68, compression);
    put<std::uint32_t>(p, 72, static_cast<std::uint32_t>(bitsBytes));
    // The two resolutions differ by one so that swapping them is noticed.
    put<std::int32_t>(p, 76, 23622);
    put<std::int32_t>(p, 80, 23621);
    put<std::uint32_t>(p, 84, coloursUsed);
    put<std::uint32_t>(p, 88, 7);
    for (std::size_t i = 0; i < tableBytes; ++i)
        p.push_back(static_cast<std::uint8_t>(i));
    for (std::size_t i = 0; i < bitsBytes; ++i)
        p.push_back(0xB0);
    return p;
}

TEST(BitmapRecord, DecodesGeometryInfoHeaderColourTableAndPixelBits) {
    Bytes file(17, 0);
    const Bytes payload = bitmap_payload(8, 0, sp::BI_RGB, 1024, 2048);
    spool_test::append(file, record(2, payload));
    const sp::BitmapRecord b = sp::parse_bitmap_record(sp::read_record(file, 17));
    EXPECT_EQ(b.destX, 10);
    EXPECT_EQ(b.destY, 20);
    EXPECT_EQ(b.destWidth, 640);
    EXPECT_EQ(b.destHeight, -320);
    EXPECT_EQ(b.srcX, 1);
    EXPECT_EQ(b.srcY, 2);
    EXPECT_EQ(b.srcWidth, 63);
    EXPECT_EQ(b.srcHeight, 30);
    EXPECT_EQ(b.pixelBitsOffset, 100u + 1024);
    EXPECT_EQ(b.clip, (sp::Rect{5, 6, 7, 8}));
    EXPECT_TRUE(b.hasClip());
    const sp::BitmapInfoHeader expected{40, 64, -32, 1, 8, 0, 2048, 23622, 23621, 0, 7};
    EXPECT_EQ(b.info, expected);
    EXPECT_EQ(b.colourTable.size(), 1024u);
    // The spans are compared by address: table and pixel bits are views into the file buffer, at
    // 117 and 1141. The buffer therefore has to outlive the parsed record.
    EXPECT_EQ(b.colourTable.data(), file.data() + 17 + 100);
    EXPECT_EQ(b.header.size(), 92u + 1024);
    EXPECT_EQ(b.pixelBits.data(), file.data() + 17 + 100 + 1024);
    EXPECT_EQ(b.pixelBits.size(), 2048u);
    EXPECT_EQ(sp::encode_bitmap_record(b), payload);
}

TEST(BitmapRecord, ColourTableSizeFollowsTheInfoHeader) {
    struct Case {
        std::uint16_t bitCount;
        std::uint32_t coloursUsed;
        std::uint32_t compression;
        std::size_t entries;
    };
    // With no colours used, up to 8 bits give 2^bitCount entries, so 4 bits give 16, and 24 or 32
    // bits give none. A nonzero count replaces that, as 2 does at 8 bits, and compression 3 gives
    // three entries at 16 and 32 bits. An entry is 4 bytes.
    const Case cases[] = {
        {1, 0, 0, 2},  {4, 0, 0, 16}, {8, 0, 0, 256}, {8, 2, 0, 2},  {24, 0, 0, 0},
        {24, 5, 0, 5}, {16, 0, 3, 3}, {32, 0, 3, 3},  {32, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Bytes file;
        spool_test::append(file, record(2, bitmap_payload(c.bitCount, c.coloursUsed, c.compression,
                                                          4 * c.entries, 16)));
        const sp::BitmapRecord b = sp::parse_bitmap_record(sp::read_record(file, 0));
        EXPECT_EQ(b.colourTable.size(), 4 * c.entries) << c.bitCount << " bits";
        EXPECT_EQ(b.pixelBits.size(), 16u);
    }
}

TEST(BitmapRecord, DamagedRecordsAreFormatErrors) {
    struct Case {
        const char* what;
        Bytes payload;
    };
    // The cases sit close to the limits. The cut table has 1020 of 1024 bytes; offset 104 falls
    // inside a table spanning 100 to 107; offset 165 is one past a record of 164 bytes. For
    // 0xFFFFFFFF colours, the table size of four times that does not fit in 32 bits.
    const Case cases[] = {
        {"fixed part cut", Bytes(91, 0)},
        {"colour table cut", bitmap_payload(8, 0, 0, 1020, 0, 1124)},
        {"colours used beyond the record", bitmap_payload(8, 0xFFFFFFFF, 0, 1024, 64)},
        {"pixel bits inside the colour table", bitmap_payload(8, 2, 0, 8, 64, 104)},
        {"pixel bits inside the fixed part", bitmap_payload(24, 0, 0, 0, 64, 40)},
        {"pixel bits past the record", bitmap_payload(24, 0, 0, 0, 64, 100 + 65)},
        {"pixel bits offset near 2^32", bitmap_payload(24, 0, 0, 0, 64, 0xFFFFFFFF)},
    };
    for (const auto& c : cases) {
        const Bytes file = record(2, c.payload);
        EXPECT_THROW(sp::parse_bitmap_record(sp::read_record(file, 0)), sp::SpoolFormatError)
            << c.what;
    }
    // Pixel bits that start at the record's end are empty, not an error: whether they suffice
    // is the bitmap translator's question.
    const Bytes empty = record(2, bitmap_payload(24, 0, 0, 0, 0));
    EXPECT_TRUE(sp::parse_bitmap_record(sp::read_record(empty, 0)).pixelBits.empty());
}

}  // namespace
