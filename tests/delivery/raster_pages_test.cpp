// Raster pages without the whole program: the lightness rule, the quality table, and a page
// whose metafile is missing or damaged (a white page of the spool header's size).

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>

#include "../platform/temp_root.h"
#include "platform/emf/emf_format.h"
#include "platform/emf/metafile_dc.h"
#include "printconv/delivery/raster_pages.h"

namespace printconv {
namespace {

// The expected values fit (max + min) * 200 / 510, rounded to nearest: 10, 200, 120 has the sum
// 210 and gives 82. The cases close in on 100, below which the TIFF page is black: a sum of 253
// gives 99 and 254 gives 100.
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

// No setting and 0 both mean 90. A number outside 0..3 gives no quality at all instead of a
// default, so the caller has to handle it.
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
    // An A4 page at 600 dpi. The fallback tests take the page size from here, as their metafiles
    // cannot supply one.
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
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // page is rendered.
    std::ofstream(damaged) << "not a metafile at all, just some bytes";
    for (const auto& path : {root.path() / "missing.emf", damaged}) {
        SCOPED_TRACE(path);
        std::optional<PageRaster> page = render_page_bitmap(path, header);
        ASSERT_TRUE(page);
        // 96 dpi on the screen: 96 x 4960 / 600 by 96 x 7016 / 600.
        EXPECT_EQ(page->bitmap.width(), 793);
        // Fractions are cut, not rounded: 793.6 becomes 793 and 1122.56 becomes 1122.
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
    // Without a resolution the fallback size cannot be worked out, and unlike a missing metafile
    // alone this makes the page fail.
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
    // The same job that has just failed twice has to write this page, so a failure must leave it
    // ready for use.
    EXPECT_TRUE(write_page_jpeg(*jpeg, root.path() / "missing.emf", header, root.path() / "p.jpg"));
    // The job is handed over by move; the pointer is not to be used afterwards.
    end_jpeg_job(std::move(jpeg));
    // The refused TIFF must not leave an empty file behind. The JPEG exists only through the one
    // write that succeeded.
    EXPECT_FALSE(std::filesystem::exists(root.path() / "p.tif"));
    EXPECT_TRUE(std::filesystem::exists(root.path() / "p.jpg"));
}

// A JPEG file's pixels, red, green, blue, top row first (empty when it cannot be read).
std::vector<std::uint8_t> decode_jpeg(const std::filesystem::path& path) {
    std::vector<std::uint8_t> pixels;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return pixels;
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    // The output colour space has to be chosen between reading the header, which sets a default,
    // and starting the decompressor, which fixes it. The output width and height used below are
    // valid only after the start.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const std::size_t rowBytes = std::size_t{cinfo.output_width} * 3;
    pixels.resize(rowBytes * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        // The library advances output_scanline with each row read, which both moves the target
        // pointer and ends the loop.
        JSAMPROW row = pixels.data() + rowBytes * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return pixels;
}

// Pages recorded on an A4 reference device at 300 dpi: 672 x 950 pixels on the default screen.
class RasterPagesOnDisk : public ::testing::Test {
  protected:
    brevilo_test::TempRoot root;
    // Left at its defaults, unlike in the fallback tests: the expected 672 x 950 pixels follow
    // from the recorded 210 x 297 mm at about 3.2 pixels a millimetre, not from 96 dpi.
    spool::SpoolHeader header;

    // A bitmap across the page's full width, its colours around the black-and-white threshold
    // (max + min of the three values near 253, channels in every order), with white and black
    // bands among them.
    std::filesystem::path record_colours(const std::string& name) {
        // The bitmap is as wide as the rendered page and half as high. Drawn over 2480 x 1754 of
        // the 2480 x 3508 device units, it comes out at about one bitmap pixel per page pixel.
        constexpr std::int32_t W = 672, H = 475;
        // A 40-byte bitmap header, written byte by byte in little-endian order. The fields left at
        // zero mean, among others, no compression; the positive height means that the first row in
        // memory is the lowest.
        std::vector<std::uint8_t> info(40, 0);
        auto put32 = [&info](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                info[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        };
        put32(0, 40);
        put32(4, W);
        put32(8, H);
        info[12] = 1;   // planes
        info[14] = 24;  // bits per pixel
        // Bitmap rows are padded to a multiple of 4 bytes. For this width, 672 * 3 = 2016 needs no
        // padding.
        const std::size_t stride = (W * 3 + 3) / 4 * 4;
        std::vector<std::uint8_t> bits(stride * H, 0xFF);
        std::mt19937 random(11);
        for (std::int32_t y = 0; y < H; ++y) {
            // Each group of 40 rows has 5 white, then 3 black, then 32 coloured ones.
            if (y % 40 < 5) continue;  // white rows
            for (std::int32_t x = 0; x < W; ++x) {
                std::uint8_t* p = &bits[y * stride + x * 3];
                if (y % 40 < 8) {
                    p[0] = p[1] = p[2] = 0;
                    continue;
                }
                if (random() % 4 == 0) continue;  // white pixels among the colours
                // Unless clamped, high + low is 250..256, on both sides of the step between 253
                // and 254: high = 200 gives low = 50..56. The clamp matters at the ends: high =
                // 255 would give down to -5, and high = 100 would give 150 or more. Keeping low at
                // or below high also keeps the divisor for mid at 1 or more.
                const int high = 100 + static_cast<int>(random() % 156);
                const int low =
                    std::clamp(253 - high + static_cast<int>(random() % 7) - 3, 0, high);
                // The middle value lies between the other two, so it must not influence the
                // lightness.
                const int mid = low + static_cast<int>(random() % (high - low + 1));
                const int order = static_cast<int>(random() % 3);
                p[order] = static_cast<std::uint8_t>(high);
                p[(order + 1) % 3] = static_cast<std::uint8_t>(low);
                p[(order + 2) % 3] = static_cast<std::uint8_t>(mid);
            }
        }
        return record(name, [&](platform::emf::MetafileDC& dc) {
            // This mode drops surplus rows and columns instead of blending them, so the colours
            // near the threshold reach the page unmixed.
            dc.set_stretch_blt_mode(platform::emf::COLORONCOLOR);
            dc.stretch_dibits({{0, 100}, {2480, 1754}, {0, 0}, {W, H}, info, bits});
        });
    }

    std::filesystem::path record(const std::string& name,
                                 const std::function<void(platform::emf::MetafileDC&)>& draw) {
        // The frame is in hundredths of a millimetre, so 21000 x 29700 is the same 210 x 297 mm as
        // the reference device and the picture covers the whole page.
        platform::emf::MetafileSetup setup;
        setup.reference = {{2480, 3508}, {210, 297}};
        setup.frame = platform::emf::Rect{0, 0, 21000, 29700};
        const auto path = root.path() / name;
        auto dc = platform::emf::MetafileDC::create(path, setup);
        // A fatal assertion cannot be used in a function that returns a value, so a failure is
        // recorded here and the path is returned all the same.
        EXPECT_TRUE(dc);
        if (dc) {
            draw(*dc);
            // Closing completes the metafile; the tests render it right after this function
            // returns.
            EXPECT_TRUE(dc->close());
        }
        return path;
    }

    // The TIFF page's bits, top row first, one byte (1: black) per pixel.
    static std::vector<std::vector<std::uint8_t>> read_tiff(const std::filesystem::path& path) {
        std::vector<std::vector<std::uint8_t>> rows;
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        EXPECT_NE(tiff, nullptr);
        if (tiff == nullptr) return rows;
        std::uint32_t width = 0, height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
        for (std::uint32_t y = 0; y < height; ++y) {
            EXPECT_EQ(TIFFReadScanline(tiff, packed.data(), y, 0), 1);
            std::vector<std::uint8_t> row(width);
            // The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1, shifted
            // right by 5.
            for (std::uint32_t x = 0; x < width; ++x)
                row[x] = (packed[x / 8] >> (7 - x % 8)) & 1u;
            rows.push_back(std::move(row));
        }
        TIFFClose(tiff);
        return rows;
    }
};

TEST_F(RasterPagesOnDisk, TiffBitsAreTheLightnessRuleOnEveryPixelAndTheNextPageStartsWhite) {
    const auto colours = record_colours("colours.emf");
    const auto blank = record("blank.emf", [](platform::emf::MetafileDC&) {});
    // The reference page is rendered on its own, without the renderer used below, so nothing left
    // over in that renderer can affect both sides of the comparison.
    std::optional<PageRaster> expected = render_page_bitmap(colours, header);
    ASSERT_TRUE(expected);
    const platform::DibSection& bitmap = expected->bitmap;

    PageRenderer renderer;
    // The second round draws the colours after a blank page has gone through the same renderer, so
    // reuse is checked in both directions.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(write_page_tiff(colours, header, root.path() / "colours.tif", &renderer));
        const auto rows = read_tiff(root.path() / "colours.tif");
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(bitmap.height()));
        // Counted to show that the comparison means something. The black bands alone make 36 * 672
        // = 24192 pixels, below the lower limit, and the whole bitmap has 319200, above the upper
        // one. Coloured pixels must therefore have fallen on both sides.
        std::size_t black = 0;
        for (std::int32_t y = 0; y < bitmap.height(); ++y) {
            ASSERT_EQ(rows[y].size(), static_cast<std::size_t>(bitmap.width()));
            for (std::int32_t x = 0; x < bitmap.width(); ++x) {
                const std::uint8_t* p = bitmap.row(y) + 3 * x;
                // The bitmap holds blue first while the function takes red first; the rule uses
                // only the largest and smallest value, so the order does not matter.
                const bool dark = pixel_lightness(p[0], p[1], p[2]) < 100;
                ASSERT_EQ(rows[y][x], dark ? 1 : 0) << x << ", " << y;
                black += dark;
            }
        }
        // Both sides of the threshold are well represented.
        EXPECT_GT(black, 50'000u);
        EXPECT_LT(black, 300'000u);

        // The white page after it, through the same renderer and its bitmap.
        ASSERT_TRUE(write_page_tiff(blank, header, root.path() / "blank.tif", &renderer));
        for (const auto& row : read_tiff(root.path() / "blank.tif"))
            ASSERT_EQ(std::count(row.begin(), row.end(), 1), 0);
    }
}

// Written over the page metafile's own file, the image is the same file as one written anew:
// nothing of the longer metafile is left at its end.
TEST_F(RasterPagesOnDisk, ImageTakesThePlaceOfItsMetafile) {
    auto bytes_of = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>{std::istreambuf_iterator<char>(in), {}};
    };
    for (const bool tiff : {true, false}) {
        SCOPED_TRACE(tiff);
        // Recorded anew in each round, because the round ends with the metafile overwritten by its
        // image.
        const auto page = record_colours("page.tmp");
        const auto fresh = root.path() / "fresh.img";
        auto jpeg = begin_jpeg_job(90);
        ASSERT_TRUE(jpeg);
        // The separate image has to be written first, while the metafile is still there to be
        // read.
        ASSERT_TRUE(tiff ? write_page_tiff(page, header, fresh)
                         : write_page_jpeg(*jpeg, page, header, fresh));
        const auto metafileSize = std::filesystem::file_size(page);
        ASSERT_TRUE(tiff ? write_page_tiff(page, header, page)
                         : write_page_jpeg(*jpeg, page, header, page));
        // Makes sure that the image really is the shorter file; otherwise leftover bytes at the
        // end could not occur and the comparison would prove less.
        EXPECT_LT(std::filesystem::file_size(page), metafileSize);
        EXPECT_EQ(bytes_of(page), bytes_of(fresh));
    }
    // A page whose file is gone meanwhile (a stop deleted it) is not made again.
    const auto page = record_colours("gone.tmp");
    PageRenderer renderer;
    std::filesystem::remove(page);
    // Elsewhere a missing metafile still gives a white page. Here the output is the metafile's own
    // path, and writing it would bring back a deleted file, so the call has to fail.
    EXPECT_FALSE(write_page_tiff(page, header, page, &renderer));
    EXPECT_FALSE(std::filesystem::exists(page));
}

TEST_F(RasterPagesOnDisk, JpegPageAfterAColourfulOneIsWhite) {
    const auto colours = record_colours("colours.emf");
    const auto blank = record("blank.emf", [](platform::emf::MetafileDC&) {});
    // Renderer and job are both shared by the two pages, so colour left in either would show in
    // the second file.
    PageRenderer renderer;
    auto jpeg = begin_jpeg_job(90);
    ASSERT_TRUE(jpeg);
    ASSERT_TRUE(write_page_jpeg(*jpeg, colours, header, root.path() / "1.jpg", &renderer));
    ASSERT_TRUE(write_page_jpeg(*jpeg, blank, header, root.path() / "2.jpg", &renderer));
    end_jpeg_job(std::move(jpeg));
    const std::vector<std::uint8_t> pixels = decode_jpeg(root.path() / "2.jpg");
    // The size check also guards the next line, since min_element on an empty vector gives an
    // iterator that must not be read.
    ASSERT_EQ(pixels.size(), 672u * 950u * 3u);
    // A smallest value of 255 means every channel of every pixel is pure white. Exact equality is
    // fair despite the lossy format, because a uniform white page comes back unchanged.
    EXPECT_EQ(*std::min_element(pixels.begin(), pixels.end()), 255);
}

}  // namespace
}  // namespace printconv
