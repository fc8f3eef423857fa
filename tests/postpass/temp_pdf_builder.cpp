/*
 * Builds a small PDF in memory by appending objects to one string and noting the offset where each
 * begins. Numbers are handed out before their objects are written, so objects can refer to ones
 * that come later. Pages hold content sections, which images interrupt, because an image is an
 * object of its own and cannot stand inside a stream. finish() writes the document-level objects
 * and the cross-reference table, then hands the same offsets and numbers to the post-pass input.
 * It has to be the last call.
 */
#include "temp_pdf_builder.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace postpass_test {
namespace {

// Takes exactly one long, so each format needs a single %ld; int arguments are converted on the
// way in. The text including its number must fit in 63 characters, or snprintf cuts it.
std::string format(const char* fmt, long a) {
    char text[64];
    std::snprintf(text, sizeof text, fmt, a);
    return text;
}

}  // namespace

// Slot 0 stands for the free object 0, which makes an object's number its index in offsets_. The
// three numbers reserved here are written out as fixed values elsewhere, so nothing may be
// allocated before them.
TempPdfBuilder::TempPdfBuilder() : offsets_(1, 0) {
    out_ = "%PDF-1.3\n%\xE2\xE3\xCF\xD3\n";
    alloc();  // 1: Pages root
    alloc();  // 2: Catalog
    alloc();  // 3: document information
}

// Reserves a number only. The offset stays -1 until begin_object() is called for it, and finish()
// looks for that mark.
long TempPdfBuilder::alloc() {
    offsets_.push_back(-1);
    return static_cast<long>(offsets_.size()) - 1;
}

void TempPdfBuilder::begin_object(long number) {
    offsets_[static_cast<std::size_t>(number)] = static_cast<long>(out_.size());
    out_ += format("%ld 0 obj\n", number);
}

// Returns the number of the separate object that holds the length, written right after the stream.
// The optional line end after the data is not counted: a palette of 16 colours has /Length 48 with
// or without it.
long TempPdfBuilder::write_stream(long number, std::string_view dictionaryHead,
                                  std::string_view data, bool lineEndAfterData) {
    begin_object(number);
    long length = alloc();
    out_ += "<<";
    out_ += dictionaryHead;
    out_ += format("/Length %ld 0 R\n", length);
    out_ += ">>\nstream\n";
    out_ += data;
    if (lineEndAfterData) out_ += "\n";
    out_ += "endstream\nendobj\n";
    begin_object(length);
    out_ += format("%ld\n", static_cast<long>(data.size()));
    out_ += "endobj\n";
    return length;
}

// The length is unknown until the section ends, so only its object number goes into the
// dictionary. The section is recorded twice: in sections_ for the current page and in
// contentObjects_ for the whole document.
void TempPdfBuilder::begin_section() {
    sectionNumber_ = alloc();
    begin_object(sectionNumber_);
    sectionLength_ = alloc();
    out_ += format("<</Length %ld 0 R\n", sectionLength_);
    out_ += ">>\nstream\n";
    // Taken right after the stream keyword's line end, so the later subtraction counts content
    // bytes only.
    sectionStart_ = out_.size();
    sections_.push_back(sectionNumber_);
    contentObjects_.push_back(sectionNumber_);
    sectionOpen_ = true;
}

void TempPdfBuilder::end_section() {
    // Makes a second call harmless, for instance when the section is already closed.
    if (!sectionOpen_) return;
    long length = static_cast<long>(out_.size() - sectionStart_);
    out_ += "endstream\nendobj\n";
    begin_object(sectionLength_);
    out_ += format("%ld\n", length);
    out_ += "endobj\n";
    sectionOpen_ = false;
}

// The page's number is reserved now, but its object is written in end_page(), when the sections
// are known. The lists cleared here are per page; xobjects_ carries on through the document.
void TempPdfBuilder::begin_page(int width, int height) {
    pages_.push_back(alloc());
    pageWidth_ = width;
    pageHeight_ = height;
    sections_.clear();
    usedOnPage_.clear();
    pageHasImage_ = false;
    inPage_ = true;
    begin_section();
}

