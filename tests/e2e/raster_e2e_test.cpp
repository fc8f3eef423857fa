// Raster output the way a user runs it: a spool file from spoolgen, printconv, and the TIFF or
// JPEG pages it leaves, read back with libtiff and libjpeg. The agreement test renders the sample
// invoice through both paths and compares the raster page with pdftoppm's rendering of the PDF.

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include <jpeglib.h>
#include <tiffio.h>

#include "e2e_support.h"
#include "tests/fixtures/jpeg_builder.h"

namespace brevilo_e2e {
namespace {

using nlohmann::json;

json shape(const std::string& style, json points, const std::string& colour = "#000000") {
    return {{"type", "graphics"},
            {"style", style},
            {"points", std::move(points)},
            {"pen", {{"colour", colour}}},
            {"brush", {{"colour", colour}}}};
}

json raster_job(const std::string& kind, std::vector<json> pages) {
    json job = simple_job(pages);
    job["records"][0]["items"].push_back("ae" + kind);
    return job;
}

// A bilevel page as libtiff decodes it: true for black.
struct BilevelPage {
    std::uint32_t width = 0, height = 0, rowsPerStrip = 0;
    std::uint16_t planar = 0, samples = 0, photometric = 0, bits = 0, compression = 0;
    std::vector<std::vector<bool>> rows;
    bool black(std::uint32_t x, std::uint32_t y) const { return rows[y][x]; }
    std::size_t black_count() const {
        std::size_t n = 0;
        for (const auto& row : rows)
            for (bool b : row)
                n += b;
        return n;
    }
};

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

BilevelPage read_tiff(const std::filesystem::path& path) {
    BilevelPage page;
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "r"));
    EXPECT_TRUE(tiff) << path;
    if (!tiff) return page;
    TIFF* t = tiff.get();
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &page.height);
    TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &page.rowsPerStrip);
    TIFFGetField(t, TIFFTAG_PLANARCONFIG, &page.planar);
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &page.samples);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &page.photometric);
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &page.bits);
    TIFFGetField(t, TIFFTAG_COMPRESSION, &page.compression);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(TIFFScanlineSize(t)));
    for (std::uint32_t y = 0; y < page.height; ++y) {
        EXPECT_EQ(TIFFReadScanline(t, buffer.data(), y, 0), 1) << "row " << y;
        std::vector<bool> row(page.width);
        for (std::uint32_t x = 0; x < page.width; ++x)
            row[x] = (buffer[x >> 3] >> (7 - (x & 7))) & 1;
        page.rows.push_back(std::move(row));
    }
    return page;
}

std::string job_file_output(const std::filesystem::path& inf) {
    const std::string bytes = read_file(inf);
    const std::size_t at = bytes.find("ao\xF5");
    if (at == std::string::npos) return {};
    const std::size_t from = at + 3;
    return bytes.substr(from, bytes.find('\xF5', from) - from);
}

TEST(RasterOutput, ThreePageTiffJobInDeliveryMode) {
    Sandbox box;
    // Page n has a black box in its top left corner n * 100 device pixels wide.
    std::vector<json> pages;
    for (int n = 1; n <= 3; ++n)
        pages.push_back(page({shape("rectangle", {{0, 0}, {n * 1000, 1000}})}));
    ASSERT_EQ(box.convert(box.spool(raster_job("1", pages))).status, 1);
    EXPECT_EQ(box.work_files(), (std::vector<std::string>{
                                    "Sendepdf.inf", "qx000000.inf", "qx000000.tif", "qx000001.inf",
                                    "qx000001.tif", "qx000002.inf", "qx000002.tif"}));
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        char name[16];
        std::snprintf(name, sizeof name, "qx%06d", n);
        const auto tif = box.workDir() / (std::string(name) + ".tif");
        EXPECT_EQ(job_file_output(box.workDir() / (std::string(name) + ".inf")), tif.string());

        const BilevelPage p = read_tiff(tif);
        // A4 at 600 dpi is a frame of 210 x 297 mm: 672 x 950 on the default screen.
        EXPECT_EQ(p.width, 672u);
        EXPECT_EQ(p.height, 950u);
        EXPECT_EQ(p.rowsPerStrip, 1u);
        EXPECT_EQ(p.planar, PLANARCONFIG_CONTIG);
        EXPECT_EQ(p.samples, 1);
        EXPECT_EQ(p.photometric, PHOTOMETRIC_MINISWHITE);
        EXPECT_EQ(p.bits, 1);
        EXPECT_EQ(p.compression, COMPRESSION_CCITTRLE);
        if (p.rows.size() != 950) continue;
        // The box at the top of the page (rows land upright), as wide as its page number says:
        // 1000 device pixels of 4960 are 135.5 image pixels.
        const std::uint32_t right = static_cast<std::uint32_t>((n + 1) * 1000 * 672 / 4960);
        EXPECT_TRUE(p.black(0, 0));
        EXPECT_TRUE(p.black(right - 1, 130));
        EXPECT_FALSE(p.black(right + 2, 50));  // the outline may land on the pixel beyond
        EXPECT_FALSE(p.black(10, 140));
        EXPECT_FALSE(p.black(10, 940));
    }
}

