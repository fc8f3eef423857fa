// Raster pages without the whole program: the lightness rule, the quality table, and a page
// whose metafile is missing or damaged (a white page of the spool header's size).

#include <gtest/gtest.h>

#include <tiffio.h>

#include <fstream>

#include "../platform/temp_root.h"
#include "printconv/delivery/raster_pages.h"

namespace printconv {
namespace {

TEST(RasterPages, LightnessRule) {
    const struct {
        std::uint8_t r, g, b;
        int lightness;
    } cases[] = {{0, 0, 0, 0},     {255, 255, 255, 200}, {126, 126, 126, 99}, {127, 127, 127, 100},
                 {0, 0, 255, 100}, {0, 0, 254, 100},     {0, 0, 253, 99},     {10, 200, 120, 82}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.r) << " " << int(c.g) << " " << int(c.b));
        EXPECT_EQ(pixel_lightness(c.r, c.g, c.b), c.lightness);
        EXPECT_EQ(pixel_lightness(c.b, c.r, c.g), c.lightness);  // the channel order is no matter
    }
}

TEST(RasterPages, JpegQualityTable) {
    EXPECT_EQ(jpeg_quality_of(std::nullopt), 90);
    EXPECT_EQ(jpeg_quality_of(0), 90);
    EXPECT_EQ(jpeg_quality_of(1), 70);
    EXPECT_EQ(jpeg_quality_of(2), 55);
    EXPECT_EQ(jpeg_quality_of(3), 40);
    EXPECT_EQ(jpeg_quality_of(4), std::nullopt);
    EXPECT_EQ(jpeg_quality_of(-1), std::nullopt);
}

class RasterFallback : public ::testing::Test {
  protected:
    brevilo_test::TempRoot root;
    spool::SpoolHeader header = [] {
        spool::SpoolHeader h;
        h.pageWidth = 4960;
        h.pageHeight = 7016;
        h.resolution = 600;
        return h;
    }();
};

TEST_F(RasterFallback, MissingOrDamagedMetafileGivesAWhitePageOfTheHeadersSize) {
    const auto damaged = root.path() / "damaged.emf";
    std::ofstream(damaged) << "not a metafile at all, just some bytes";
    for (const auto& path : {root.path() / "missing.emf", damaged}) {
        SCOPED_TRACE(path);
        std::optional<PageRaster> page = render_page_bitmap(path, header);
        ASSERT_TRUE(page);
        // 96 dpi on the screen: 96 x 4960 / 600 by 96 x 7016 / 600.
        EXPECT_EQ(page->bitmap.width(), 793);
        EXPECT_EQ(page->bitmap.height(), 1122);
        for (std::uint8_t byte : page->bitmap.bits())
            ASSERT_EQ(byte, 0xFF);
    }
    // The page image is still written.
    const auto out = root.path() / "page.tif";
    EXPECT_TRUE(write_page_tiff(root.path() / "missing.emf", header, out));
    TIFF* tiff = TIFFOpen(out.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFClose(tiff);
    EXPECT_EQ(width, 793u);
    EXPECT_EQ(height, 1122u);
}

TEST_F(RasterFallback, NoPageSizeNoImage) {
    header.resolution = 0;
    EXPECT_FALSE(render_page_bitmap(root.path() / "missing.emf", header));
    EXPECT_FALSE(write_page_tiff(root.path() / "missing.emf", header, root.path() / "p.tif"));
    auto jpeg = begin_jpeg_job(90);
    ASSERT_TRUE(jpeg);
    EXPECT_FALSE(
        write_page_jpeg(*jpeg, root.path() / "missing.emf", header, root.path() / "p.jpg"));
    // An output that cannot be created: the page fails, the compression object serves on.
    header.resolution = 600;
    EXPECT_FALSE(write_page_jpeg(*jpeg, root.path() / "missing.emf", header,
                                 root.path() / "no such folder" / "p.jpg"));
    EXPECT_TRUE(write_page_jpeg(*jpeg, root.path() / "missing.emf", header, root.path() / "p.jpg"));
    end_jpeg_job(std::move(jpeg));
    EXPECT_FALSE(std::filesystem::exists(root.path() / "p.tif"));
    EXPECT_TRUE(std::filesystem::exists(root.path() / "p.jpg"));
}

}  // namespace
}  // namespace printconv