// Adds the text as it is, so callers supply the line ends, including the one before endstream.
void TempPdfBuilder::content(std::string_view lines) {
    if (!sectionOpen_) throw std::logic_error("no contents section open");
    out_ += lines;
}

void TempPdfBuilder::end_page() {
    end_section();
    begin_object(pages_.back());
    long resources = alloc();
    out_ += "<</Type /Page\n/Parent 1 0 R\n";
    out_ += format("/Resources %ld 0 R\n", resources);
    out_ += format("/MediaBox [0 0 %ld ", pageWidth_) + format("%ld]\n", pageHeight_);
    out_ += "/Contents [";
    for (long s : sections_)
        out_ += format("%ld 0 R ", s);
    out_ += "]\n>>\nendobj\n";
    begin_object(resources);
    out_ += pageHasImage_ ? "<</ProcSet [/PDF /ImageC]\n" : "<</ProcSet [/PDF]\n";
    // Tests the images of the whole document, so a page that places none still gets an empty
    // /XObject dictionary once an image exists.
    if (!xobjects_.empty()) {
        out_ += "/XObject <<";
        for (int k : usedOnPage_) {
            out_ += format("/I%ld ", k) + format("%ld 0 R\n", xobjects_[static_cast<size_t>(k)]);
        }
        out_ += ">>\n";
    }
    out_ += ">>\nendobj\n";
    inPage_ = false;
}

// The caller must have closed the open section and must end the colour space with a line end.
// Inside a page a new section follows the image, so a page with two images has three sections.
long TempPdfBuilder::write_image(int width, int height, int bits, std::string_view colorSpace,
                                 const std::vector<std::uint8_t>& samples) {
    long number = alloc();
    xobjects_.push_back(number);
    imageSizes_.emplace_back(width, height);
    std::string head = "/Type /XObject\n/Subtype /Image\n";
    head += format("/Width %ld\n", width);
    head += format("/Height %ld\n", height);
    head += format("/BitsPerComponent %ld\n", bits);
    head += "/ColorSpace ";
    head += colorSpace;
    write_stream(number, head,
                 std::string_view(reinterpret_cast<const char*>(samples.data()), samples.size()),
                 false);
    if (inPage_) begin_section();
    return number;
}

long TempPdfBuilder::image_rgb(int width, int height, const std::vector<std::uint8_t>& samples) {
    if (inPage_) end_section();
    return write_image(width, height, 8, "/DeviceRGB\n", samples);
}

long TempPdfBuilder::image_indexed(int width, int height, int bitsPerComponent,
                                   const std::vector<Rgb>& palette,
                                   const std::vector<std::uint8_t>& samples) {
    // Has to happen before the palette is written, since that is an object of its own too.
    if (inPage_) end_section();
    std::string bytes;
    for (const Rgb& c : palette) {
        bytes += static_cast<char>(c.r);
        bytes += static_cast<char>(c.g);
        bytes += static_cast<char>(c.b);
    }
    long paletteNumber = alloc();
    write_stream(paletteNumber, "", bytes, true);
    // /Indexed takes the highest index, not the number of colours: 16 entries give 15.
    std::string space = format("[/Indexed /DeviceRGB %ld ", static_cast<long>(palette.size()) - 1);
    space += format("%ld 0 R ]\n", paletteNumber);
    return write_image(width, height, bitsPerComponent, space, samples);
}

long TempPdfBuilder::image_gray1(int width, int height, const std::vector<std::uint8_t>& samples) {
    if (inPage_) end_section();
    return write_image(width, height, 1, "/DeviceGray\n", samples);
}

