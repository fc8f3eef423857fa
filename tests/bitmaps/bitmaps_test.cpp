// The bitmap translator: which records are held, glued and drawn, what the image rows hold, and
// what it does with records that do not fit their own bytes.

#include "printconv/pagexlate/bitmaps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "bitmap_record_builder.h"
#include "pdfwriter/pdf.h"
#include "platform/emf/emf_reader.h"
#include "platform/emf/metafile_dc.h"
#include "printconv/pagexlate/bitmap_rows.h"
#include "printconv/pagexlate/page_translation.h"

namespace printconv {
namespace {

using brevilo_test::BitmapDesc;
using brevilo_test::BitmapRecords;
using brevilo_test::grey_table;

// The header is copied and the samples own their bytes in a vector, so a check can still read both
// after the sink call that delivered them.
struct Drawn {
    BandHeader header;
    ImageSamples samples;
};

// Collects what the translator hands out for drawing, converted as the writer would get it.
struct Sink {
    std::vector<Drawn> images;
    BandSink fn() {
        // The function captures this, so the Sink has to stay in place for as long as the function
        // is used. A failed ASSERT_TRUE leaves only the lambda: the image is then absent from
        // images, and the size checks in the tests fail as well.
        return [this](const BandImage& image) {
            auto samples = band_image_samples(image);
            ASSERT_TRUE(samples.has_value());
            images.push_back({image.header, std::move(*samples)});
        };
    }
};

// An 8-bit band of 60 bottom-up rows, 4 pixels wide, at destination y; stored row r holds the
// pixels {tag, r, 7, 9}.
BitmapDesc eight_bit_band(std::uint8_t tag, std::int32_t destY) {
    // Depth, width, height and source rectangle are left at the BitmapDesc defaults, which the
    // checks below take to be 8 bits and 4 by 60 pixels from the corner of the bitmap.
    BitmapDesc s;
    s.colourTable = grey_table(8);
    s.dest = {0, destY, 4, 60};
    // Bitmap rows are padded to a multiple of four bytes. Four 8-bit pixels fill that exactly, so
    // the 60 rows take 240 bytes and hold no padding.
    for (int r = 0; r < 60; ++r)
        s.bits.insert(s.bits.end(), {tag, std::uint8_t(r), 7, 9});
    return s;
}

// imagesAfterEach needs one entry for each record, as the loop indexes it by record number. A case
// whose last entry is 0 must set flush, because check runs only once exactly one image has been
// handed out.
struct WorkedCase {
    const char* name;
    std::vector<BitmapDesc> records;
    std::vector<std::size_t> imagesAfterEach;  // images handed out after each record
    bool flush;
    std::function<void(const std::vector<Drawn>&)> check;
};

TEST(BitmapBands, WorkedCases) {
    std::vector<WorkedCase> cases;

    // After three records 180 rows are held and nothing has been drawn. The fourth brings the band
    // to 240 rows, and the image comes out within that same call, without a flush.
    cases.push_back({"four 60-line 8-bit bands become one 240-line image, lowest band first",
                     {eight_bit_band(1, 0), eight_bit_band(2, 60), eight_bit_band(3, 120),
                      eight_bit_band(4, 180)},
                     {0, 0, 0, 1},
                     false,
                     [](const std::vector<Drawn>& images) {
                         const Drawn& d = images[0];
                         EXPECT_EQ(d.header.srcHeight, 240);
                         EXPECT_EQ(d.header.destHeight, 240);
                         EXPECT_EQ(d.header.destY, 0);
                         EXPECT_EQ(d.samples.paletteEntries, 256);
                         EXPECT_EQ(d.samples.bitsPerComponent, 8);
                         ASSERT_EQ(d.samples.data.size(), 240u * 4);
                         for (int i = 0; i < 240; ++i) {
                             SCOPED_TRACE(i);
                             // The band lowest on the page supplies the first rows: image row 0
                             // has tag 4 - 0 = 4, row 60 has tag 3, and row 239 has tag 4 - 3 = 1.
                             EXPECT_EQ(d.samples.data[4 * i], 4 - i / 60);  // band 4 first
                             EXPECT_EQ(d.samples.data[4 * i + 1], i % 60);  // bottom line first
                         }
                     }});

    BitmapDesc photo;
    photo.bitCount = 24;
    photo.width = 2;
    photo.height = 300;
    photo.dest = {10, 20, 2, 300};
    photo.src = {0, 0, 2, 300};
    // Two 24-bit pixels take 6 bytes, so each stored row ends in two padding bytes. The samples
    // drop them, which is why the check expects 300 * 6 bytes and not 300 * 8. Stored B, G, R = 1,
    // 2, 3 comes out as 3, 2, 1.
    for (int r = 0; r < 300; ++r)
        photo.bits.insert(photo.bits.end(), {1, 2, 3, 4, 5, 6, 0, 0});
    cases.push_back({"a 300-line 24-bit band is written at once as RGB",
                     {photo},
                     {1},
                     false,
                     [](const std::vector<Drawn>& images) {
                         const Drawn& d = images[0];
                         EXPECT_EQ(d.samples.paletteEntries, 0);
                         EXPECT_EQ(d.samples.components, 3);
                         ASSERT_EQ(d.samples.data.size(), 300u * 6);
                         const std::vector<std::uint8_t> first(d.samples.data.begin(),
                                                               d.samples.data.begin() + 6);
                         EXPECT_EQ(first, (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4}));
                     }});