// The page images go through the same commit as a PDF: a folder on the next image's name costs
// that number only. Every page is delivered once, in page order, under consecutive numbers apart
// from the skipped one, and the folder is left as it was.
TEST(RasterOutput, FolderOnAnImageNameIsSkipped) {
    Sandbox box;
    std::filesystem::create_directories(box.workDir() / "qx000001.tif");
    std::vector<json> pages;
    for (int n = 1; n <= 3; ++n)
        pages.push_back(page({shape("rectangle", {{0, 0}, {n * 1000, 1000}})}));
    const RunResult result = box.convert(box.spool(raster_job("1", pages)));
    ASSERT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(
        box.work_files(),
        (std::vector<std::string>{"Sendepdf.inf", "qx000000.inf", "qx000000.tif", "qx000001.tif",
                                  "qx000002.inf", "qx000002.tif", "qx000003.inf", "qx000003.tif"}));
    EXPECT_TRUE(std::filesystem::is_empty(box.workDir() / "qx000001.tif"));
    int n = 1;
    for (const char* number : {"000000", "000002", "000003"}) {
        SCOPED_TRACE(number);
        const auto tif = box.workDir() / (std::string("qx") + number + ".tif");
        EXPECT_EQ(job_file_output(box.workDir() / (std::string("qx") + number + ".inf")),
                  tif.string());
        // Page n's box is n * 1000 device pixels wide.
        const BilevelPage p = read_tiff(tif);
        if (p.rows.size() != 950) continue;
        const auto right = static_cast<std::uint32_t>(n * 1000 * 672 / 4960);
        EXPECT_TRUE(p.black(right - 1, 130));
        EXPECT_FALSE(p.black(right + 2, 50));
        ++n;
    }
}

// A stop signal while the page images are being written ends the job as a cancel does: no image,
// no job file, no temporary is left, only the lock file.
TEST(RasterOutput, StopDuringThePageImagesLeavesNothing) {
    Sandbox box;
    std::filesystem::create_directories(box.workDir());
    std::vector<json> pages;
    for (int p = 0; p < 300; ++p) {
        json records = json::array();
        for (int l = 0; l < 20; ++l)
            records.push_back(text_record("Zeile " + std::to_string(l), 100, 100 + 120 * l));
        pages.push_back(page(records));
    }
    const auto spool = box.spool(raster_job("1", pages));
    Started job = box.start(program("printconv"), {spool.string()});
    // Delivery has begun once the lock file exists; the images come after the record walk.
    bool reached = false;
    for (int i = 0; i < 6000 && !reached; ++i) {
        reached = std::filesystem::exists(box.workDir() / "Sendepdf.inf");
        if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(::kill(job.pid, SIGTERM), 0);
    const RunResult result = Sandbox::wait(job);
    EXPECT_TRUE(reached);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("Stopped by signal " + std::to_string(SIGTERM)), std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(spool));
    EXPECT_EQ(box.work_files(), std::vector<std::string>{"Sendepdf.inf"});
}

TEST(RasterOutput, TiffinfoReadsThePage) {
    Sandbox box;
    ASSERT_EQ(box.convert(box.spool(raster_job(
                              "1", {page({shape("ellipse", {{500, 500}, {3000, 3000}})})})))
                  .status,
              1);
    const RunResult info =
        box.run("/usr/bin/tiffinfo", {"-D", (box.workDir() / "qx000000.tif").string()});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Image Width: 672 Image Length: 950"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("CCITT RLE"), std::string::npos);
    EXPECT_EQ(info.err, "");
}

