// The post-pass over a document written by the real PDF writer: every content stream and image
// is found and rewritten (none falls back to copying), and the pages look as before.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pdfwriter/pdf.h"
#include "post_pass_fixture.h"
#include "printconv/postpass/writer_tables.h"
#include "sample_images.h"

namespace postpass_test {
namespace {

using printconv::PostPassInput;
using printconv::take_writer_tables;

// Draws two pages with the PDF writer, runs the post-pass over the file and checks the result
// object by object and then as rendered pixels. Content stream numbers are gathered after each
// page ends, while the image numbers come from the writer's tables once the document is closed.
// The handle therefore has to outlive PDF_close, and this deleter frees it when the test's scope
// ends, also when an assertion returns early.
struct WriterCloser {
    void operator()(PdfWriter* pdf) const { PDF_free_handle(pdf); }
};

// Spreads the entries so that a mixed-up index shows as a wrong colour. Since 29 is odd, the red
// values of up to 256 entries all differ. Entry 9 gives 261 % 256 = 5, 200 - 99 = 101 and 747 %
// 256 = 235.
std::vector<unsigned char> rgb_palette(int entries) {
    std::vector<unsigned char> palette;
    for (int i = 0; i < entries; ++i) {
        palette.push_back(static_cast<unsigned char>(i * 29 % 256));
        palette.push_back(static_cast<unsigned char>(200 - i * 11 % 200));
        palette.push_back(static_cast<unsigned char>(i * 83 % 256));
    }
    return palette;
}

const char* bytes_of(const std::vector<std::uint8_t>& v) {
    return reinterpret_cast<const char*>(v.data());
}

TEST_F(PostPassTest, DocumentOfTheWriterIsRewrittenCompletely) {
    std::unique_ptr<PdfWriter, WriterCloser> writer(
        PDF_new2(pdf_throwing_error_handler, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(writer);
    PdfWriter* pdf = writer.get();
    std::filesystem::path written = path("written.pdf");
    ASSERT_EQ(PDF_create_file(pdf, written.c_str()), 1);
    std::vector<long> contents;
    // Runs once after each PDF_end_page and appends, so the numbers of both pages end up in one
    // list in page order.
    auto collect_contents = [&] {
        const long* numbers = PDF_get_page_contents(pdf);
        contents.insert(contents.end(), numbers, numbers + PDF_get_page_contents_count(pdf));
    };

    // Page 1: drawing, an RGB photo and a 1-bit scan opened in the middle of the page.
    PDF_begin_page(pdf, 300, 200);
    PDF_setrgbcolor_fill(pdf, 0.2f, 0.4f, 0.8f);
    PDF_path_rect(pdf, 10, 10, 280, 20);
    PDF_fill(pdf);
    std::vector<std::uint8_t> photo = photo_rgb(120, 90);
    int image = PDF_open_image(pdf, "raw", "memory", bytes_of(photo),
                               static_cast<long>(photo.size()), 120, 90, 3, 8, "");
    PDF_place_imageStretch(pdf, image, 20, 40, 1, 1);
    PDF_close_image(pdf, image);
    // A width of 133 is no multiple of 8: rows take 17 bytes and their last 3 bits are padding.
    std::vector<std::uint8_t> scan = scan_bits(133, 70);
    // Index 0 is white and index 1 black, which matches scan_bits, where a set bit is ink.
    std::vector<unsigned char> twoColours = {255, 255, 255, 0, 0, 0};
    image =
        PDF_open_image_indexed(pdf, "raw", "memory", bytes_of(scan), static_cast<long>(scan.size()),
                               133, 70, 1, 1, "", 2, twoColours.data());
    PDF_place_imageStretch(pdf, image, 150, 40, 1, 1);
    PDF_close_image(pdf, image);
    // Drawing after the last image gives the section that follows it some content of its own.
    PDF_setgray_stroke(pdf, 0);
    PDF_set_line_width(pdf, 3);
    PDF_path_move(pdf, 10, 190);
    PDF_path_line(pdf, 290, 150);
    PDF_stroke_path(pdf);
    PDF_end_page(pdf);
    collect_contents();

    // Page 2: palette images of 8 and 4 bits, and drawing.
    PDF_begin_page(pdf, 300, 200);
    std::vector<std::uint8_t> indices8 = palette_indices(90, 60, 8);
    std::vector<unsigned char> palette256 = rgb_palette(256);
    image = PDF_open_image_indexed(pdf, "raw", "memory", bytes_of(indices8),
                                   static_cast<long>(indices8.size()), 90, 60, 1, 8, "", 256,
                                   palette256.data());
    PDF_place_imageStretch(pdf, image, 10, 10, 1, 1);
    PDF_close_image(pdf, image);
    // The odd width leaves half a byte over: a row of 91 samples takes 46 bytes, and the last low
    // nibble is unused.
    std::vector<std::uint8_t> indices4 = palette_indices(91, 60, 4);
    std::vector<unsigned char> palette16 = rgb_palette(16);
    image = PDF_open_image_indexed(pdf, "raw", "memory", bytes_of(indices4),
                                   static_cast<long>(indices4.size()), 91, 60, 1, 4, "", 16,
                                   palette16.data());
    PDF_place_imageStretch(pdf, image, 150, 10, 1, 1);
    PDF_close_image(pdf, image);
    PDF_setrgbcolor_stroke(pdf, 1, 0, 0);
    PDF_path_rect(pdf, 5, 5, 290, 190);
    PDF_stroke_path(pdf);
    PDF_end_page(pdf);
    collect_contents();
    PDF_close(pdf);

    PostPassInput input;
    // Called after PDF_close, when the file is complete, and while the handle still exists.
    take_writer_tables(input, pdf);
    input.contentObjects = contents;
    // These sizes are asserted, not just expected, because the loop over the filters below indexes
    // four images.
    ASSERT_EQ(input.xobjectNumbers.size(), 4u);
    ASSERT_EQ(input.contentObjects.size(), 6u);  // each image opened in a page cuts a section

    Outcome o = run_input(read_file(written), input);
    ASSERT_TRUE(o.result);
    // Both kinds of numbers go into one set, so that content streams and images alike are exempt
    // from the check for copied objects.
    std::set<long> rewritten(contents.begin(), contents.end());
    rewritten.insert(input.xobjectNumbers.begin(), input.xobjectNumbers.end());
    expect_copied_except(o, rewritten);
    for (long content : contents) {
        OutputStream stream = output_stream(o, content);
        // The line end in the search text makes the filter name match only as a whole, directly
        // after the key.
        EXPECT_NE(stream.dictionary.find("/Filter /FlateDecode\n"), std::string::npos);
        // Inflating the new stream must give back the bytes of the temporary file's stream
        // exactly.
        EXPECT_EQ(inflate(stream.data), temp_stream_data(o, content));
    }
    // In the order the images were opened: photo, 1-bit scan, 8-bit palette, 4-bit palette.
    const char* filters[] = {"/DCTDecode", "/CCITTFaxDecode", "/FlateDecode", "/FlateDecode"};
    for (std::size_t i = 0; i < 4; ++i) {
        OutputStream stream = output_stream(o, input.xobjectNumbers[i]);
        EXPECT_NE(stream.dictionary.find(std::string("/Filter ") + filters[i] + "\n"),
                  std::string::npos)
            << "image " << i;
    }
    for (int page = 1; page <= 2; ++page) {
        std::optional<Pixmap> before = render_page(path("temp.pdf"), page);
        std::optional<Pixmap> after = render_page(path("out.pdf"), page);
        // Both pages must have rendered before the optionals are dereferenced below.
        ASSERT_TRUE(before && after);
        // The photo is JPEG at quality 95; everything else must come out exactly.
        EXPECT_LE(max_difference(*before, *after), 12) << "page " << page;
    }
    EXPECT_LT(o.out.size(), o.temp.size());
}

}  // namespace
}  // namespace postpass_test