    // Bit-field masks: 16-bit 5-6-5 and 32-bit with red in the low byte. Green 160 in 5-6-5 is
    // the field 39 of 63, which reads back as 157; a 5-5-5 reading made it (8, 57, 0).
    const auto masks = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        std::vector<std::uint8_t> table;
        // Each mask becomes four bytes, lowest first, in the order red, green, blue: 0xF800 is
        // stored as 00 F8 00 00.
        for (std::uint32_t m : {r, g, b})
            for (int i = 0; i < 4; ++i)
                table.push_back(static_cast<std::uint8_t>(m >> (8 * i)));
        return table;
    };
    BitmapDesc fields565;
    fields565.bitCount = 16;
    // Compression 3 is BI_BITFIELDS, where three masks stand in the place of the colour table.
    fields565.compression = 3;
    fields565.width = 3;
    fields565.height = 300;
    fields565.dest = {0, 0, 3, 300};
    fields565.src = {0, 0, 3, 300};
    fields565.colourTable = masks(0xF800, 0x07E0, 0x001F);
    // The pixels are 0x04E0, 0xF800 and 0x001F, low byte first, then two padding bytes. For the
    // first, (0x04E0 & 0x07E0) >> 5 = 39, and 39 * 255 / 63 = 157.86 is cut to 157, so a
    // conversion that rounds would fail here. The full red and blue fields, 31 of 31, give 255.
    for (int r = 0; r < 300; ++r)
        fields565.bits.insert(fields565.bits.end(), {0xE0, 0x04, 0x00, 0xF8, 0x1F, 0x00, 0, 0});
    cases.push_back({"16-bit pixels with 5-6-5 masks are read through their masks",
                     {fields565},
                     {1},
                     false,
                     [](const std::vector<Drawn>& images) {
                         const auto& data = images[0].samples.data;
                         ASSERT_GE(data.size(), 9u);
                         EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + 9),
                                   (std::vector<std::uint8_t>{0, 157, 0, 255, 0, 0, 0, 0, 255}));
                     }});
    // The copy keeps the compression and the 3 by 300 geometry. Only the depth, the masks and the
    // bits differ.
    BitmapDesc fields32 = fields565;
    fields32.bitCount = 32;
    fields32.colourTable = masks(0x0000FF, 0x00FF00, 0xFF0000);
    fields32.bits.clear();
    // With red in the low byte the stored order is already R, G, B, so 10, 20, 30 must come out
    // unchanged. Code that ignored the masks and assumed B, G, R would return 30, 20, 10. Three
    // 4-byte pixels need no padding.
    for (int r = 0; r < 300; ++r)
        fields32.bits.insert(fields32.bits.end(), {10, 20, 30, 0, 1, 2, 3, 0, 200, 0, 100, 0});
    cases.push_back({"32-bit pixels with red in the low byte are read through their masks",
                     {fields32},
                     {1},
                     false,
                     [](const std::vector<Drawn>& images) {
                         const auto& data = images[0].samples.data;
                         ASSERT_GE(data.size(), 9u);
                         EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + 9),
                                   (std::vector<std::uint8_t>{10, 20, 30, 1, 2, 3, 200, 0, 100}));
                     }});

    BitmapDesc scan;
    scan.bitCount = 1;
    scan.width = 16;
    scan.height = 1;
    scan.colourTable = {0, 0, 0, 0, 255, 255, 255, 0};
    // Ten pixels are drawn, starting at pixel 3 of the 16 in the row, so the first one lies in the
    // middle of a byte.
    scan.src = {3, 0, 10, 1};
    scan.dest = {0, 0, 10, 1};
    // The row is B3 5C, and the two FF bytes are padding. B3 5C shifted left by three bits is 9A
    // E0. The ten drawn pixels fill 9A and the top two bits of E0. Had the padding been pulled in,
    // the low three bits would be set and the last byte would be E7.
    scan.bits = {0xB3, 0x5C, 0xFF, 0xFF};
    cases.push_back({"a 1-bit record from source x 3 is shifted to the byte boundary",
                     {scan},
                     {0},
                     true,
                     [](const std::vector<Drawn>& images) {
                         const Drawn& d = images[0];
                         EXPECT_EQ(d.samples.paletteEntries, 2);
                         EXPECT_EQ(d.samples.components, 1);
                         EXPECT_EQ(d.samples.bitsPerComponent, 1);
                         // Bits 3..12 of B3 5C; nothing of the bytes beyond the drawn pixels.
                         EXPECT_EQ(d.samples.data, (std::vector<std::uint8_t>{0x9A, 0xE0}));
                     }});

    BitmapDesc highColour;
    highColour.bitCount = 16;
    highColour.width = 2;
    highColour.height = 1;
    highColour.src = highColour.dest = {0, 0, 2, 1};
    // Stored low byte first, these are 0x7FFF and 0x0421. Without masks the pixels are read as
    // 5-5-5: 31 of 31 gives 255, and 1 of 31 gives 255 / 31 = 8.
    highColour.bits = {0xFF, 0x7F, 0x21, 0x04};
    cases.push_back(
        {"16-bit 0x7FFF and 0x0421 become white and (8, 8, 8)",
         {highColour},
         {0},
         true,
         [](const std::vector<Drawn>& images) {
             EXPECT_EQ(images[0].samples.data, (std::vector<std::uint8_t>{255, 255, 255, 8, 8, 8}));
         }});

    BitmapDesc trueColour = highColour;
    trueColour.bitCount = 32;
    // The fourth byte of each pixel is 99 so that it would be noticed if it reached the samples.
    // The geometry is the one copied from the 16-bit case.
    trueColour.bits = {1, 2, 3, 99, 4, 5, 6, 99};
    cases.push_back(
        {"32-bit B, G, R, X become R, G, B",
         {trueColour},
         {0},
         true,
         [](const std::vector<Drawn>& images) {
             EXPECT_EQ(images[0].samples.data, (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4}));
         }});

    BitmapDesc topDown = eight_bit_band(5, 0);
    // A negative height means that the first stored row is the top line. Stored row 59 is then the
    // bottom line and has to be the first image row, with stored row 0 last.
    topDown.height = -60;
    cases.push_back({"a top-down band is turned so the bottom line comes first",
                     {topDown},
                     {0},
                     true,
                     [](const std::vector<Drawn>& images) {
                         EXPECT_EQ(images[0].samples.data[1], 59);
                         EXPECT_EQ(images[0].samples.data[4 * 59 + 1], 0);
                     }});

    BitmapDesc band = eight_bit_band(6, 0);
    // Source y counts from the first stored row here, so the image begins with stored row 10 and
    // has 50 rows.
    band.src = {0, 10, 4, 50};  // rows 10..59 of the bits
    band.dest = {0, 0, 4, 50};
    cases.push_back({"a band is drawn by the flush that precedes a record of another kind",
                     {band},
                     {0},
                     true,
                     [](const std::vector<Drawn>& images) {
                         EXPECT_EQ(images[0].header.srcHeight, 50);
                         EXPECT_EQ(images[0].samples.data[1], 10);
                     }});

    for (const WorkedCase& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapRecords records;
        // A fresh BitmapBands for each case keeps a band held by one case from being glued to the
        // next.
        BitmapBands bands;
        Sink sink;
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            take_bitmap_band(bands, records.view(c.records[i]), sink.fn());
            // Checking the count after each record pins down which call draws the image, not just
            // that it is drawn in the end.
            EXPECT_EQ(sink.images.size(), c.imagesAfterEach[i]) << "after record " << i;
        }
        if (c.flush) {
            flush_bitmap_bands(bands, sink.fn());
            EXPECT_FALSE(bands.held.has_value());
        }
        ASSERT_EQ(sink.images.size(), 1u);
        c.check(sink.images);
    }
}