TEST(RasterOutput, ScreenProfileSetsThePageSize) {
    Sandbox box;
    box.admin({"profile", "set", "Screen", "Width", "1280"});
    box.admin({"profile", "set", "Screen", "Height", "1024"});
    box.admin({"profile", "set", "Screen", "WidthMm", "338"});
    box.admin({"profile", "set", "Screen", "HeightMm", "270"});
    ASSERT_EQ(box.convert(box.spool(raster_job("1", {page()}))).status, 1);
    const BilevelPage p = read_tiff(box.workDir() / "qx000000.tif");
    // frame right x Width / (WidthMm x 100), frame bottom x Height / (HeightMm x 100); the frame
    // bottom is 7016 x 297 x 100 / 7015 for the page of 7016 pixels on a context of 7015.
    EXPECT_EQ(p.width, 21000u * 1280 / 33800);
    EXPECT_EQ(p.height, 29704u * 1024 / 27000);
    EXPECT_EQ(p.black_count(), 0u);
}

TEST(RasterOutput, LightnessRuleGrey126IsBlackAnd127White) {
    const struct {
        const char* grey;
        bool black;
    } cases[] = {// max + min of 252 is black, of 254 white
                 {"#7E7E7E", true},
                 {"#7F7F7F", false},
                 // saturated colours by the same rule: pure blue is white, dark red black
                 {"#0000FF", false},
                 {"#7F0000", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grey);
        Sandbox box;
        ASSERT_EQ(
            box.convert(box.spool(raster_job(
                            "1", {page({shape("rectangle", {{0, 0}, {4960, 7016}}, c.grey)})})))
                .status,
            1);
        const BilevelPage p = read_tiff(box.workDir() / "qx000000.tif");
        ASSERT_EQ(p.rows.size(), 950u);
        EXPECT_EQ(p.black_count(), c.black ? std::size_t{672} * 950 : 0u);
    }
}

// The quantisation table libjpeg makes for a quality (nullopt: its default).
std::vector<unsigned> expected_luminance_table(std::optional<int> quality) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    cinfo.in_color_space = JCS_RGB;
    cinfo.input_components = 3;
    jpeg_set_defaults(&cinfo);
    if (quality) jpeg_set_quality(&cinfo, *quality, TRUE);
    std::vector<unsigned> table(cinfo.quant_tbl_ptrs[0]->quantval,
                                cinfo.quant_tbl_ptrs[0]->quantval + DCTSIZE2);
    jpeg_destroy_compress(&cinfo);
    return table;
}

struct JpegFacts {
    unsigned width = 0, height = 0, components = 0;
    bool progressive = true;
    std::vector<unsigned> luminance;
    std::vector<std::uint8_t> pixels;  // RGB, top row first
};

