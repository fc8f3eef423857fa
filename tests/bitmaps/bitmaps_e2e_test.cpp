// Bitmaps and overlays through the real programs: spoolgen writes a page with a photo, a scan in
// bands and a palette logo, brevilo-admin configures an overlay, printconv converts and the
// post-pass re-encodes; poppler draws the delivered PDF and qpdf checks it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/fixtures/bmp_builder.h"
#include "tests/fixtures/jpeg_builder.h"

namespace brevilo_e2e {
namespace {

using nlohmann::json;

// 300 dpi A4 with the printable area 60 pixels in from the top and left edges. Rendered at 75
// dpi, four device pixels are one rendered pixel.
constexpr int DPI = 300;
constexpr int LEFT = 60;
constexpr int TOP = 60;
constexpr int RENDER_DPI = 75;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

struct Raster {
    int width = 0;
    int height = 0;
    std::string pixels;  // RGB
    Rgb at(int x, int y) const {
        const std::size_t i = 3 * (static_cast<std::size_t>(y) * width + x);
        return {static_cast<unsigned char>(pixels[i]), static_cast<unsigned char>(pixels[i + 1]),
                static_cast<unsigned char>(pixels[i + 2])};
    }
    // A record point (device pixels from the printable corner).
    Rgb at_record(int x, int y) const {
        return at((LEFT + x) * RENDER_DPI / DPI, (TOP + y) * RENDER_DPI / DPI);
    }
};

Raster read_ppm(const std::filesystem::path& path) {
    const std::string data = read_file(path);
    std::istringstream in(data);
    std::string magic;
    int maxValue = 0;
    Raster raster;
    in >> magic >> raster.width >> raster.height >> maxValue;
    in.get();
    raster.pixels = data.substr(static_cast<std::size_t>(in.tellg()));
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(raster.pixels.size(), 3u * raster.width * raster.height);
    return raster;
}

::testing::AssertionResult near(Rgb actual, Rgb expected, int tolerance) {
    if (std::abs(actual.r - expected.r) <= tolerance &&
        std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "(" << actual.r << ", " << actual.g << ", " << actual.b << ") is not (" << expected.r
           << ", " << expected.g << ", " << expected.b << ")";
}

// The photo's quadrants where a picture of 200 x 300 drawn twice its size at (100, 100) shows
// them, upright: red and green above blue and yellow (JPEG-coded, so within 40).
void expect_photo_quadrants(const Raster& page) {
    constexpr int JPEG = 40;
    EXPECT_TRUE(near(page.at_record(200, 250), {255, 0, 0}, JPEG));
    EXPECT_TRUE(near(page.at_record(400, 250), {0, 255, 0}, JPEG));
    EXPECT_TRUE(near(page.at_record(200, 550), {0, 0, 255}, JPEG));
    EXPECT_TRUE(near(page.at_record(400, 550), {255, 255, 0}, JPEG));
}

// A 24-bit photo of 200 × 300 pixels in four quadrants (red, green / blue, yellow), drawn twice
// its size at (100, 100).
json photo() {
    json picture = json::array();
    for (int y = 0; y < 300; ++y) {
        std::string line(200, ' ');
        for (int x = 0; x < 200; ++x)
            line[x] = y < 150 ? (x < 100 ? 'r' : 'g') : (x < 100 ? 'b' : 'y');
        picture.push_back(line);
    }
    return {{"type", "bitmap"},
            {"bitCount", 24},
            {"width", 200},
            {"height", 300},
            {"dest", {100, 100, 400, 600}},
            {"legend", {{"r", "#FF0000"}, {"g", "#00FF00"}, {"b", "#0000FF"}, {"y", "#FFFF00"}}},
            {"picture", picture}};
}

// A 1-bit scan of 800 × 400 pixels sent in eight bands of 50 lines: band k is black in columns
// 100k .. 100k + 99 and white elsewhere.
std::vector<json> scan_bands() {
    std::vector<json> bands;
    for (int k = 0; k < 8; ++k) {
        json picture = json::array();
        std::string line(800, 'w');
        for (int x = 100 * k; x < 100 * k + 100; ++x)
            line[x] = 'k';
        for (int y = 0; y < 50; ++y)
            picture.push_back(line);
        bands.push_back({{"type", "bitmap"},
                         {"bitCount", 1},
                         {"width", 800},
                         {"height", 50},
                         {"dest", {100, 800 + 50 * k, 800, 50}},
                         {"palette", {"#000000", "#FFFFFF"}},
                         {"legend", {{"k", 0}, {"w", 1}}},
                         {"picture", picture}});
    }
    return bands;
}

// An 8-bit logo of 64 × 64: an orange frame 16 pixels wide around a blue square, four times its
// size at (1000, 100).
json logo() {
    json picture = json::array();
    for (int y = 0; y < 64; ++y) {
        std::string line(64, 'o');
        for (int x = 16; x < 48; ++x) {
            if (y >= 16 && y < 48) line[x] = 'b';
        }
        picture.push_back(line);
    }
    return {{"type", "bitmap"},
            {"bitCount", 8},
            {"width", 64},
            {"height", 64},
            {"dest", {1000, 100, 256, 256}},
            {"palette", {"#FFFFFF", "#FF8000", "#0000FF"}},
            {"paletteEntries", 256},
            {"legend", {{"o", 1}, {"b", 2}}},
            {"picture", picture}};
}

json bitmap_job() {
    json records = json::array({photo()});
    for (json& band : scan_bands())
        records.push_back(band);
    records.push_back(logo());
    // The logo band is held until the text record flushes it.
    records.push_back({{"type", "text"}, {"x", 1000}, {"y", 420}, {"text", "Logo"}});
    json job = simple_job({page(records), page()});
    job["resolution"] = DPI;
    job["printable"] = {LEFT, TOP, 2480 - LEFT, 3508 - TOP};
    return job;
}

class BitmapsEndToEnd : public ::testing::Test {
  protected:
    Raster render(const std::filesystem::path& pdf, int page) {
        const auto prefix = box.dir() / ("page" + std::to_string(page));
        const RunResult r =
            box.run("/usr/bin/pdftoppm",
                    {"-r", std::to_string(RENDER_DPI), "-f", std::to_string(page), "-l",
                     std::to_string(page), "-singlefile", pdf.string(), prefix.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return read_ppm(prefix.string() + ".ppm");
    }

    // pdfimages -list: the "enc" column of every image, in order.
    std::vector<std::string> encodings(const std::filesystem::path& pdf) {
        const RunResult r = box.run("/usr/bin/pdfimages", {"-list", pdf.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> result;
        std::istringstream lines(r.out);
        std::string line;
        int lineNumber = 0;
        while (std::getline(lines, line)) {
            if (++lineNumber <= 2) continue;  // heading and rule
            std::istringstream fields(line);
            std::vector<std::string> f;
            for (std::string s; fields >> s;)
                f.push_back(s);
            if (f.size() > 8) result.push_back(f[0] + " " + f[5] + " " + f[8]);  // page color enc
        }
        return result;
    }

    Sandbox box;
};

TEST_F(BitmapsEndToEnd, PhotoScanAndLogoRenderInPlaceAfterThePostPass) {
    const auto spool = box.spool(bitmap_job());
    const RunResult result = box.convert(spool);
    ASSERT_EQ(result.status, 1) << result.err;
    const auto pdf = box.workDir() / "qx000000.pdf";
    std::string report;
    ASSERT_TRUE(qpdf_check(pdf, &report)) << report;
    EXPECT_EQ(pdf_page_count(pdf), 2);

    // The photo as JPEG, the glued scan as two CCITT images of 200 lines, the logo as a Flate
    // palette image.
    EXPECT_EQ(encodings(pdf), (std::vector<std::string>{"1 rgb jpeg", "1 index ccitt",
                                                        "1 index ccitt", "1 index image"}));

    const Raster page = render(pdf, 1);
    expect_photo_quadrants(page);
    // Scan bands in page order: band k black only in its own columns.
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        const int y = 800 + 50 * k + 25;
        EXPECT_TRUE(near(page.at_record(100 + 100 * k + 50, y), {0, 0, 0}, 0));
        EXPECT_TRUE(near(page.at_record(100 + (100 * k + 450) % 800, y), {255, 255, 255}, 0));
    }
    // Logo: orange frame, blue centre.
    EXPECT_TRUE(near(page.at_record(1020, 120), {255, 128, 0}, 0));
    EXPECT_TRUE(near(page.at_record(1128, 228), {0, 0, 255}, 0));
    // Around the images the page stays white.
    EXPECT_TRUE(near(page.at_record(50, 50), {255, 255, 255}, 0));
    EXPECT_TRUE(near(page.at_record(1400, 228), {255, 255, 255}, 0));
}

// The same logo on every page is one image object that each page's resources name; a logo with
// other colours (another palette, same indices) is an image of its own, and a band drawn elsewhere
// with the same samples reuses the object too. Every page still shows its logos in place.
TEST_F(BitmapsEndToEnd, RepeatedLogoIsOneImageObjectOnEveryPage) {
    json green = logo();
    green["palette"] = {"#FFFFFF", "#00A000", "#0000FF"};
    green["dest"] = {1000, 500, 256, 256};
    json moved = logo();
    moved["dest"] = {200, 500, 128, 128};
    const json text = {{"type", "text"}, {"x", 1000}, {"y", 900}, {"text", "Logo"}};
    json job = simple_job({page({logo(), text}), page({logo(), text, green, text}),
                           page({logo(), text, moved, text})});
    job["resolution"] = DPI;
    job["printable"] = {LEFT, TOP, 2480 - LEFT, 3508 - TOP};
    ASSERT_EQ(box.convert(box.spool(job)).status, 1);
    const auto pdf = box.workDir() / "qx000000.pdf";
    std::string report;
    ASSERT_TRUE(qpdf_check(pdf, &report)) << report;

    // pdfimages -list: page and object number of every image use.
    const RunResult r = box.run("/usr/bin/pdfimages", {"-list", pdf.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::pair<std::string, std::string>> uses;
    std::istringstream lines(r.out);
    std::string line;
    for (int n = 1; std::getline(lines, line); ++n) {
        if (n <= 2) continue;
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string field; fields >> field;)
            f.push_back(field);
        if (f.size() > 10) uses.emplace_back(f[0], f[10]);
    }
    ASSERT_EQ(uses.size(), 5u) << r.out;
    const std::string logoObject = uses[0].second;
    EXPECT_EQ(uses[1], std::make_pair(std::string("2"), logoObject));
    EXPECT_EQ(uses[2].first, "2");
    EXPECT_NE(uses[2].second, logoObject);  // the green one
    EXPECT_EQ(uses[3], std::make_pair(std::string("3"), logoObject));
    EXPECT_EQ(uses[4], std::make_pair(std::string("3"), logoObject));

    for (int p = 1; p <= 3; ++p) {
        SCOPED_TRACE(p);
        const Raster page = render(pdf, p);
        EXPECT_TRUE(near(page.at_record(1020, 120), {255, 128, 0}, 0));
        EXPECT_TRUE(near(page.at_record(1128, 228), {0, 0, 255}, 0));
        if (p == 2) {
            EXPECT_TRUE(near(page.at_record(1020, 520), {0, 160, 0}, 0));
        }
        if (p == 3) {
            EXPECT_TRUE(near(page.at_record(210, 510), {255, 128, 0}, 0));
            EXPECT_TRUE(near(page.at_record(264, 564), {0, 0, 255}, 0));
            EXPECT_TRUE(near(page.at_record(1020, 520), {255, 255, 255}, 0));
        }
    }
}

TEST_F(BitmapsEndToEnd, OverlayOnEveryPage) {
    // A 20 × 20 mm green square 150 mm from the physical page's left edge and 10 mm from its top,
    // behind a missing file that is skipped.
    brevilo_test::BmpDesc square;
    square.width = 8;
    square.height = 8;
    square.bitCount = 24;
    for (int y = 0; y < 8; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < 8; ++x)
            row.insert(row.end(), {0x00, 0xC0, 0x00});
        square.rows.push_back(row);
    }
    const auto file = box.dir() / "stempel.bmp";
    brevilo_test::write_bytes(file, brevilo_test::build_bmp(square));
    box.admin({"overlays", "set", Sandbox::PRINTER, "--item", (box.dir() / "fehlt.bmp").string(),
               "0", "0", "100", "100", "0", "--item", file.string(), "150", "10", "20", "20", "0"});

    ASSERT_EQ(box.convert(box.spool(bitmap_job())).status, 1);
    const auto pdf = box.workDir() / "qx000000.pdf";
    std::string report;
    ASSERT_TRUE(qpdf_check(pdf, &report)) << report;
    for (int p = 1; p <= 2; ++p) {
        SCOPED_TRACE(p);
        const Raster page = render(pdf, p);
        // At 75 dpi 160 mm is 472 pixels and 20 mm 59: the square's centre, and beside it.
        EXPECT_TRUE(near(page.at(472, 59), {0, 192, 0}, 8));
        EXPECT_TRUE(near(page.at(520, 59), {255, 255, 255}, 0));
    }
}

}  // namespace
}  // namespace brevilo_e2e

namespace brevilo_e2e {
namespace {

json jpeg_record(const std::vector<std::uint8_t>& bits, std::size_t size, int width, int height,
                 std::vector<int> dest) {
    return {{"type", "bitmap"},  {"width", width},
            {"height", -height}, {"bitCount", 0},
            {"compression", 4},  {"sizeImage", size},
            {"dest", dest},      {"bits", brevilo_test::hex_of(bits)}};
}

// A bitmap record whose bits are a JPEG file goes into the PDF as that JPEG, byte for byte (not
// decoded and coded again), upright where the record puts it, colour and grey; the post-pass
// keeps it and goes on compressing what follows. A JPEG that does not match its record (cut
// short, progressive, another width) draws nothing.
TEST_F(BitmapsEndToEnd, JpegBitmapsKeepTheirBytes) {
    using brevilo_test::make_jpeg;
    const auto quadrants = [](int x, int y) {
        return brevilo_test::quadrant_pixel(x, y, 200, 300);
    };
    const std::vector<std::uint8_t> colour = make_jpeg(200, 300, quadrants);
    const std::vector<std::uint8_t> grey = make_jpeg(
        64, 64,
        [](int, int) {
            return brevilo_test::JpegPixel{128, 128, 128};
        },
        1);
    const std::vector<std::uint8_t> progressive = make_jpeg(200, 300, quadrants, 3, true);
    const std::vector<std::uint8_t> cut(colour.begin(), colour.begin() + colour.size() / 2);

    json records = json::array({
        jpeg_record(colour, colour.size(), 200, 300, {100, 100, 400, 600}),
        jpeg_record(grey, grey.size(), 64, 64, {1000, 100, 256, 256}),
        jpeg_record(cut, colour.size(), 200, 300, {100, 1000, 400, 600}),
        jpeg_record(progressive, progressive.size(), 200, 300, {600, 1000, 400, 600}),
        jpeg_record(colour, colour.size(), 201, 300, {1100, 1000, 400, 600}),
    });
    json job = simple_job(
        {page(records), page({{{"type", "text"}, {"x", 100}, {"y", 100}, {"text", "After"}}})});
    job["resolution"] = DPI;
    job["printable"] = {LEFT, TOP, 2480 - LEFT, 3508 - TOP};
    const RunResult result = box.convert(box.spool(job));
    ASSERT_EQ(result.status, 1) << result.err;
    const auto pdf = box.workDir() / "qx000000.pdf";
    std::string report;
    ASSERT_TRUE(qpdf_check(pdf, &report)) << report;
    EXPECT_EQ(encodings(pdf), (std::vector<std::string>{"1 rgb jpeg", "1 gray jpeg"}));

    const RunResult extracted =
        box.run("/usr/bin/pdfimages", {"-j", pdf.string(), (box.dir() / "image").string()});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(read_file(box.dir() / "image-000.jpg"), std::string(colour.begin(), colour.end()));
    EXPECT_EQ(read_file(box.dir() / "image-001.jpg"), std::string(grey.begin(), grey.end()));
    // Both pages' contents are compressed: the walk went on after the JPEG.
    const std::string bytes = read_file(pdf);
    std::size_t flate = 0;
    for (std::size_t at = bytes.find("/FlateDecode"); at != std::string::npos;
         at = bytes.find("/FlateDecode", at + 1))
        ++flate;
    EXPECT_GE(flate, 2u);

    const Raster page = render(pdf, 1);
    expect_photo_quadrants(page);
    EXPECT_TRUE(near(page.at_record(1128, 228), {128, 128, 128}, 8));
    for (int x : {300, 800, 1300})
        EXPECT_TRUE(near(page.at_record(x, 1300), {255, 255, 255}, 0));
}

}  // namespace
}  // namespace brevilo_e2e