// A record that does not continue the held band: the held one is drawn, the record is held.
TEST(BitmapBands, RecordsThatDoNotContinueTheBand) {
    struct Case {
        const char* name;
        // The change gets both records because one case has to alter the held band and not the one
        // that follows it.
        std::function<void(BitmapDesc& held, BitmapDesc& next)> change;
    };
    const std::vector<Case> cases = {
        {"another destination x", [](BitmapDesc&, BitmapDesc& n) { n.dest[0] = 1; }},
        {"a gap below the band", [](BitmapDesc&, BitmapDesc& n) { n.dest[1] = 61; }},
        {"above the band", [](BitmapDesc&, BitmapDesc& n) { n.dest[1] = -60; }},
        {"another palette", [](BitmapDesc&, BitmapDesc& n) { n.colourTable[4] = 200; }},
        {"another source x",
         [](BitmapDesc&, BitmapDesc& n) {
             // The width drops to 3 along with the shift, so columns 1 to 3 still lie inside the
             // 4-pixel bitmap. With a width of 4 the record would be skipped as not fitting, and
             // the held band would not be drawn.
             n.src = {1, 0, 3, 60};
         }},
        {"a top-down record", [](BitmapDesc&, BitmapDesc& n) { n.height = -60; }},
        // Gluing a bottom-up band in front of top-down rows would put the bands out of order.
        {"a top-down held band", [](BitmapDesc& h, BitmapDesc&) { h.height = -60; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapDesc held = eight_bit_band(1, 0);
        // Left unchanged, this record starts at y 60, just where the held band ends, and would be
        // glued to it. The one change made by the case is therefore what keeps the two apart.
        BitmapDesc next = eight_bit_band(2, 60);
        c.change(held, next);
        BitmapRecords records;
        BitmapBands bands;
        Sink sink;
        take_bitmap_band(bands, records.view(held), sink.fn());
        take_bitmap_band(bands, records.view(next), sink.fn());
        ASSERT_EQ(sink.images.size(), 1u);
        EXPECT_EQ(sink.images[0].header.srcHeight, 60);
        // Tag 1 and a height of 60 show that the image is the earlier band alone, with no rows of
        // the second record in it.
        EXPECT_EQ(sink.images[0].samples.data[0], 1);
        flush_bitmap_bands(bands, sink.fn());
        ASSERT_EQ(sink.images.size(), 2u);
        // The expected y is taken from the record, since some cases move it: 61 for the gap, -60
        // for the band above, and 60 otherwise.
        EXPECT_EQ(sink.images[1].header.destY, next.dest[1]);
    }
}

TEST(BitmapBands, ClipsMergeWhileGluing) {
    using spool::Rect;
    struct Case {
        const char* name;
        Rect heldClip;
        Rect nextClip;
        Rect merged;
    };
    // Clip rectangles include their right and bottom edges, and an empty Rect means no clip. In
    // the second case the record covers x 0 to 3 and y 60 to 119; joined with {1, 5, 2, 59} that
    // gives {0, 5, 3, 119}. In the third case the held band's destination is not joined in, so the
    // record's clip stands alone.
    const std::vector<Case> cases = {
        {"both clipped: the union", {0, 0, 3, 59}, {1, 60, 2, 100}, {0, 0, 3, 100}},
        {"only the band clipped: the record's destination joins it",
         {1, 5, 2, 59},
         {},
         {0, 5, 3, 119}},
        {"only the record clipped: its clip", {}, {0, 60, 3, 119}, {0, 60, 3, 119}},
        {"neither clipped: none", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapDesc held = eight_bit_band(1, 0);
        BitmapDesc next = eight_bit_band(2, 60);
        held.clip = c.heldClip;
        next.clip = c.nextClip;
        BitmapRecords records;
        BitmapBands bands;
        Sink sink;
        take_bitmap_band(bands, records.view(held), sink.fn());
        take_bitmap_band(bands, records.view(next), sink.fn());
        // The two bands make 120 rows, too few to be drawn at once, so the merged clip can be read
        // from the held header without a flush.
        ASSERT_TRUE(bands.held.has_value());
        EXPECT_EQ(bands.held->header.clip, c.merged);
    }
}

// Records whose rows are not all in their own bytes, or that have no image form, draw nothing
// and leave the held band as it was.
TEST(BitmapBands, RecordsThatDoNotFitAreSkipped) {
    struct Case {
        const char* name;
        std::function<void(BitmapDesc&)> damage;
    };
    // Each case breaks one condition of a record that otherwise fits its 240 bytes. The width of
    // 2^31 - 1 leaves the source rectangle inside the bitmap, but at 8 bits a pixel the row size
    // in bits no longer fits in 32 bits, so it must not wrap round to a small value.
    const std::vector<Case> cases = {
        {"bits one byte short", [](BitmapDesc& s) { s.bits.pop_back(); }},
        {"source rows beyond the bitmap",
         [](BitmapDesc& s) {
             s.src = {0, 1, 4, 60};
         }},
        {"source columns beyond the bitmap",
         [](BitmapDesc& s) {
             s.src = {1, 0, 4, 60};
         }},
        {"negative source x",
         [](BitmapDesc& s) {
             s.src = {-1, 0, 4, 60};
         }},
        {"no source width",
         [](BitmapDesc& s) {
             s.src = {0, 0, 0, 60};
         }},
        {"negative source height",
         [](BitmapDesc& s) {
             s.src = {0, 0, 4, -60};
         }},
        {"no destination width", [](BitmapDesc& s) { s.dest[2] = 0; }},
        {"2 bits per pixel",
         [](BitmapDesc& s) {
             // The colour table is changed to match the depth, so that the depth is the only
             // reason to skip the record.
             s.bitCount = 2;
             s.colourTable = grey_table(2);
         }},
        {"run-length compressed", [](BitmapDesc& s) { s.compression = 1; }},
        {"a width of 2^31 - 1", [](BitmapDesc& s) { s.width = 0x7FFFFFFF; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record lies directly below the held band, so it would be glued on if it were
        // accepted.
        BitmapDesc bad = eight_bit_band(9, 60);
        c.damage(bad);
        BitmapRecords records;
        BitmapBands bands;
        Sink sink;
        take_bitmap_band(bands, records.view(eight_bit_band(1, 0)), sink.fn());
        take_bitmap_band(bands, records.view(bad), sink.fn());
        // An empty sink shows that the skipped record did not push out the held band, and the 60
        // rows after the flush show that nothing was added to it.
        EXPECT_TRUE(sink.images.empty());
        flush_bitmap_bands(bands, sink.fn());
        ASSERT_EQ(sink.images.size(), 1u);
        EXPECT_EQ(sink.images[0].header.srcHeight, 60);
    }
}

// Geometry from a damaged or hostile driver, around the edges of the bits that exist: whatever
// is drawn is read from within the record (the sanitizer build checks every byte).
TEST(BitmapBands, ArbitraryGeometryStaysInsideTheRecord) {
    // The fixed seed gives the same 3000 records on every run, so a failing round can be repeated.
    std::uint32_t seed = 12345;
    const auto next = [&seed](int low, int high) {
        // Unsigned arithmetic wraps by definition, which this generator relies on. The low bits of
        // such a generator repeat after short periods, so they are shifted out before the
        // remainder is taken. Both bounds are included: next(0, 5) can return 0 to 5.
        seed = seed * 1103515245u + 12345u;
        return low + static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(high - low + 1));
    };
    const int bitCounts[] = {1, 4, 8, 16, 24, 32};
    for (int round = 0; round < 3000; ++round) {
        BitmapDesc s;
        s.bitCount = static_cast<std::uint16_t>(bitCounts[next(0, 5)]);
        s.width = next(-2, 40);
        s.height = next(-40, 40);
        // Values in a braced list are evaluated from left to right, so the sequence does not
        // depend on the compiler.
        s.src = {next(-2, 40), next(-2, 40), next(-2, 40), next(-2, 40)};
        s.dest = {0, next(-10, 10), next(-3, 3), next(-3, 3)};
        s.clip = next(0, 1) ? spool::Rect{} : spool::Rect{0, 0, 5, 5};
        if (s.bitCount <= 8) s.colourTable = grey_table(s.bitCount);
        // A 40 by 40 bitmap of 32 bits needs 6400 bytes and at most 2000 are supplied, so records
        // with too few bits turn up as well as complete ones.
        s.bits.assign(static_cast<std::size_t>(next(0, 2000)), 0xA5);
        BitmapRecords records;
        BitmapBands bands;
        Sink sink;
        take_bitmap_band(bands, records.view(s), sink.fn());
        // The second call meets whatever the first one left held, and the flush then draws what
        // remains. The sink converts every image it is given, so the rows are really read.
        take_bitmap_band(bands, records.view(s), sink.fn());
        flush_bitmap_bands(bands, sink.fn());
        for (const Drawn& d : sink.images) {
            ASSERT_GT(d.header.srcWidth, 0);
            ASSERT_GT(d.header.srcHeight, 0);
        }
    }
}

TEST(BitmapRows, PaletteEntriesBeyondTheStoredColoursAreBlack) {
    const std::vector<std::uint8_t> table = {10, 20, 30, 0, 40, 50, 60, 0};  // two BGRX quads
    // The table has 8 bytes although 256 entries are asked for. Each B, G, R, X quad becomes three
    // bytes, R first, so the two stored colours fill palette bytes 0 to 5 and the rest must be
    // zero.
    const RgbPalette palette = palette_from_colour_table(table, 256);
    EXPECT_EQ(palette[0], 30);
    EXPECT_EQ(palette[2], 10);
    EXPECT_EQ(palette[3], 60);
    EXPECT_EQ(palette[5], 40);
    for (std::size_t i = 6; i < palette.size(); ++i)
        ASSERT_EQ(palette[i], 0) << i;
}

TEST(BitmapRows, FourBitRowsFromAnOddPixel) {
    // Pixels 1..3 of 0x12 0x34: 2, 3, 4.
    std::uint8_t out[2] = {};
    const std::uint8_t row[] = {0x12, 0x34, 0x56, 0x78};
    // Pixel 1 is the low half of the first byte, so each output byte joins halves of two source
    // bytes. The last half byte is zero: a 5 there would mean that a fourth pixel had been read
    // from 0x56.
    convert_bitmap_row(row, 4, 1, 3, out);
    EXPECT_EQ(out[0], 0x23);
    EXPECT_EQ(out[1], 0x40);
}

// ---- The page metafile -----------------------------------------------------------------------

// The records a bitmap record leaves in a page metafile whose viewport origin is (50, 40).
std::vector<platform::emf::EmfRecord> metafile_records(
    const spool::BitmapRecord& record, std::optional<platform::emf::EnhMetafile>& keep) {
    auto dc = platform::emf::MetafileDC::create_in_memory({{{4960, 7016}, {210, 297}}, {}, ""});
    dc->set_viewport_org({50, 40});
    draw_bitmap_metafile(*dc, record);
    EXPECT_TRUE(dc->close());
    // The caller keeps the parsed metafile, so that whatever the returned records refer to in it
    // outlives this call.
    keep = platform::emf::EnhMetafile::parse(dc->take_bytes());
    EXPECT_TRUE(keep.has_value());
    // Leave out the header, the viewport record and EMR_EOF.
    const auto& all = keep->records();
    // This counts on set_viewport_org leaving exactly one record after the header.
    return {all.begin() + 2, all.end() - 1};
}

TEST(BitmapMetafile, ClippedRecordIsDrawnInsideSaveAndRestore) {
    BitmapRecords records;
    BitmapDesc band = eight_bit_band(1, 0);
    band.dest = {10, 20, 8, 120};
    // With its inclusive edges the clip covers x 10 to 13 and y 20 to 79, so the exclusive form is
    // {10, 20, 14, 80}. Adding the origin (50, 40) gives {60, 60, 64, 120}.
    band.clip = {10, 20, 13, 79};
    std::optional<platform::emf::EnhMetafile> keep;
    const auto got = metafile_records(records.view(band), keep);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].type, platform::emf::EMR_SAVEDC);
    const auto& clip = std::get<platform::emf::ClipRegionRecord>(got[1].view);
    ASSERT_EQ(clip.rects.size(), 1u);
    // The inclusive clip one wider and higher, moved by the viewport origin.
    EXPECT_EQ(clip.rects[0], (platform::emf::Rect{60, 60, 64, 120}));
    EXPECT_EQ(std::get<platform::emf::ValueRecord>(got[2].view).value, platform::emf::HALFTONE);
    const auto& blit = std::get<platform::emf::StretchDIBitsRecord>(got[3].view);
    // Unlike the clip region, which is stored in device units, the blit keeps its logical
    // position. The viewport origin moves it during playback, so adding the origin here would move
    // it twice.
    EXPECT_EQ(blit.dest, (platform::emf::Point{10, 20}));
    EXPECT_EQ(blit.destSize, (platform::emf::Size{8, 120}));
    EXPECT_EQ(blit.srcSize, (platform::emf::Size{4, 60}));
    EXPECT_EQ(blit.bitmapInfo.size(), 40u + 1024u);  // the header and its whole colour table
    EXPECT_EQ(got[4].type, platform::emf::EMR_RESTOREDC);
}

TEST(BitmapMetafile, OneBitRecordStretchesBlackOnWhite) {
    BitmapRecords records;
    BitmapDesc scan;
    scan.bitCount = 1;
    scan.width = 16;
    scan.height = 2;
    scan.colourTable = {0, 0, 0, 0, 255, 255, 255, 0};
    scan.src = scan.dest = {0, 0, 16, 2};
    scan.bits = {0xF0, 0x0F, 0, 0, 0x0F, 0xF0, 0, 0};
    std::optional<platform::emf::EnhMetafile> keep;
    const auto got = metafile_records(records.view(scan), keep);
    // Without a clip there is no save and restore pair, only the stretch mode and the blit.
    // BLACKONWHITE favours black pixels when lines are merged in shrinking, which keeps thin
    // strokes of a 1-bit scan visible.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::get<platform::emf::ValueRecord>(got[0].view).value, platform::emf::BLACKONWHITE);
    EXPECT_EQ(got[1].type, platform::emf::EMR_STRETCHDIBITS);
}

// ---- Through the job and a real writer --------------------------------------------------------

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class BitmapJobTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "brevilo-bitmaps-XXXXXX");
        // mkdtemp writes the final name over the X characters, so it needs a writable string, and
        // dir can only be set afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        file = dir / "page.pdf";
        job.pdf = PDF_new2(pdf_throwing_error_handler, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(PDF_create_file(job.pdf, file.c_str()), 1);
        PDF_begin_page(job.pdf, 100, 100);
        // The test opens the PDF page itself, so it has to set the flag that the translator goes
        // by. With the flag down, a flush writes nothing.
        page_translation(job).pdfPageOpen = true;
    }
    void TearDown() override {
        PDF_free_handle(job.pdf);
        job.pdf = nullptr;
        std::filesystem::remove_all(dir);
    }
    // Ends the page and closes the document before reading the file, since the output is complete
    // only then. Nothing more can be drawn through the job after this call.
    std::string finish() {
        PDF_end_page(job.pdf);
        page_translation(job).pdfPageOpen = false;
        PDF_close(job.pdf);
        return read_file(file);
    }

    std::filesystem::path dir;
    std::filesystem::path file;
    JobContext job;
    BitmapRecords records;
};

