// Images: XObjects written at open, contents split around them, resource names across reused
// slots, palette streams, and what placing writes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "writer_fixture.h"

namespace pdftest {
namespace {

using PdfImages = WriterTest;

// Drives the writer's image calls through documents built by the shared fixture, then compares the
// finished file object by object. A test typically opens the document, opens and places images,
// closes it, and looks up objects or streams by number. Those numbers follow from the order of
// calls, so adding, dropping or moving a call that allocates objects shifts the expected values.
// The writer is still queried for counts and object numbers after close(). The sample array holds
// 12 bytes and no terminating zero, so lengths passed with it must stay within 12.
const char SAMPLES[12] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'};

// Builds RGB triples with three equal bytes, spread evenly from 0 to 255. Dividing by entries - 1
// makes the last entry exactly 255: 2 entries give 0 and 255, 16 entries give steps of 17. A
// single entry would divide by zero, so it divides by 1 and gives 0.
std::vector<unsigned char> grey_palette(int entries) {
    std::vector<unsigned char> palette;
    for (int i = 0; i < entries; ++i) {
        unsigned char level = static_cast<unsigned char>(i * 255 / (entries > 1 ? entries - 1 : 1));
        palette.insert(palette.end(), {level, level, level});
    }
    return palette;
}

// An image is an object of its own and cannot be written inside the open contents stream. Opening
// one mid-page therefore ends the text object, finishes that stream, and lets the page continue in
// a second one.
TEST_F(PdfImages, OpeningAnImageMidPageSplitsTheContentAndEndsText) {
    open();
    PDF_begin_page(pdf, 612, 792);  // page 4, contents 5 (length 6)
    pdf_begin_text_object(pdf);
    pdf_puts(pdf, "[(x)] TJ\n");
    // The 12 bytes are 2 x 2 pixels of 3 components at 8 bits. Numbers 7 and 8 go to the image and
    // its length because 4 to 6 are already taken by the page.
    int image = PDF_open_image(pdf, "raw", "memory", SAMPLES, 12, 2, 2, 3, 8, "");  // 7, 8
    PDF_place_imageStretch(pdf, image, 100, 200, 0.5f, -0.5f);  // into contents 9 (length 10)
    PDF_path_move(pdf, 1, 1);
    PDF_close_image(pdf, image);
    PDF_end_page(pdf);  // resources 11
    ASSERT_EQ(PDF_get_page_contents_count(pdf), 2);
    EXPECT_EQ(PDF_get_page_contents(pdf)[0], 5);
    EXPECT_EQ(PDF_get_page_contents(pdf)[1], 9);
    close();

    EXPECT_EQ(stream(5), "BT\n[(x)] TJ\nET\n");
    // 15 counts the whole stream: 3 bytes for BT, 9 for the TJ line and 3 for the ET that the
    // split added, line ends included.
    EXPECT_EQ(object(6), "6 0 obj\n15\nendobj\n");
    EXPECT_EQ(object(7),
              "7 0 obj\n<</Type /XObject\n/Subtype /Image\n/Width 2\n/Height 2\n"
              "/BitsPerComponent 8\n/ColorSpace /DeviceRGB\n/Length 8 0 R\n>>\nstream\n"
              "abcdefghijklendstream\nendobj\n");
    EXPECT_EQ(object(8), "8 0 obj\n12\nendobj\n");
    // Scale factors apply per pixel, so 2 pixels at 0.5 and -0.5 give a matrix of 1 and -1. The
    // q/Q pair keeps that matrix away from the path move that follows in the same stream.
    EXPECT_EQ(stream(9), "q\nn\n1 0 0 -1 100 200 cm\n/I0 Do\nQ\n1 1 m\n");
    EXPECT_NE(object(4).find("/Contents [5 0 R 9 0 R ]\n"), std::string::npos) << object(4);
    EXPECT_EQ(object(11),
              "11 0 obj\n<</ProcSet [/PDF /ImageC /Text]\n/XObject <</I0 7 0 R\n>>\n>>\nendobj\n");
    EXPECT_EQ(PDF_get_xobject_count(pdf), 1);
    EXPECT_EQ(PDF_get_xobject_object(pdf, 0), 7);
    EXPECT_TRUE(log.raised.empty());
    expect_qpdf_accepts();
}

// An image opened outside a page stays usable until it is closed, and a page lists it in its
// resources only if the page placed it.
TEST_F(PdfImages, ImageOpenedBeforeTheFirstPageServesLaterPages) {
    open();
    auto palette = grey_palette(2);
    // 16 one-bit pixels fill exactly the 2 bytes passed.
    int image = PDF_open_image_indexed(pdf, "raw", "memory", SAMPLES, 2, 16, 1, 1, 1, "", 2,
                                       palette.data());  // palette 4 (5), XObject 6 (7)
    for (int page = 0; page < 3; ++page) {
        PDF_begin_page(pdf, 200, 200);
        if (page != 1) PDF_place_imageStretch(pdf, image, 10, 10, 2, 2);
        PDF_end_page(pdf);
    }
    PDF_close_image(pdf, image);
    close();

    // Right after the header.
    EXPECT_EQ(PDF_get_object_offsets(pdf)[4], 15);
    // Both sides are cut to 120 characters, so the entries after the color space, such as the
    // length, are not compared. The 1 after /DeviceRGB is the highest palette index, one less than
    // the 2 entries.
    EXPECT_EQ(object(6).substr(0, 120),
              std::string("6 0 obj\n<</Type /XObject\n/Subtype /Image\n/Width 16\n/Height 1\n"
                          "/BitsPerComponent 1\n/ColorSpace [/Indexed /DeviceRGB 1 4 0 R ]\n")
                  .substr(0, 120));
    // Pages: 8 (contents 9, length 10, resources 11), 12 (..15), 16 (..19).
    EXPECT_EQ(object(11),
              "11 0 obj\n<</ProcSet [/PDF /ImageC]\n/XObject <</I0 6 0 R\n>>\n>>\nendobj\n");
    // The middle page places nothing, yet still gets its own resources object with an empty
    // XObject dictionary.
    EXPECT_EQ(object(15), "15 0 obj\n<</ProcSet [/PDF]\n/XObject <<>>\n>>\nendobj\n");
    EXPECT_EQ(object(19),
              "19 0 obj\n<</ProcSet [/PDF /ImageC]\n/XObject <</I0 6 0 R\n>>\n>>\nendobj\n");
    EXPECT_EQ(stream(9), "q\nn\n32 0 0 2 10 10 cm\n/I0 Do\nQ\n");
    expect_qpdf_accepts();
}

// Slot numbers come back into use after a close, but resource names must stay unique within a
// page. Names therefore follow the running XObject index: three images that all used slot 0 become
// /I0, /I1 and /I2.
TEST_F(PdfImages, ReusedSlotsGetNewResourceNames) {
    open();
    PDF_begin_page(pdf, 200, 200);
    std::vector<int> slots;
    for (int i = 0; i < 3; ++i) {
        int image = PDF_open_image(pdf, "raw", "memory", SAMPLES, 4, 2, 2, 1, 8, "");
        PDF_place_imageStretch(pdf, image, 0, static_cast<float>(i * 10), 1, 1);
        PDF_close_image(pdf, image);
        slots.push_back(image);
    }
    PDF_end_page(pdf);
    // Read before close(), while the page's resources object is still the last one allocated.
    long resources = PDF_get_object_count(pdf);
    close();
    EXPECT_EQ(slots, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(PDF_get_xobject_count(pdf), 3);
    std::string expected = "<</ProcSet [/PDF /ImageB]\n/XObject <<";
    for (int k = 0; k < 3; ++k) {
        expected += "/I" + std::to_string(k) + " " +
                    std::to_string(PDF_get_xobject_object(pdf, k)) + " 0 R\n";
    }
    expected += ">>\n>>\n";
    EXPECT_NE(object(resources).find(expected), std::string::npos) << object(resources);
    // The contents stream resumed after an image comes two numbers later, past the image and its
    // length object.
    EXPECT_EQ(stream(PDF_get_xobject_object(pdf, 2) + 2), "q\nn\n2 0 0 2 0 20 cm\n/I2 Do\nQ\n");
    expect_qpdf_accepts();
}

// With 40 images open at once, slots run from 0 to 39. Closing 17 frees that slot, and the next
// open takes it instead of a new one, while the XObject count still rises to 41.
TEST_F(PdfImages, TheTableGrowsWhenEverySlotIsOpen) {
    open();
    std::vector<int> slots;
    for (int i = 0; i < 40; ++i) {
        slots.push_back(PDF_open_image(pdf, "raw", "memory", SAMPLES, 1, 1, 1, 1, 8, ""));
    }
    EXPECT_EQ(slots.back(), 39);
    PDF_close_image(pdf, 17);
    EXPECT_EQ(PDF_open_image(pdf, "raw", "memory", SAMPLES, 1, 1, 1, 1, 8, ""), 17);
    EXPECT_EQ(PDF_get_xobject_count(pdf), 41);
    close();
    expect_qpdf_accepts();
}

TEST_F(PdfImages, PaletteStreamLengthLeavesOutItsLineEnd) {
    open();
    auto palette = grey_palette(16);
    // 4 x 4 pixels at 4 bits need 8 bytes; each byte 0x12 holds palette indexes 1 and 2.
    std::string samples(8, '\x12');
    PDF_open_image_indexed(pdf, "raw", "memory", samples.data(), 8, 4, 4, 3, 4, "", 16,
                           palette.data());  // palette 4 (length 5), XObject 6
    close();
    // Length 48 is 16 entries of 3 bytes. The line end before endstream is written but not
    // counted. The comparison runs on the raw file from byte 15, where the first object starts, so
    // that line end is checked too.
    std::string expected = "4 0 obj\n<</Length 5 0 R\n>>\nstream\n" +
                           std::string(palette.begin(), palette.end()) +
                           "\nendstream\nendobj\n5 0 obj\n48\nendobj\n6 0 obj\n";
    EXPECT_EQ(bytes.substr(15, expected.size()), expected);
    EXPECT_NE(object(6).find("/ColorSpace [/Indexed /DeviceRGB 15 4 0 R ]\n"), std::string::npos);
    expect_qpdf_accepts();
}

// Memory images take two objects, data and length. File and URL images take one, with an empty
// stream, length 0 and the filter given as /FFilter, because their data lives elsewhere.
TEST_F(PdfImages, FilterAndSourceVariants) {
    open();
    PDF_open_image(pdf, "jpeg", "memory", SAMPLES, 3, 1, 1, 4, 8, "");  // 4 (5)
    // A negative length is accepted for ccitt, and its magnitude gives the byte count, here "ab".
    // No /Columns is expected, as 1728 is the filter's default; the 100-wide image below needs it.
    PDF_open_image(pdf, "ccitt", "memory", SAMPLES, -2, 1728, 1, 1, 1,
                   "/K -1");                                                            // 6 (7)
    PDF_open_image(pdf, "ccitt", "fileref", "scan(1).tif", 0, 100, 10, 1, 1, "");       // 8
    PDF_open_image(pdf, "jpeg", "url", "http://example.com/a.jpg", 0, 5, 5, 3, 8, "");  // 9
    close();
    EXPECT_NE(object(4).find("/ColorSpace /DeviceCMYK\n/Filter [/DCTDecode]\n/Length 5 0 R\n"),
              std::string::npos)
        << object(4);
    EXPECT_NE(object(6).find("/Filter [/CCITTFaxDecode]\n/DecodeParms [ <</Rows 1 /K -1>>]\n"
                             "/Length 7 0 R\n>>\nstream\nabendstream\n"),
              std::string::npos)
        << object(6);
    EXPECT_NE(object(8).find("/FFilter [/CCITTFaxDecode]\n/FDecodeParms [<</Columns 100 /Rows 10 "
                             ">>]\n/F (scan\\(1\\).tif) /Length 0 >>\nstream\nendstream\n"),
              std::string::npos)
        << object(8);
    EXPECT_NE(object(9).find("/FFilter [/DCTDecode]\n/F << /FS /URL /F (http://example.com/a.jpg)"
                             " >> /Length 0 >>\nstream\nendstream\n"),
              std::string::npos)
        << object(9);
    // The document has no page, so close() warns; the opens themselves must add no other warning.
    EXPECT_EQ(log.warnings(), std::vector<std::string>{"Empty document"});
}

TEST_F(PdfImages, CmykIsImageBAndNegativeScaleMirrors) {
    open();
    PDF_begin_page(pdf, 200, 200);
    int image = PDF_open_image(pdf, "raw", "memory", SAMPLES, 4, 1, 1, 4, 8, "");
    // The single pixel scales to 0.5 wide and -0.5 high, so it extends downwards from y = 6.
    PDF_place_imageStretch(pdf, image, 5, 6, 0.5f, -0.5f);
    PDF_end_page(pdf);
    long contents = PDF_get_page_contents(pdf)[1];
    long resources = PDF_get_object_count(pdf);
    close();
    EXPECT_EQ(stream(contents), "q\nn\n0.5 0 0 -0.5 5 6 cm\n/I0 Do\nQ\n");
    EXPECT_NE(object(resources).find("/ProcSet [/PDF /ImageB]\n"), std::string::npos);
    expect_qpdf_accepts();
}

// One refused open: the arguments that vary between rows and the exact message expected. A nonzero
// entries count selects the indexed call.
struct BadOpen {
    const char* name;
    const char* type;
    const char* source;
    const char* data;
    long length;
    int components;
    int entries;  // 0: not indexed
    const char* message;
};

TEST_F(PdfImages, BadArgumentsAreValueErrors) {
    const BadOpen cases[] = {
        {"no type", "", "memory", SAMPLES, 1, 1, 0, "No image type -1 in PDF_open_image"},
        {"no source", "raw", nullptr, SAMPLES, 1, 1, 0, "No image source -1 in PDF_open_image"},
        {"no samples", "raw", "memory", nullptr, 1, 1, 0,
         "Bad raw image pointer in PDF_open_image"},
        {"unknown type", "RAW", "memory", SAMPLES, 1, 1, 0,
         "Bogus image type 'RAW' in PDF_open_image"},
        {"two components", "raw", "memory", SAMPLES, 1, 2, 0,
         "Bogus number of components (2) in PDF_open_image"},
        {"unknown source", "raw", "file", SAMPLES, 1, 1, 0,
         "Bogus image data source 'file' in PDF_open_image"},
        {"negative length", "raw", "memory", SAMPLES, -1, 1, 0,
         "Bad image length -1 in PDF_open_image"},
        {"palette too large", "raw", "memory", SAMPLES, 1, 1, 257,
         "Bogus number of palette entries (257) in PDF_open_image_indexed"},
    };
    open();
    auto palette = grey_palette(256);
    // Grown to 257 entries so that the refused count still matches real storage behind the
    // pointer.
    palette.resize(257 * 3);
    for (const BadOpen& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each row so that the size check below proves the row raised exactly one
        // error.
        log.raised.clear();
        if (c.entries == 0) {
            EXPECT_THROW(
                PDF_open_image(pdf, c.type, c.source, c.data, c.length, 1, 1, c.components, 8, ""),
                PdfError);
        } else {
            EXPECT_THROW(PDF_open_image_indexed(pdf, c.type, c.source, c.data, c.length, 1, 1,
                                                c.components, 8, "", c.entries, palette.data()),
                         PdfError);
        }
        ASSERT_EQ(log.raised.size(), 1u);
        EXPECT_EQ(log.raised[0].errorClass, PDF_VALUE_ERROR);
        EXPECT_EQ(log.raised[0].message, c.message);
    }
    log.raised.clear();
    // Fax parameters on a raw image only warn, and the image is still opened for the checks that
    // follow. It gets slot 0, so the refused opens above used up no slot.
    int image = PDF_open_image(pdf, "raw", "memory", SAMPLES, 1, 1, 1, 1, 8, "/K 0");
    EXPECT_EQ(log.warnings(),
              std::vector<std::string>{"Unnecessary CCITT params in PDF_open_image"});
    EXPECT_THROW(PDF_place_imageStretch(pdf, image, 0, 0, 1, 1), PdfError);  // no page
    EXPECT_EQ(log.raised.back().message, "Wrong order of function calls (PDF_place_imageStretch)");
    PDF_begin_page(pdf, 100, 100);
    EXPECT_THROW(PDF_place_imageStretch(pdf, image, 0, 0, 0, 1), PdfError);
    EXPECT_EQ(log.raised.back().message, "Scale factor 0 for image (null)");
    EXPECT_THROW(PDF_place_imageStretch(pdf, 5, 0, 0, 1, 1), PdfError);
    EXPECT_EQ(log.raised.back().message, "Bad image number 5 in PDF_place_image");
    PDF_close_image(pdf, image);
    // Closing twice is an error, since the slot is no longer in use.
    EXPECT_THROW(PDF_close_image(pdf, image), PdfError);
    EXPECT_EQ(log.raised.back().message, "Bad image number 0 in PDF_close_image");
    EXPECT_THROW(PDF_close_image(pdf, -1), PdfError);
}

}  // namespace
}  // namespace pdftest
