// The TIFF row coder against libtiff's own coding of the same rows: a one-row CCITT run-length
// image written with TIFFWriteScanline into memory, its strip bytes compared with ours.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "printconv/delivery/ccitt_rle.h"
#include "printconv/delivery/memory_tiff.h"

namespace printconv {
namespace {

// libtiff's strip for the row (packed, 1 black), as the pages were written before our coder.
std::vector<std::uint8_t> libtiff_row(const std::vector<std::uint8_t>& bits, std::uint32_t width) {
    // Writes the row as a one-row image and reads the strip back undecoded. An empty result means
    // that libtiff failed at some step, which expect_same reports as a failure.
    MemoryTiff memory;
    TIFF* t = open_memory_tiff(memory, "row", "w");
    if (t == nullptr) return {};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1u);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTRLE);
    std::vector<std::uint8_t> row = bits;  // libtiff may code in place
    const bool written = TIFFWriteScanline(t, row.data(), 0, 0) >= 0;
    // Closing flushes the coded strip and the directory into memory; only then can the image be
    // opened again for reading, from position 0.
    TIFFClose(t);
    std::vector<std::uint8_t> strip;
    if (!written) return strip;
    memory.position = 0;
    t = open_memory_tiff(memory, "row", "r");
    if (t == nullptr) return strip;
    strip.resize(TIFFRawStripSize(t, 0) > 0 ? static_cast<std::size_t>(TIFFRawStripSize(t, 0)) : 0);
    const tmsize_t n = TIFFReadRawStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
    strip.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    TIFFClose(t);
    return strip;
}

std::vector<std::uint8_t> our_row(const std::vector<std::uint8_t>& bits, std::uint32_t width) {
    // The 16 extra bytes behind the bound are a guard zone: they are filled with A5, and a coder
    // that writes too far changes them.
    std::vector<std::uint8_t> out(ccitt_rle_max_bytes(width) + 16, 0xA5);
    const std::size_t n = ccitt_rle_code_row(bits.data(), width, out.data());
    // Nothing written past the bound.
    for (std::size_t i = ccitt_rle_max_bytes(width); i < out.size(); ++i)
        EXPECT_EQ(out[i], 0xA5);
    out.resize(n);
    return out;
}

// A packed row from a pixel rule (true black); bits past the width set, which neither coder
// may read as pixels.
std::vector<std::uint8_t> make_row(std::uint32_t width,
                                   const std::function<bool(std::uint32_t)>& black) {
    std::vector<std::uint8_t> bits((width + 7) / 8, 0);
    for (std::uint32_t x = 0; x < width; ++x) {
        // The leftmost pixel is the highest bit of its byte: x = 10 goes to byte 1 with the mask
        // 0x80 >> 2 = 0x20.
        if (black(x)) bits[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
    }
    // For width 9 the second byte holds one pixel, and 0xFF >> 1 = 0x7F sets the seven bits after
    // it. A coder that ran past the width would see black there.
    if (width % 8 != 0) bits.back() |= static_cast<std::uint8_t>(0xFFu >> (width % 8));
    return bits;
}

void expect_same(const std::vector<std::uint8_t>& bits, std::uint32_t width) {
    const std::vector<std::uint8_t> expected = libtiff_row(bits, width);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(our_row(bits, width), expected);
}

TEST(CcittRle, EdgeRowsCodeAsLibtiffCodesThem) {
    const auto span = [](std::uint32_t from, std::uint32_t to) {
        return [=](std::uint32_t x) { return x >= from && x < to; };
    };
    // A run is coded as multiples of 64 plus a rest of 0 to 63, and 2560 is the largest multiple
    // with a code. The lengths sit at these limits: 2623 = 2560 + 63 needs one such code, 2624 =
    // 2560 + 64 needs two.
    const struct {
        const char* name;
        std::function<bool(std::uint32_t)> black;
    } rules[] = {
        {"all white", [](std::uint32_t) { return false; }},
        {"all black", [](std::uint32_t) { return true; }},
        {"alternating, black first", [](std::uint32_t x) { return x % 2 == 0; }},
        {"alternating, white first", [](std::uint32_t x) { return x % 2 == 1; }},
        {"black pixel at the very end", nullptr},
        {"black 63 after white 63", span(63, 126)},
        {"black 64 after white 64", span(64, 128)},
        {"black 127 after white 127", span(127, 254)},
        {"black 128 after white 128", span(128, 256)},
        {"black 640 after white 640", span(640, 1280)},
        {"black 1728 after white 1728", span(1728, 3456)},
        {"black 2560 then white", span(0, 2560)},
        {"black 2623 then white", span(0, 2623)},
        {"black 2624 then white", span(0, 2624)},
        {"black 5200 then white", span(0, 5200)},
        {"stripes of 64", [](std::uint32_t x) { return (x / 64) % 2 == 1; }},
        {"stripes of 1, 2, 3, ...",
         [](std::uint32_t x) {
             std::uint32_t run = 1, at = 0;
             bool black = false;
             // Skips whole runs until the one holding x is reached, changing colour each time. For
             // x = 4 it passes run 1 (at = 1) and run 2 (at = 3), then stops as 3 + 3 > 4: white,
             // after black at 1 and 2.
             while (at + run <= x)
                 at += run++, black = !black;
             return black;
         }},
    };
    // Widths on both sides of byte and 64-pixel limits cut the same rule off at different places,
    // so the last run varies as well.
    const std::uint32_t widths[] = {1,   7,   8,    9,    63,   64,   65,   127,  128, 129,
                                    672, 673, 1727, 1728, 1729, 2560, 2624, 3457, 6000};
    for (const auto& rule : rules) {
        for (std::uint32_t width : widths) {
            SCOPED_TRACE(testing::Message() << rule.name << ", width " << width);
            // The rule without a function depends on the width, which is known only here: its
            // single black pixel is at width - 1.
            const auto black = rule.black
                                   ? rule.black
                                   : std::function<bool(std::uint32_t)>(
                                         [width](std::uint32_t x) { return x == width - 1; });
            expect_same(make_row(width, black), width);
        }
    }
}

TEST(CcittRle, RandomRowsCodeAsLibtiffCodesThem) {
    // The fixed seed gives the same rows on each run, so a row number from a failure message can
    // be found again.
    std::mt19937 random(20261216);
    for (int i = 0; i < 3000; ++i) {
        const std::uint32_t width = 1 + random() % (i % 10 == 0 ? 6000 : 700);
        // Runs of random length: short ones mostly, now and then a long one.
        const std::uint32_t longest = (i % 3 == 0) ? 3000 : (i % 3 == 1 ? 70 : 8);
        std::vector<bool> pixels(width);
        bool black = random() % 2 == 0;
        for (std::uint32_t x = 0; x < width;) {
            const std::uint32_t run = 1 + random() % longest;
            for (std::uint32_t k = 0; k < run && x < width; ++k, ++x)
                pixels[x] = black;
            black = !black;
        }
        SCOPED_TRACE(testing::Message() << "row " << i << ", width " << width);
        expect_same(make_row(width, [&](std::uint32_t x) { return pixels[x]; }), width);
        // Stops at the first row that differs, since a single coder error could otherwise fill the
        // output with thousands of rows.
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace printconv
