// The frame of a JPEG bitmap's bits: read from libjpeg's own files, refused for every form a PDF
// reader may not decode and for data that is cut short or lies about its lengths.

#include "printconv/spool/jpeg_frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/fixtures/jpeg_builder.h"

namespace {

using printconv::spool::sequential_jpeg_frame;

std::vector<std::uint8_t> grey(int x, int y, int components, bool progressive = false) {
    return brevilo_test::make_jpeg(
        x, y,
        [](int, int) {
            return brevilo_test::JpegPixel{90, 90, 90};
        },
        components, progressive);
}

TEST(JpegFrame, BaselineColourAndGreyGiveTheirSize) {
    const auto colour = sequential_jpeg_frame(grey(33, 17, 3));
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->width, 33u);
    EXPECT_EQ(colour->height, 17u);
    EXPECT_EQ(colour->components, 3);
    const auto g = sequential_jpeg_frame(grey(8, 300, 1));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 8u);
    EXPECT_EQ(g->height, 300u);
    EXPECT_EQ(g->components, 1);
}

TEST(JpegFrame, OtherFormsAndDamagedDataAreRefused) {
    // 16 pixels high: the height's high byte is 0 already.
    const std::vector<std::uint8_t> good = grey(16, 16, 3);
    // The frame header: FF C0, length, precision, height, width, components.
    std::size_t sof = 0;
    while (!(good[sof] == 0xFF && good[sof + 1] == 0xC0))
        ++sof;
    const auto with = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"progressive", grey(16, 16, 3, true)},
        {"empty", {}},
        {"not a JPEG", {'%', 'P', 'D', 'F', '-', '1'}},
        {"cut inside the frame header",
         std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(sof) + 6)},
        {"cut before the frame", std::vector<std::uint8_t>(good.begin(), good.begin() + 20)},
        {"arithmetic coding", with(sof + 1, 0xC9)},
        {"12-bit samples", with(sof + 4, 12)},
        {"four components (CMYK)", with(sof + 9, 4)},
        {"height left to a DNL marker", with(sof + 6, 0)},
        {"a segment longer than the data", with(4, 0xFF)},
        {"scan before any frame", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(sequential_jpeg_frame(c.bytes));
    }
}

}  // namespace
