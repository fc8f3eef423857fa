// JPEG pages from our own coefficients: the same file, byte for byte, as the library's own
// compression of the same rows writes, and the quantiser's and the DCT's fast forms against the
// plain ones.

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "printconv/delivery/jpeg_coefficients.h"
#include "printconv/delivery/raster_pages.h"

namespace printconv {
namespace {

// The library's own compression of the bitmap's rows, as the page writer once did it.
std::vector<std::uint8_t> library_jpeg(const platform::DibSection& bitmap, int quality) {
    // The colour space and component count have to be set before jpeg_set_defaults, which reads
    // them, and the quality after it, or the defaults would replace the tables. JCS_EXT_BGR lets
    // the library take the bitmap's blue, green, red rows as they stand, with no swapped copy. The
    // TRUE in jpeg_set_quality holds every divisor to 1..255.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer the library allocates the memory itself and enlarges it as needed;
    // pointer and size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(bitmap.width());
    cinfo.image_height = static_cast<JDIMENSION>(bitmap.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bitmap.row(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Destroying the compressor does not release the memory destination's buffer, so it is still
    // readable here and has to be freed by hand.
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

using Painter = std::function<void(std::int32_t x, std::int32_t y, std::uint8_t* bgr)>;

TEST(JpegCoefficients, PagesAreTheLibrarysOwnCompressionByteForByte) {
    // A fixed seed makes a failure repeatable. The generator runs on from page to page, so each
    // noise page differs from the one before.
    std::mt19937 random(7);
    const Painter noise = [&](std::int32_t, std::int32_t, std::uint8_t* p) {
        for (int i = 0; i < 3; ++i)
            p[i] = static_cast<std::uint8_t>(random());
    };
    // Black strokes with grey edges on paper, and a coloured box: text and a logo.
    const Painter text = [](std::int32_t x, std::int32_t y, std::uint8_t* p) {
        p[0] = p[1] = p[2] = 255;
        if (y % 23 < 2 && x % 97 > 5) p[0] = p[1] = p[2] = 0;
        if (x % 31 == 3 && y % 50 > 10) p[0] = p[1] = p[2] = 0;
        if (x % 31 == 4 && y % 50 > 10) p[0] = p[1] = p[2] = 170;
        if (x > 300 && x < 420 && y > 40 && y < 90) {
            // Painters write blue, green, red. The red value wraps at 256, which makes a ramp: x =
            // 301 gives 45 and x = 419 gives 163.
            p[0] = 200;
            p[1] = 60;
            p[2] = static_cast<std::uint8_t>(x);
        }
    };
    const Painter paper = [](std::int32_t, std::int32_t, std::uint8_t* p) {
        p[0] = p[1] = p[2] = 255;
    };
    const Painter grey = [](std::int32_t, std::int32_t, std::uint8_t* p) {
        p[0] = p[1] = p[2] = 119;
    };
    // Bands of plain colours whose edges fall inside blocks and inside chroma pairs, and a last
    // row unlike the one above it (the bottom edge is padded from it).
    const Painter bands = [](std::int32_t x, std::int32_t y, std::uint8_t* p) {
        // The edges lie at x = 4, 11, 18 and so on, and for green at y = 6, 17, 28, 39, off the
        // grid of 8. Values wrap: x = 60 gives 40 * 9 = 360, stored as 104.
        p[0] = static_cast<std::uint8_t>(40 * ((x + 3) / 7));
        p[1] = static_cast<std::uint8_t>(90 * ((y + 5) / 11));
        p[2] = y % 2 == 0 ? 255 : 10;
    };
    // The sizes go around the 16 x 16 pixel unit of the library's default chroma subsampling: 16 x
    // 16 fills one exactly, 17 x 15 is one column over and one row short, 1 x 1 is nearly all
    // padding, and 672 x 950 is full in width but leaves 6 rows at the bottom.
    const struct {
        const char* name;
        const Painter& paint;
        std::int32_t width, height;
    } pages[] = {
        {"paper", paper, 672, 950}, {"text", text, 672, 950}, {"noise", noise, 672, 950},
        {"noise", noise, 37, 29},   {"noise", noise, 1, 1},   {"noise", noise, 17, 15},
        {"grey", grey, 37, 29},     {"bands", bands, 61, 45}, {"bands", bands, 16, 16},
        {"text", text, 433, 101},   {"paper", paper, 9, 3},
    };
    for (const int quality : {90, 70, 55, 40}) {
        // One job for all pages, as for the pages of a print job.
        JpegJobPtr job = begin_jpeg_job(quality);
        ASSERT_TRUE(job);
        for (const auto& page : pages) {
            SCOPED_TRACE(testing::Message() << page.name << " " << page.width << " x "
                                            << page.height << " quality " << quality);
            std::optional<platform::DibSection> bitmap =
                platform::DibSection::create(page.width, page.height);
            ASSERT_TRUE(bitmap);
            // Inked rows are counted from the bottom but listed from the top: in a page 29 rows
            // high, ink in the top row is reported first, as 28. The comparison below checks this
            // order too.
            std::vector<std::int32_t> expectedInk;
            for (std::int32_t y = 0; y < page.height; ++y) {
                std::uint8_t* row = bitmap->row(y);
                for (std::int32_t x = 0; x < page.width; ++x)
                    page.paint(x, y, row + 3 * x);
                if (!row_is_white(row, std::size_t(page.width) * 3))
                    expectedInk.push_back(page.height - 1 - y);
            }
            std::vector<std::int32_t> inked;
            // The result is a view, not a copy, so it is compared before the job takes the next
            // page.
            const std::span<const std::uint8_t> ours = jpeg_file_of(*job, *bitmap, &inked);
            const std::vector<std::uint8_t> theirs = library_jpeg(*bitmap, quality);
            ASSERT_FALSE(ours.empty());
            // With both ends given, mismatch stops at the shorter file. Equality therefore needs
            // both iterators at their ends, otherwise a file that is merely a prefix of the other
            // would pass.
            const auto differ =
                std::mismatch(ours.begin(), ours.end(), theirs.begin(), theirs.end());
            ASSERT_TRUE(differ.first == ours.end() && differ.second == theirs.end())
                << "first difference at byte " << differ.first - ours.begin() << " of "
                << ours.size() << " (the library's " << theirs.size() << ")";
            EXPECT_EQ(inked, expectedInk);
        }
    }
}

TEST(JpegCoefficients, QuantiserIsRoundedDivision) {
    // Every divisor a baseline table can give, every value the DCT can give, through the scalar
    // and the block form.
    std::vector<std::int16_t> values;
    // The counter is wider than the values, since a 16-bit one could not pass 32767 to end the
    // loop. The 65535 values are one short of 1024 blocks, so a single zero fills the last.
    for (std::int32_t v = -32767; v <= 32767; ++v)
        values.push_back(static_cast<std::int16_t>(v));
    while (values.size() % 64 != 0)
        values.push_back(0);
    std::vector<std::int16_t> out(values.size());
    for (std::uint16_t q = 1; q <= 255; ++q) {
        SCOPED_TRACE(q);
        // One divisor in all 64 places lets any value stand at any position, so the position i %
        // 64 given to the scalar form does not change the expected result.
        std::uint16_t table[64];
        std::fill(std::begin(table), std::end(table), q);
        const JpegQuantizer quantizer(table);
        for (std::size_t i = 0; i < values.size(); i += 64)
            quantizer.quantize_block(&values[i], &out[i]);
        // The DCT's output is 8 times too large, so the quantiser divides by 8 * q. Halves round
        // away from zero: with q = 1, 12 gives (12 + 4) / 8 = 2 and -12 gives -2, while 3 gives 0.
        const std::int32_t divisor = 8 * q;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::int32_t v = values[i];
            const std::int32_t magnitude = ((v < 0 ? -v : v) + divisor / 2) / divisor;
            const std::int32_t expected = v < 0 ? -magnitude : magnitude;
            ASSERT_EQ(out[i], expected) << v;
            ASSERT_EQ(quantizer.quantize(static_cast<int>(i % 64), v), expected) << v;
        }
    }
}

TEST(JpegCoefficients, FastDctIsTheScalarOne) {
    std::mt19937 random(3);
    // Samples are already shifted to -128..127. After random blocks come the extremes: flat at
    // either end, a checkerboard, and a full step across and down the block, which drive the sums
    // to large values.
    const std::function<std::int16_t(int)> kinds[] = {
        [&](int) { return static_cast<std::int16_t>(static_cast<int>(random() % 256) - 128); },
        [](int) { return std::int16_t{-128}; },
        [](int) { return std::int16_t{127}; },
        [](int i) { return std::int16_t((i / 8 + i % 8) % 2 == 0 ? 127 : -128); },
        [](int i) { return std::int16_t(i % 8 < 4 ? 127 : -128); },
        [](int i) { return std::int16_t(i < 32 ? -128 : 127); },
    };
    for (std::size_t kind = 0; kind < std::size(kinds); ++kind) {
        // Only the first kind is random; the others give the same block each time, so one round is
        // enough.
        for (int round = 0; round < (kind == 0 ? 2000 : 1); ++round) {
            // Both transforms work in place, so each needs its own copy of the input.
            std::int16_t a[64], b[64];
            for (int i = 0; i < 64; ++i)
                a[i] = b[i] = kinds[kind](i);
            jpeg_forward_dct(a);
            jpeg_forward_dct_scalar(b);
            ASSERT_TRUE(std::equal(a, a + 64, b)) << "kind " << kind << " round " << round;
        }
    }
}

}  // namespace
}  // namespace printconv