TEST_F(BitmapJobTest, HeldBandIsWrittenByTheFlushWithItsClip) {
    BitmapDesc band = eight_bit_band(1, 0);
    // The inclusive clip {0, 0, 3, 29} is 4 wide and 30 high, which gives the operands 0 0 4 30 of
    // the re operator.
    band.clip = {0, 0, 3, 29};
    draw_bitmap_record(job, records.record(band), TARGET_PDF);
    EXPECT_TRUE(page_translation(job).bitmapBands.held.has_value());
    flush_held_band(job, TARGET_PDF);
    EXPECT_FALSE(page_translation(job).bitmapBands.held.has_value());
    const std::string pdf = finish();
    // The clip, then the image in a content stream of its own (opening an image splits them).
    EXPECT_NE(pdf.find("q\nn\n0 0 4 30 re\nW\nn\nendstream"), std::string::npos);
    // The first Q closes the q of the image, the second the q opened with the clip in the stream
    // before. The clip therefore still applies when the image is painted, and ends with it.
    EXPECT_NE(pdf.find("stream\nq\nn\n4 0 0 60 0 0 cm\n/I0 Do\nQ\nQ\nendstream"),
              std::string::npos);
    EXPECT_NE(pdf.find("/ColorSpace [/Indexed /DeviceRGB 255 "), std::string::npos);
    // This needs qpdf on the search path; if the shell cannot find it, the result is not 0 and the
    // test fails.
    EXPECT_EQ(std::system(("qpdf --check " + file.string() + " > /dev/null").c_str()), 0);
}

