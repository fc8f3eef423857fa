// finish_pdf over temporary files in the writer's layout: what is rewritten, what is copied byte
// for byte, how images come out (judged by pdftoppm), and the defined outcomes for files and
// tables that are not what the writer produces.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/file/file.h"
#include "post_pass_fixture.h"
#include "printconv/postpass/post_pass_parse.h"
#include "sample_images.h"

namespace postpass_test {
namespace {

using printconv::PostPassInput;

constexpr const char* RECTANGLE = "0 0 1 rg\n10 10 100 50 re\nf\n";
constexpr const char* STROKES = "1 0 0 RG\n2 w\n5 5 m\n200 300 l\nS\n";

std::string image_dictionary(long width, long height, int bits, const std::string& colorSpace,
                             const std::string& filter, long lengthNumber) {
    std::string d = "<</Type /XObject\n/Subtype /Image\n/Width " + std::to_string(width) +
                    "\n/Height " + std::to_string(height) + "\n/BitsPerComponent " +
                    std::to_string(bits) + "\n/ColorSpace " + colorSpace + "\n/Filter " + filter +
                    "\n";
    if (filter == "/CCITTFaxDecode") {
        d += "/DecodeParms <</K 0\n/Columns " + std::to_string(width) + "\n/Rows " +
             std::to_string(height) +
             "\n/EndOfBlock false\n/EncodedByteAlign true\n/BlackIs1 true\n>>\n";
    }
    return d + "/Length " + std::to_string(lengthNumber) + " 0 R\n>>\n";
}

long next_in_file_order(const PostPassInput& input, long number) {
    std::vector<long> order(static_cast<std::size_t>(input.objectCount));
    for (long n = 1; n <= input.objectCount; ++n)
        order[n - 1] = n;
    std::stable_sort(order.begin(), order.end(), [&](long a, long b) {
        return input.objectOffsets[a] < input.objectOffsets[b];
    });
    auto it = std::find(order.begin(), order.end(), number);
    return it + 1 == order.end() ? 0 : *(it + 1);
}

TEST_F(PostPassTest, OnePageTextDocumentChangesOnlyItsContentStreamAndTable) {
    TempPdfBuilder b;
    b.begin_page(612, 792);
    b.content(RECTANGLE);
    b.end_page();
    Outcome o = run(b);
    ASSERT_TRUE(o.result);
    ASSERT_EQ(o.input.contentObjects.size(), 1u);
    long content = o.input.contentObjects[0];

    expect_copied_except(o, {content});
    OutputStream stream = output_stream(o, content);
    EXPECT_EQ(stream.dictionary,
              "<</Length " + std::to_string(content + 1) + " 0 R\n/Filter /FlateDecode\n>>\n");
    EXPECT_EQ(inflate(stream.data), std::string(RECTANGLE));
    // Nothing of the old table survives: one table, one trailer, one end marker.
    std::size_t xref = o.out.find("\nxref\n") + 1;
    EXPECT_EQ(xref, o.out.rfind("\nxref\n") + 1);
    EXPECT_EQ(o.out.find("trailer\n"), o.out.rfind("trailer\n"));
    EXPECT_EQ(o.out.substr(o.out.find("trailer\n")),
              "trailer\n<</Size " + std::to_string(o.input.objectCount + 1) +
                  "\n/Info 3 0 R\n/Root 2 0 R\n>>\nstartxref\n" + std::to_string(xref) +
                  "\n%%EOF\n");
}

TEST_F(PostPassTest, TwoPagesFindEveryContentStreamInOrder) {
    TempPdfBuilder b;
    b.begin_page(200, 300);
    b.content(RECTANGLE);
    b.image_rgb(40, 30, photo_rgb(40, 30));  // splits the page's contents in two
    b.place_last_image(20, 200);
    b.content(STROKES);
    b.end_page();
    b.begin_page(200, 300);
    b.content(STROKES);
    b.content(RECTANGLE);
    b.end_page();
    Outcome o = run(b, -1);
    ASSERT_TRUE(o.result);
    ASSERT_EQ(o.input.contentObjects.size(), 3u);

    std::set<long> rewritten(o.input.contentObjects.begin(), o.input.contentObjects.end());
    rewritten.insert(o.input.xobjectNumbers.begin(), o.input.xobjectNumbers.end());
    expect_copied_except(o, rewritten);
    for (long content : o.input.contentObjects) {
        OutputStream stream = output_stream(o, content);
        EXPECT_NE(stream.dictionary.find("/Filter /FlateDecode\n"), std::string::npos);
        EXPECT_EQ(inflate(stream.data), temp_stream_data(o, content)) << "object " << content;
    }
    for (int page = 1; page <= 2; ++page) {
        std::optional<Pixmap> before = render_page(path("temp.pdf"), page);
        std::optional<Pixmap> after = render_page(path("out.pdf"), page);
        ASSERT_TRUE(before && after);
        EXPECT_EQ(max_difference(*before, *after), 0) << "page " << page;
    }
}

// One image on a page of its own size, coded as the settings ask, must look as before.
enum class Kind { Rgb, Palette8, Palette4, Palette1, Gray1 };

struct CodingCase {
    const char* name;
    Kind kind;
    int width, height;
    int farb, swartz;
    const char* filter;
    int tolerance;  // largest channel difference allowed against the uncompressed rendering
};

void PrintTo(const CodingCase& c, std::ostream* os) {
    *os << c.name;
}

class ImageCodingTest : public PostPassTest, public ::testing::WithParamInterface<CodingCase> {};

std::vector<Rgb> palette_of(int entries) {
    std::vector<Rgb> palette;
    for (int i = 0; i < entries; ++i) {
        palette.push_back({static_cast<std::uint8_t>(i * 37 % 256),
                           static_cast<std::uint8_t>(255 - i * 53 % 256),
                           static_cast<std::uint8_t>(i * 91 % 256)});
    }
    return palette;
}

TEST_P(ImageCodingTest, DecodesToTheSamePixels) {
    const CodingCase& c = GetParam();
    TempPdfBuilder b;
    b.begin_page(c.width, c.height);
    std::vector<std::uint8_t> samples;
    std::string colorSpace;
    int bits = 8;
    switch (c.kind) {
        case Kind::Rgb:
            samples = photo_rgb(c.width, c.height);
            b.image_rgb(c.width, c.height, samples);
            colorSpace = "/DeviceRGB";
            break;
        case Kind::Palette8:
        case Kind::Palette4:
            bits = c.kind == Kind::Palette8 ? 8 : 4;
            samples = palette_indices(c.width, c.height, bits);
            b.image_indexed(c.width, c.height, bits, palette_of(1 << bits), samples);
            break;
        case Kind::Palette1:
            bits = 1;
            samples = scan_bits(c.width, c.height);
            // Ink is palette entry 1: dark blue on cream, as a printed bitmap would bring it.
            b.image_indexed(c.width, c.height, 1, {{250, 245, 220}, {10, 20, 90}}, samples);
            break;
        case Kind::Gray1:
            bits = 1;
            samples = scan_bits(c.width, c.height);
            b.image_gray1(c.width, c.height, samples);
            colorSpace = "/DeviceGray";
            break;
    }
    b.place_last_image(0, 0);
    b.end_page();
    Outcome o = run(b, c.farb, c.swartz);
    ASSERT_TRUE(o.result);
    ASSERT_EQ(o.input.xobjectNumbers.size(), 1u);
    long image = o.input.xobjectNumbers[0];
    if (colorSpace.empty()) {
        long palette = image - 2;  // allocated just before the image and its palette's length
        colorSpace = "[/Indexed /DeviceRGB " + std::to_string((1 << bits) - 1) + " " +
                     std::to_string(palette) + " 0 R ]";
    }

    std::set<long> rewritten(o.input.contentObjects.begin(), o.input.contentObjects.end());
    rewritten.insert(image);
    expect_copied_except(o, rewritten);
    OutputStream stream = output_stream(o, image);
    EXPECT_EQ(stream.dictionary, image_dictionary(c.width, c.height, bits, colorSpace, c.filter,
                                                  next_in_file_order(o.input, image)));
    if (std::string(c.filter) == "/FlateDecode") {
        EXPECT_EQ(inflate(stream.data), std::string(samples.begin(), samples.end()));
    }

    std::optional<Pixmap> before = render_page(path("temp.pdf"), 1);
    std::optional<Pixmap> after = render_page(path("out.pdf"), 1);
    ASSERT_TRUE(before && after);
    ASSERT_EQ(before->width, c.width);
    ASSERT_EQ(before->height, c.height);
    // The reference must show the picture, or an empty page on both sides would pass.
    EXPECT_NE(std::count(before->rgb.begin(), before->rgb.end(), before->rgb[0]),
              static_cast<long>(before->rgb.size()));
    EXPECT_LE(max_difference(*before, *after), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Codings, ImageCodingTest,
    ::testing::Values(
        CodingCase{"RgbFarbMissingIsJpeg95", Kind::Rgb, 120, 80, 0, 0, "/DCTDecode", 12},
        CodingCase{"RgbFarb3IsJpeg50", Kind::Rgb, 120, 80, 3, 0, "/DCTDecode", 40},
        CodingCase{"RgbFarbMinusOneIsFlate", Kind::Rgb, 121, 81, -1, 0, "/FlateDecode", 0},
        CodingCase{"Palette8IsFlate", Kind::Palette8, 121, 50, 0, 0, "/FlateDecode", 0},
        CodingCase{"Palette4IsFlate", Kind::Palette4, 121, 50, 0, 0, "/FlateDecode", 0},
        CodingCase{"Palette1Group3", Kind::Palette1, 203, 61, 0, 0, "/CCITTFaxDecode", 0},
        CodingCase{"Palette1ModifiedHuffman", Kind::Palette1, 203, 61, 0, 1, "/CCITTFaxDecode", 0},
        CodingCase{"Palette1OtherSwartzIsGroup3", Kind::Palette1, 203, 61, 0, 7, "/CCITTFaxDecode",
                   0},
        CodingCase{"Gray1Group3", Kind::Gray1, 100, 10, 0, 0, "/CCITTFaxDecode", 0},
        CodingCase{"Gray1ModifiedHuffman", Kind::Gray1, 1700, 40, 0, 1, "/CCITTFaxDecode", 0}),
    [](const ::testing::TestParamInfo<CodingCase>& info) { return info.param.name; });

// The first quantisation value of the first table of a JPEG stream (the luminance DC step).
int first_quantisation_step(const std::string& jpeg) {
    std::size_t dqt = jpeg.find("\xFF\xDB");
    if (dqt == std::string::npos || dqt + 5 >= jpeg.size()) return -1;
    return static_cast<unsigned char>(jpeg[dqt + 5]);
}

TEST_F(PostPassTest, FarbSelectsTheJpegQuality) {
    struct Case {
        int farb;
        int step;  // libjpeg's luminance DC step at the quality the setting stands for
    };
    for (Case c : {Case{0, 2}, Case{1, 6}, Case{2, 11}, Case{3, 16}, Case{4, 8}, Case{-2, 8}}) {
        TempPdfBuilder b;
        b.begin_page(64, 64);
        b.image_rgb(64, 64, photo_rgb(64, 64));
        b.place_last_image(0, 0);
        b.end_page();
        Outcome o = run(b, c.farb);
        ASSERT_TRUE(o.result);
        OutputStream stream = output_stream(o, o.input.xobjectNumbers[0]);
        EXPECT_EQ(stream.data.substr(0, 2), "\xFF\xD8");
        EXPECT_EQ(first_quantisation_step(stream.data), c.step) << "Farb " << c.farb;
    }
}

TEST_F(PostPassTest, ImageTooLargeForJpegIsKeptLossless) {
    TempPdfBuilder b;
    b.begin_page(600, 10);
    std::vector<std::uint8_t> samples = photo_rgb(65501, 1);
    b.image_rgb(65501, 1, samples);
    b.place_last_image(0, 0);
    b.end_page();
    Outcome o = run(b);
    ASSERT_TRUE(o.result);
    OutputStream stream = output_stream(o, o.input.xobjectNumbers[0]);
    EXPECT_NE(stream.dictionary.find("/Filter /FlateDecode\n"), std::string::npos);
    EXPECT_EQ(inflate(stream.data), std::string(samples.begin(), samples.end()));
}

// A 1-bit image 100 x 10 has rows of 13 bytes: exactly 130 bytes are rewritten; any other count
// stops the rewriting there, and the rest of the file is copied as it is.
TEST_F(PostPassTest, OneBitImageNeedsExactlyItsRowBytes) {
    for (std::size_t size : {130u, 129u, 131u}) {
        SCOPED_TRACE("data bytes " + std::to_string(size));
        TempPdfBuilder b;
        b.begin_page(100, 10);
        b.content(RECTANGLE);
        std::vector<std::uint8_t> samples = scan_bits(100, 10);
        samples.resize(size, 0x55);
        b.image_gray1(100, 10, samples);
        b.place_last_image(0, 0);
        b.end_page();
        Outcome o = run(b);
        ASSERT_TRUE(o.result);
        long first = o.input.contentObjects[0], second = o.input.contentObjects[1];
        long image = o.input.xobjectNumbers[0];
        if (size == 130) {
            expect_copied_except(o, {first, image, second});
            EXPECT_NE(output_stream(o, image).dictionary.find("/CCITTFaxDecode"),
                      std::string::npos);
        } else {
            expect_copied_except(o, {first});
            EXPECT_EQ(output_stream(o, second).dictionary.find("/Filter"), std::string::npos);
        }
    }
}

// The walk meets an object it was told to rewrite in a form it does not know: from that object on
// everything is copied, at offsets shifted by what the rewriting saved before.
TEST_F(PostPassTest, UnexpectedFormCopiesTheRestUnchanged) {
    struct Case {
        const char* name;
        bool grayImage;  // an 8-bit gray image (no RGB, no palette) instead of a false content
    };
    for (Case c :
         {Case{"content list names the page object", false}, Case{"8-bit gray image", true}}) {
        SCOPED_TRACE(c.name);
        TempPdfBuilder b;
        b.begin_page(100, 100);
        b.content(RECTANGLE);
        if (c.grayImage) {
            b.image_other(4, 4, 8, "/DeviceGray\n", std::vector<std::uint8_t>(16, 0x80));
            b.place_last_image(0, 0);
        }
        b.end_page();
        b.begin_page(100, 100);
        b.content(STROKES);
        b.end_page();
        PostPassInput input;
        std::string temp = b.finish(input);
        long firstContent = input.contentObjects[0];
        if (!c.grayImage) {
            // Object 4 is the first page, written after the first content stream.
            input.contentObjects.insert(input.contentObjects.begin() + 1, 4);
        }
        Outcome o = run_input(temp, input);
        ASSERT_TRUE(o.result);
        expect_copied_except(o, {firstContent});
        for (std::size_t i = 1; i < o.input.contentObjects.size(); ++i) {
            long content = o.input.contentObjects[i];
            if (content == 4) continue;
            EXPECT_EQ(output_stream(o, content).dictionary.find("/Filter"), std::string::npos);
        }
        // Everything after the failing object moved by the same amount.
        long delta = o.newOffsets[firstContent + 2] - o.input.objectOffsets[firstContent + 2];
        for (long n = 1; n <= o.input.objectCount; ++n) {
            if (o.input.objectOffsets[n] > o.input.objectOffsets[firstContent]) {
                EXPECT_EQ(o.newOffsets[n] - o.input.objectOffsets[n], delta) << "object " << n;
            }
        }
    }
}

// A content stream that is the last object of the file is not rewritten, and not a failure.
TEST_F(PostPassTest, LastObjectIsNotRewritten) {
    TempPdfBuilder b;
    b.begin_page(100, 100);
    b.content(RECTANGLE);
    b.end_page();
    PostPassInput input;
    std::string temp = b.finish(input);
    long catalog = 2;  // written last
    input.contentObjects.push_back(catalog);
    Outcome o = run_input(temp, input);
    ASSERT_TRUE(o.result);
    expect_copied_except(o, {input.contentObjects[0]});
}

TEST_F(PostPassTest, GivesUpWithoutOutputOnUnusableInput) {
    struct Case {
        const char* name;
        std::function<void(PostPassInput&)> adjust;
    };
    std::optional<platform::OpenResult> holder;
    std::vector<Case> cases = {
        {"fewer objects than twice the content streams",
         [](PostPassInput& in) { in.contentObjects.resize(in.objectCount, 5); }},
        {"temporary file missing",
         [this](PostPassInput& in) { in.temporaryPath = path("missing.pdf"); }},
        {"temporary file held by another opener",
         [&holder](PostPassInput& in) {
             holder.emplace(platform::open_exclusive_read(in.temporaryPath));
             ASSERT_TRUE(*holder);
         }},
        {"temporary file shorter than the table's offset",
         [](PostPassInput& in) {
             in.xrefOffset = static_cast<long>(std::filesystem::file_size(in.temporaryPath)) + 1;
         }},
        {"object offset past the table",
         [](PostPassInput& in) { in.objectOffsets[2] = in.xrefOffset + 5; }},
        {"negative object offset", [](PostPassInput& in) { in.objectOffsets[4] = -1; }},
        {"offset table shorter than the count",
         [](PostPassInput& in) { in.objectOffsets.resize(in.objectOffsets.size() - 1); }},
        {"output folder missing",
         [this](PostPassInput& in) { in.outputPath = path("no/such/folder/out.pdf"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        holder.reset();
        TempPdfBuilder b;
        b.begin_page(100, 100);
        b.content(RECTANGLE);
        b.end_page();
        PostPassInput input;
        std::string temp = b.finish(input);
        Outcome o = run_input(temp, input, c.adjust);
        EXPECT_FALSE(o.result);
        EXPECT_FALSE(o.produced);
    }
}

// Every byte of a small document with every kind of stream is damaged in turn; the post-pass
// must neither crash nor read outside the file, and whatever it writes has a sound table.
TEST_F(PostPassTest, DamagedTemporaryFilesHaveADefinedOutcome) {
    TempPdfBuilder b;
    b.begin_page(60, 40);
    b.content(RECTANGLE);
    b.image_rgb(9, 5, photo_rgb(9, 5));
    b.place_last_image(1, 1);
    b.image_gray1(19, 3, scan_bits(19, 3));
    b.place_last_image(1, 20);
    b.image_indexed(7, 3, 4, palette_of(16), palette_indices(7, 3, 4));
    b.place_last_image(30, 1);
    b.end_page();
    b.begin_page(60, 40);
    b.content(STROKES);
    b.end_page();
    PostPassInput input;
    const std::string original = b.finish(input);
    input.temporaryPath = path("damaged.pdf");
    input.outputPath = path("damaged-out.pdf");
    int produced = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(input.xrefOffset); ++i) {
        for (char replacement : {'9', '\n'}) {
            std::string damaged = original;
            damaged[i] = damaged[i] == replacement ? '0' : replacement;
            write_file(input.temporaryPath, damaged);
            ASSERT_TRUE(printconv::finish_pdf(input)) << "byte " << i;
            std::string out = read_file(input.outputPath);
            std::string why;
            ASSERT_TRUE(read_xref(out, input.objectCount, why)) << "byte " << i << ": " << why;
            ++produced;
        }
    }
    EXPECT_GT(produced, 0);
}

// The checks read only inside the bytes they are given: every stream object cut off at every
// byte is refused (each cut is its own buffer of exactly that size, so the sanitiser build sees any
// read past it), and only the whole object is accepted.
TEST(PostPassParseTest, StreamObjectsCutAnywhereAreRefused) {
    TempPdfBuilder b;
    b.begin_page(60, 40);
    b.content(RECTANGLE);
    b.image_rgb(9, 5, photo_rgb(9, 5));
    b.place_last_image(1, 1);
    b.image_gray1(19, 3, scan_bits(19, 3));
    b.place_last_image(1, 20);
    b.end_page();
    PostPassInput input;
    const std::string file = b.finish(input);
    std::vector<long> checked(input.contentObjects);
    checked.insert(checked.end(), input.xobjectNumbers.begin(), input.xobjectNumbers.end());
    for (long number : checked) {
        bool image = std::find(input.xobjectNumbers.begin(), input.xobjectNumbers.end(), number) !=
                     input.xobjectNumbers.end();
        long length = next_in_file_order(input, number);
        printconv::ObjectPlace stream{number, input.objectOffsets[number]};
        printconv::ObjectPlace lengthPlace{length, input.objectOffsets[length]};
        std::size_t end = file.find("endobj\n", static_cast<std::size_t>(lengthPlace.offset)) + 7;
        for (std::size_t cut = 0; cut <= end; ++cut) {
            std::vector<std::uint8_t> bytes(file.begin(), file.begin() + cut);
            bool accepted =
                image ? printconv::check_image(bytes, stream, lengthPlace).has_value()
                      : printconv::check_content_stream(bytes, stream, lengthPlace).has_value();
            EXPECT_EQ(accepted, cut == end) << "object " << number << " cut at " << cut;
        }
    }
}

}  // namespace
}  // namespace postpass_test
