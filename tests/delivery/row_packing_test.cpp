// Bilevel rows: every way of packing gives the bits of the lightness rule, for pixels on both
// sides of the threshold in every channel order, at widths around each way's stride.

#include "printconv/delivery/row_packing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "printconv/delivery/raster_pages.h"

namespace {

TEST(RowPacking, EveryWayGivesTheLightnessRule) {
    std::mt19937 random(4711);
    // Values whose max + min lie around the threshold (253), paper, and anything.
    auto value = [&random] {
        switch (random() % 4) {
            case 0:
                return static_cast<std::uint8_t>(0xFF);
            case 1:
                return static_cast<std::uint8_t>(120 + random() % 16);
            default:
                return static_cast<std::uint8_t>(random() % 256);
        }
    };
    for (std::uint32_t width :
         {1u, 7u, 8u, 15u, 16u, 17u, 31u, 32u, 33u, 34u, 63u, 64u, 65u, 97u, 200u, 672u}) {
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<std::uint8_t> pixels(std::size_t{width} * 3 + 2, 0xFF);
            // Stretches of paper between the ink, as on a page.
            const bool paper = trial % 2 == 0;
            for (std::uint32_t x = 0; x < width; ++x) {
                if (paper && (x / 32) % 2 == 0) continue;
                for (int c = 0; c < 3; ++c)
                    pixels[3 * x + c] = value();
            }
            std::vector<std::uint8_t> expected((width + 7) / 8, 0);
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint8_t* p = &pixels[3 * x];
                if (printconv::pixel_lightness(p[0], p[1], p[2]) < 100)
                    expected[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
            }
            std::vector<std::uint8_t> widest(expected.size(), 0xA5);
            std::vector<std::uint8_t> portable(expected.size(), 0x5A);
            printconv::pack_row(pixels.data(), width, widest.data());
            printconv::pack_row_portable(pixels.data(), width, portable.data());
            // Bits past the width in the last byte are not pixels.
            if (width % 8 != 0) {
                const auto used = static_cast<std::uint8_t>(0xFF00u >> (width % 8));
                widest.back() &= used;
                portable.back() &= used;
            }
            EXPECT_EQ(widest, expected) << "width " << width << " trial " << trial;
            EXPECT_EQ(portable, expected) << "width " << width << " trial " << trial;
        }
    }
}

}  // namespace