TEST_F(BitmapJobTest, ColourTableBeyondTheRecordIsSkipped) {
    BitmapDesc band = eight_bit_band(1, 0);
    // At four bytes a colour the table would take 2^32 bytes, which is 0 in 32-bit arithmetic. A
    // size that wrapped would seem to fit the record.
    band.coloursUsed = 1u << 30;  // a colour table far longer than the record
    EXPECT_NO_THROW(draw_bitmap_record(job, records.record(band), TARGET_PDF));
    EXPECT_FALSE(page_translation(job).bitmapBands.held.has_value());
    flush_held_band(job, TARGET_PDF);
    EXPECT_EQ(finish().find(" Do\n"), std::string::npos);
}

TEST_F(BitmapJobTest, NothingIsWrittenBetweenPages) {
    draw_bitmap_record(job, records.record(eight_bit_band(1, 0)), TARGET_PDF);
    // The band was accepted while the page was open. The flush must now drop it without writing,
    // or it would turn up on a later page.
    page_translation(job).pdfPageOpen = false;
    flush_held_band(job, TARGET_PDF);
    EXPECT_FALSE(page_translation(job).bitmapBands.held.has_value());
    // Only the flag was lowered; the page in the PDF is still open. Raising it again brings the
    // two back in step before finish ends the page.
    page_translation(job).pdfPageOpen = true;
    EXPECT_EQ(finish().find(" Do\n"), std::string::npos);
}

}  // namespace
}  // namespace printconv
