// The post-pass encoders on their own: a JPEG library error comes back as a failed image instead
// of ending the process, and the one compression object serves the next image afterwards.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include <unistd.h>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "platform/file/file.h"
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

}  // namespace
}  // namespace postpass_test