JpegFacts read_jpeg(const std::filesystem::path& path) {
    JpegFacts facts;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    if (!file) return facts;
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    facts.progressive = cinfo.progressive_mode;
    facts.luminance.assign(cinfo.quant_tbl_ptrs[0]->quantval,
                           cinfo.quant_tbl_ptrs[0]->quantval + DCTSIZE2);
    jpeg_start_decompress(&cinfo);
    facts.width = cinfo.output_width;
    facts.height = cinfo.output_height;
    facts.components = cinfo.output_components;
    facts.pixels.resize(std::size_t{facts.width} * facts.height * facts.components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = facts.pixels.data() +
                       std::size_t{cinfo.output_scanline} * facts.width * facts.components;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return facts;
}

TEST(RasterOutput, JpegQualityFromTheSetting) {
    const struct {
        std::optional<int> setting;
        std::optional<int> quality;
    } cases[] = {{std::nullopt, 90}, {1, 70}, {2, 55}, {3, 40}, {9, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.value_or(-1));
        Sandbox box;
        if (c.setting) box.set_number("JpegDatei", *c.setting);
        // A red box at the top left, so the rows' order shows.
        ASSERT_EQ(
            box.convert(box.spool(raster_job(
                            "2", {page({shape("rectangle", {{0, 0}, {2480, 1000}}, "#FF0000")})})))
                .status,
            1);
        EXPECT_EQ(box.work_files(),
                  (std::vector<std::string>{"Sendepdf.inf", "qx000000.inf", "qx000000.jpg"}));
        const JpegFacts facts = read_jpeg(box.workDir() / "qx000000.jpg");
        EXPECT_EQ(facts.width, 672u);
        EXPECT_EQ(facts.height, 950u);
        EXPECT_EQ(facts.components, 3u);
        EXPECT_FALSE(facts.progressive);
        EXPECT_EQ(facts.luminance, expected_luminance_table(c.quality));
        if (facts.pixels.size() != std::size_t{672} * 950 * 3) continue;
        const std::uint8_t* topLeft = &facts.pixels[(20 * 672 + 20) * 3];
        EXPECT_GT(topLeft[0], 200);
        EXPECT_LT(topLeft[1], 60);
        const std::uint8_t* bottomRight = &facts.pixels[(900 * 672 + 600) * 3];
        EXPECT_GT(bottomRight[1], 200);
    }
}

// A bitmap record whose bits are a JPEG file is decoded onto the page image, upright; records
// whose JPEG does not match their header (cut short, another size) draw nothing.
TEST(RasterOutput, JpegBitmapsAreDecodedOntoThePage) {
    const std::vector<std::uint8_t> jpeg = brevilo_test::make_jpeg(
        200, 300, [](int x, int y) { return brevilo_test::quadrant_pixel(x, y, 200, 300); });
    const auto record = [&](const std::vector<std::uint8_t>& bits, int width,
                            std::vector<int> dest) {
        return json{{"type", "bitmap"}, {"width", width},
                    {"height", -300},   {"bitCount", 0},
                    {"compression", 4}, {"sizeImage", jpeg.size()},
                    {"dest", dest},     {"bits", brevilo_test::hex_of(bits)}};
    };
    const std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
    Sandbox box;
    // The top half of the page holds the picture; the damaged ones would cover the lower half.
    ASSERT_EQ(
        box.convert(box.spool(raster_job("2", {page({record(jpeg, 200, {0, 0, 4960, 3508}),
                                                     record(cut, 200, {0, 3508, 4960, 3508}),
                                                     record(jpeg, 201, {0, 3508, 4960, 3508})})})))
            .status,
        1);
    const JpegFacts facts = read_jpeg(box.workDir() / "qx000000.jpg");
    ASSERT_EQ(facts.pixels.size(), std::size_t{672} * 950 * 3);
    const auto at = [&](int x, int y) {
        const std::uint8_t* p = &facts.pixels[(static_cast<std::size_t>(y) * 672 + x) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const auto near = [](std::vector<int> actual, std::vector<int> expected) {
        for (int i = 0; i < 3; ++i)
            if (std::abs(actual[i] - expected[i]) > 40) return false;
        return true;
    };
    EXPECT_TRUE(near(at(100, 100), {255, 0, 0}));
    EXPECT_TRUE(near(at(500, 100), {0, 255, 0}));
    EXPECT_TRUE(near(at(100, 350), {0, 0, 255}));
    EXPECT_TRUE(near(at(500, 350), {255, 255, 0}));
    EXPECT_TRUE(near(at(300, 800), {255, 255, 255}));
}

TEST(RasterOutput, MailModeHandsTheImagesByPageName) {
    const struct {
        int pages;
        std::vector<std::string> names;
    } cases[] = {{2, {"Brief Seite 1.jpg", "Brief Seite 2.jpg"}}, {1, {"Brief.jpg"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pages);
        Sandbox box(true);
        json job = raster_job("2", std::vector<json>(c.pages, page({text_record("Brief")})));
        job["documentName"] = "Brief";
        const RunResult run = box.convert(box.spool(job));
        ASSERT_EQ(run.status, 1) << run.err;
        // No mail client is set up, so nothing is sent and what dispatch was handed stays in the
        // work directory: the images by page name, and nothing else (no page metafiles).
        EXPECT_NE(run.err.find("There is no mail client with MAPI support!"), std::string::npos)
            << run.err;
        EXPECT_EQ(box.work_files(), c.names);
    }
}

// The PDF page through pdftoppm at the raster page's size, thresholded with the same rule.
std::vector<bool> pdf_page_bilevel(Sandbox& box, const std::filesystem::path& pdf, int width,
                                   int height) {
    const auto prefix = box.dir() / "rendered";
    const RunResult run = box.run(
        "/usr/bin/pdftoppm", {"-f", "1", "-l", "1", "-scale-to-x", std::to_string(width),
                              "-scale-to-y", std::to_string(height), "-aa", "no", "-aaVector", "no",
                              "-singlefile", pdf.string(), prefix.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string ppm = read_file(prefix.string() + ".ppm");
    int w = 0, h = 0, maxValue = 0, consumed = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &maxValue, &consumed) != 3 ||
        w != width || h != height) {
        ADD_FAILURE() << "pdftoppm gave " << w << " x " << h;
        return {};
    }
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(ppm.data() + consumed + 1);
    std::vector<bool> black(std::size_t(width) * height);
    for (std::size_t i = 0; i < black.size(); ++i) {
        const std::uint8_t* p = pixels + 3 * i;
        const int high = std::max({p[0], p[1], p[2]});
        const int low = std::min({p[0], p[1], p[2]});
        black[i] = (200 * (high + low) + 255) / 510 < 100;
    }
    return black;
}

// A font set-up in which the invoice's faces are installed under their own names, as on the
// machines invoices are printed on: the metric-compatible Liberation faces also carry the names
// Arial and Times New Roman. Without it the page metafile falls back to Times New Roman for Arial
// text (a face that is not installed is not used), while the PDF names Arial and its reader
// substitutes a sans face, so the two pages differ by the glyph shapes.
class InvoiceFonts {
  public:
    explicit InvoiceFonts(const std::filesystem::path& dir) {
        const auto file = dir / "fonts.conf";
        std::ofstream(file) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
                               "\"urn:fontconfig:fonts.dtd\">\n"
                               "<fontconfig>\n<dir>/usr/share/fonts</dir>\n<cachedir>"
                            << BREVILO_BINARY_DIR << "/fontconfig-invoice-fonts</cachedir>\n"
                            << "<include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
                            << scan_rule("Liberation Sans", "Arial")
                            << scan_rule("Liberation Serif", "Times New Roman")
                            << "</fontconfig>\n";
        ::setenv("FONTCONFIG_FILE", file.c_str(), 1);
    }
    ~InvoiceFonts() { ::unsetenv("FONTCONFIG_FILE"); }

  private:
    static std::string scan_rule(const std::string& family, const std::string& alsoNamed) {
        return "<match target=\"scan\"><test name=\"family\"><string>" + family +
               "</string></test><edit name=\"family\" mode=\"append\"><string>" + alsoNamed +
               "</string></edit></match>\n";
    }
};

TEST(RasterOutput, RasterAndPdfPathsAgreeOnTheSampleInvoice) {
    std::ifstream in(std::string(BREVILO_SOURCE_DIR) + "/samples/invoice.json");
    const json invoice = json::parse(in);
    Sandbox box;
    const InvoiceFonts fonts(box.dir());
    json asTiff = invoice;
    json asPdf = invoice;
    for (auto& item : asTiff["records"][0]["items"]) {
        if (item == "ae0") item = "ae1";
    }
    ASSERT_EQ(box.convert(box.spool(asPdf, "pdf.spl")).status, 1);
    ASSERT_EQ(box.convert(box.spool(asTiff, "tif.spl")).status, 1);
    // The PDF is qx000000, its two TIFF pages qx000001 and qx000002.
    const BilevelPage raster = read_tiff(box.workDir() / "qx000001.tif");
    ASSERT_EQ(raster.rows.size(), 950u);
    const std::vector<bool> pdf = pdf_page_bilevel(box, box.workDir() / "qx000000.pdf",
                                                   int(raster.width), int(raster.height));
    ASSERT_EQ(pdf.size(), std::size_t{raster.width} * raster.height);
    std::size_t differing = 0;
    for (std::uint32_t y = 0; y < raster.height; ++y)
        for (std::uint32_t x = 0; x < raster.width; ++x)
            differing += raster.black(x, y) != pdf[std::size_t(y) * raster.width + x];
    const double share = double(differing) / double(pdf.size());
    std::printf("raster and PDF pages differ in %zu of %zu pixels (%.3f%%)\n", differing,
                pdf.size(), share * 100);
    EXPECT_LE(share, 0.01);
}

}  // namespace
}  // namespace brevilo_e2e
