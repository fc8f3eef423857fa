// The post-pass encoders on their own: a JPEG library error comes back as a failed image instead
// of ending the process, and the one compression object serves the next image afterwards; the
// Flate encoder's two paths (whole buffer, zlib in pieces) write zlib streams that zlib reads
// back to the bytes given, whatever the order of small and large streams.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include <unistd.h>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <zlib.h>

#include "platform/file/file.h"
#include "printconv/postpass/post_pass_flate.h"
#include "printconv/postpass/post_pass_jpeg.h"
#include "printconv/postpass/post_pass_output.h"
#include "sample_images.h"
#include "temp_pdf_builder.h"

namespace postpass_test {
namespace {

std::vector<std::uint8_t> noise_rgb(int width, int height) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::uint8_t& v : rgb)
        v = static_cast<std::uint8_t>(random());
    return rgb;
}

// Reads a JPEG's size back through libjpeg.
bool jpeg_size(const std::string& data, int& width, int& height) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    bool ok = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK;
    width = static_cast<int>(cinfo.image_width);
    height = static_cast<int>(cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return ok;
}

TEST(JpegEncoderTest, WriteErrorFailsTheImageAndTheEncoderStaysUsable) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("brevilo-postpass-jpeg-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    write_file(dir / "readonly", "");
    printconv::JpegEncoder encoder;
    {
        // A descriptor open for reading only: every write to it fails.
        platform::OpenResult readOnly = platform::open_exclusive_read(dir / "readonly");
        ASSERT_TRUE(readOnly);
        printconv::PdfOutput out(std::move(readOnly.file));
        // Noise at quality 95 is far larger than the output's buffer, so the failure shows while
        // the library is still writing.
        std::vector<std::uint8_t> rgb = noise_rgb(400, 400);
        EXPECT_FALSE(encoder.encode(out, rgb, 400, 400, 0));
        EXPECT_TRUE(out.failed());
    }
    {
        platform::OpenResult file = platform::create_exclusive(dir / "good.jpg");
        ASSERT_TRUE(file);
        printconv::PdfOutput out(std::move(file.file));
        std::vector<std::uint8_t> rgb = photo_rgb(33, 17);
        EXPECT_TRUE(encoder.encode(out, rgb, 33, 17, 1));
        ASSERT_TRUE(out.flush());
    }
    int width = 0, height = 0;
    EXPECT_TRUE(jpeg_size(read_file(dir / "good.jpg"), width, height));
    EXPECT_EQ(width, 33);
    EXPECT_EQ(height, 17);
    std::filesystem::remove_all(dir);
}

TEST(JpegEncoderTest, RefusesSamplesShorterThanTheImage) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("brevilo-postpass-short-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::remove(dir / "short.jpg");
    platform::OpenResult file = platform::create_exclusive(dir / "short.jpg");
    ASSERT_TRUE(file);
    printconv::PdfOutput out(std::move(file.file));
    printconv::JpegEncoder encoder;
    std::vector<std::uint8_t> rgb(10 * 10 * 3 - 1);
    EXPECT_FALSE(encoder.encode(out, rgb, 10, 10, 0));
    EXPECT_EQ(out.position(), 0);
    std::filesystem::remove_all(dir);
}

// Data of a kind and size: page content (operators, repetitive), noise (incompressible), or
// zero bytes.
enum class Fill { Content, Noise, Zeros };

std::vector<std::uint8_t> sample_data(Fill fill, std::size_t size) {
    std::vector<std::uint8_t> data(size);
    std::mt19937 random(11);
    const std::string line = "1 0 0 -1 275.1 1167 Tm\n[(Best) -15 (ellu) -16 (ng)] TJ\n";
    for (std::size_t i = 0; i < size; ++i) {
        switch (fill) {
            case Fill::Content:
                data[i] = static_cast<std::uint8_t>(line[i % line.size()] + (i / 4093) % 3);
                break;
            case Fill::Noise:
                data[i] = static_cast<std::uint8_t>(random());
                break;
            case Fill::Zeros:
                break;
        }
    }
    return data;
}

TEST(FlateEncoderTest, EveryStreamInflatesToItsBytesOnBothPaths) {
    constexpr std::size_t LIMIT = printconv::FlateEncoder::WHOLE_BUFFER_LIMIT;
    struct Case {
        Fill fill;
        std::size_t size;
    };
    // Small and large streams mixed, so each path also runs after the other.
    const Case cases[] = {{Fill::Content, 0},         {Fill::Content, 1},
                          {Fill::Content, 12000},     {Fill::Noise, 100000},
                          {Fill::Content, LIMIT + 1}, {Fill::Zeros, 64},
                          {Fill::Content, LIMIT},     {Fill::Noise, LIMIT + 4096},
                          {Fill::Noise, LIMIT + 7},   {Fill::Content, 5000}};
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("brevilo-postpass-flate-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    printconv::FlateEncoder encoder;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(index));
        const std::filesystem::path path = dir / ("stream" + std::to_string(index++));
        const std::vector<std::uint8_t> data = sample_data(c.fill, c.size);
        {
            platform::OpenResult file = platform::create_exclusive(path);
            ASSERT_TRUE(file);
            printconv::PdfOutput out(std::move(file.file));
            EXPECT_TRUE(encoder.encode(out, data));
            ASSERT_TRUE(out.flush());
        }
        const std::string stream = read_file(path);
        // zlib checks the header and the Adler-32 checksum while it inflates.
        std::vector<std::uint8_t> back(c.size + 1);
        uLongf backSize = static_cast<uLongf>(back.size());
        ASSERT_EQ(uncompress(back.data(), &backSize, reinterpret_cast<const Bytef*>(stream.data()),
                             stream.size()),
                  Z_OK);
        back.resize(backSize);
        EXPECT_TRUE(back == data);
        if (c.fill != Fill::Noise && c.size > 1000) {
            EXPECT_LT(stream.size(), c.size / 4);
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace postpass_test