long TempPdfBuilder::image_other(int width, int height, int bits, std::string_view colorSpaceLine,
                                 const std::vector<std::uint8_t>& samples) {
    if (inPage_) end_section();
    return write_image(width, height, bits, colorSpaceLine, samples);
}

void TempPdfBuilder::place_last_image(float x, float y) {
    int k = static_cast<int>(xobjects_.size()) - 1;
    // The writer's number formatting gives integers for whole pixel sizes and positions.
    char line[128];
    // The matrix scales the unit square to one unit per pixel: a 120 x 90 image at (20, 40) gives
    // "120 0 0 90 20 40 cm". The name /I with k must match the key that end_page() writes for the
    // same image.
    std::snprintf(line, sizeof line, "q\nn\n%g 0 0 %g %g %g cm\n/I%d Do\nQ\n",
                  static_cast<double>(imageSizes_.back().first),
                  static_cast<double>(imageSizes_.back().second), static_cast<double>(x),
                  static_cast<double>(y), k);
    content(line);
    usedOnPage_.push_back(k);
    pageHasImage_ = true;
}

// Only the object's first line is added, so the body must bring its own endobj. An open section is
// not closed here, so call this outside a page.
long TempPdfBuilder::raw_object(std::string_view body) {
    long number = alloc();
    begin_object(number);
    out_ += body;
    return number;
}

std::string TempPdfBuilder::finish(printconv::PostPassInput& input) {
    begin_object(3);
    out_ += "<</CreationDate (D:20240102030405)\n/Producer (Papyra 2.01 \\(test\\))\n>>\nendobj\n";
    long openAction = alloc();
    begin_object(openAction);
    // Without pages the action refers to object 0.
    out_ += format("[ %ld 0 R /Fit ]\nendobj\n", pages_.empty() ? 0 : pages_.front());
    begin_object(1);
    out_ += "<</Type /Pages\n";
    out_ += format("/Count %ld\n", static_cast<long>(pages_.size()));
    out_ += "/Kids [";
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        out_ += format("%ld 0 R", pages_[i]);
        out_ += (i + 1) % 8 == 0 ? "\n" : " ";
    }
    out_ += "]\n>>\nendobj\n";
    begin_object(2);
    out_ += format("<</Type /Catalog\n/OpenAction %ld 0 R\n", openAction);
    out_ += "/Pages 1 0 R\n>>\nendobj\n";
    long count = static_cast<long>(offsets_.size()) - 1;
    // Gives each number that was reserved but never written an empty object, so that no offset of
    // -1 reaches the table below.
    for (long n = 1; n <= count; ++n) {
        if (offsets_[static_cast<std::size_t>(n)] < 0) {
            begin_object(n);
            out_ += "endobj\n";
        }
    }
    long xref = static_cast<long>(out_.size());
    out_ += "xref\n";
    // Object 0 counts as well: with 11 objects the table and /Size both say 12.
    out_ += format("0 %ld\n", count + 1);
    out_ += "0000000000 65535 f \n";
    for (long n = 1; n <= count; ++n) {
        // Each entry must be exactly 20 bytes, which is why the offset is padded to 10 digits and
        // a space stands before the line end.
        out_ += format("%010ld 00000 n \n", offsets_[static_cast<std::size_t>(n)]);
    }
    out_ += format("trailer\n<</Size %ld\n", count + 1);
    out_ += "/Info 3 0 R\n/Root 2 0 R\n>>\nstartxref\n";
    out_ += format("%ld\n", xref);
    out_ += "%%EOF\n";

    // Copied after the loop above, so it includes the filled-in objects. It has objectCount + 1
    // elements, with slot 0 for the free object.
    input.objectOffsets = offsets_;
    input.objectCount = count;
    input.xrefOffset = xref;
    input.catalogObject = 2;
    input.infoObject = 3;
    input.xobjectNumbers = xobjects_;
    input.contentObjects = contentObjects_;
    return out_;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one test covers opening and
    // writing.
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened yields an empty string, not an exception.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace postpass_test
