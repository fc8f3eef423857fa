/*
 * Writes a PDF front to back without ever seeking: offset_ counts the bytes written, and the
 * offset of an object is noted as it starts, so that finish can build the cross-reference table.
 * The calls go open, then begin_page, add_row and end_page for each page, then finish. Rows pass
 * through one zlib stream per page and a fixed buffer straight into the file. A failed write sets
 * failed_, which nothing clears, so later writes do nothing and most steps need not check each
 * result.
 */
#include "printerapp/raster_pdf.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

namespace printerapp {
namespace {

// Fixed object numbers, the first two slots of objectOffsets_. A page can name its parent long
// before the page tree is written because the number is known from the start.
constexpr int CATALOG = 1;
constexpr int PAGES = 2;
constexpr std::size_t CHUNK = 64 * 1024;

// Two decimals, a hundredth of a point: 595.276 becomes 595.28.
std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

// The smaller of the two scales wins, so neither side overruns the paper. For 1000 x 2000 pixels
// on 595 x 842 points the scales are 0.595 and 0.421, and the image becomes 421 x 842 at x = 87, y
// = 0. A page without pixels is left as it is, which also avoids dividing by zero.
void fit_to_paper(RasterPage& page) {
    if (page.width == 0 || page.height == 0) return;
    const double scale = std::min(page.widthPoints / page.width, page.heightPoints / page.height);
    page.placeWidth = page.width * scale;
    page.placeHeight = page.height * scale;
    page.placeX = (page.widthPoints - page.placeWidth) / 2;
    page.placeY = (page.heightPoints - page.placeHeight) / 2;
}

struct RasterPdf::Impl {
    z_stream zs{};
    // True between deflateInit and deflateEnd, so that the destructor releases zlib's memory only
    // for a page left open.
    bool zsOpen = false;
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(CHUNK);
};

RasterPdf::RasterPdf() : impl_(std::make_unique<Impl>()) {}

RasterPdf::~RasterPdf() {
    if (impl_->zsOpen) deflateEnd(&impl_->zs);
    if (file_ != nullptr) std::fclose(file_);
}

// All positions in the PDF come from offset_, so every byte has to go through here; writing to
// file_ directly would shift them.
bool RasterPdf::write(const void* data, std::size_t size) {
    if (failed_ || file_ == nullptr) return false;
    if (size > 0 && std::fwrite(data, 1, size, file_) != size) failed_ = true;
    offset_ += size;
    return !failed_;
}

bool RasterPdf::write_text(const std::string& text) {
    return write(text.data(), text.size());
}

// The number is the new count of offsets, so the first call after open gives 3. The offset is
// taken before the heading is written, as the table must point at the heading.
int RasterPdf::begin_object() {
    objectOffsets_.push_back(offset_);
    const int number = static_cast<int>(objectOffsets_.size());
    write_text(std::to_string(number) + " 0 obj\n");
    return number;
}

bool RasterPdf::open(const std::filesystem::path& path) {
    file_ = std::fopen(path.c_str(), "wbe");
    if (file_ == nullptr) return false;
    // Catalog and page tree come at the end, under the numbers kept here.
    objectOffsets_.assign(2, 0);
    // The four bytes above 127 are the customary mark that the file holds binary data.
    return write_text("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

bool RasterPdf::begin_page(const RasterPage& page) {
    if (failed_ || file_ == nullptr || pageOpen_) return false;
    if (page.width == 0 || page.height == 0 || page.widthPoints <= 0 || page.heightPoints <= 0)
        return false;
    const bool gray1 = page.components == 1 && page.bitsPerComponent == 1;
    const bool bytes = (page.components == 1 || page.components == 3) && page.bitsPerComponent == 8;
    if (!gray1 && !bytes) return false;
    // Rows are padded to whole bytes: 10 pixels take 2 bytes at 1 bit and 30 bytes in RGB. The
    // 64-bit arithmetic keeps a large width from wrapping before the limit is checked.
    const std::uint64_t rowBits =
        std::uint64_t{page.width} * page.components * page.bitsPerComponent;
    const std::uint64_t rowBytes = (rowBits + 7) / 8;
    if (rowBytes > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
    page_ = page;
    rowBytes_ = static_cast<std::size_t>(rowBytes);
    rowsWritten_ = 0;

    impl_->zs = z_stream{};
    if (deflateInit(&impl_->zs, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
    impl_->zsOpen = true;
    const int image = begin_object();
    // The length follows the stream as an object of its own: the next number.
    const std::string colorSpace = page.components == 3 ? "/DeviceRGB" : "/DeviceGray";
    write_text("<< /Type /XObject /Subtype /Image /Width " + std::to_string(page.width) +
               " /Height " + std::to_string(page.height) + " /ColorSpace " + colorSpace +
               " /BitsPerComponent " + std::to_string(page.bitsPerComponent) +
               (page.inverted && page.components == 1 ? " /Decode [1 0]" : "") + " /Filter /FlateDecode /Length " +
               std::to_string(image + 1) + " 0 R >>\nstream\n");
    // Taken after the stream keyword and its newline, so that end_page measures the compressed
    // bytes only.
    streamStart_ = offset_;
    pageOpen_ = true;
    return !failed_;
}

// Without last, zlib may hold the row back and nothing is written yet; with last, the loop runs
// until the end of the stream is out.
bool RasterPdf::deflate_row(const std::uint8_t* data, std::size_t size, bool last) {
    z_stream& zs = impl_->zs;
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    for (;;) {
        zs.next_out = impl_->out.data();
        zs.avail_out = static_cast<uInt>(impl_->out.size());
        const int result = deflate(&zs, flush);
        if (result == Z_STREAM_ERROR) {
            failed_ = true;
            return false;
        }
        if (!write(impl_->out.data(), impl_->out.size() - zs.avail_out)) return false;
        // A full buffer may mean that more output is waiting, so the loop goes on even when the
        // input is used up.
        if (last ? result == Z_STREAM_END : (zs.avail_in == 0 && zs.avail_out != 0)) break;
    }
    return true;
}

bool RasterPdf::add_row(std::span<const std::uint8_t> row) {
    if (!pageOpen_ || failed_) return false;
    if (rowsWritten_ >= page_.height) return true;
    if (row.size() < rowBytes_) return false;
    ++rowsWritten_;
    // Exactly rowBytes_ are taken: extra bytes at the end of a longer row would shift all rows
    // after it.
    return deflate_row(row.data(), rowBytes_, false);
}

// Closes the image stream and adds three objects, so the first page uses 3 to 6 for image, length,
// content and page.
bool RasterPdf::end_page() {
    if (!pageOpen_) return false;
    pageOpen_ = false;
    // Rows the document did not send are paper.
    const std::vector<std::uint8_t> white(rowBytes_, page_.inverted ? 0x00 : 0xFF);
    while (!failed_ && rowsWritten_ < page_.height) {
        ++rowsWritten_;
        deflate_row(white.data(), white.size(), false);
    }
    deflate_row(nullptr, 0, true);
    deflateEnd(&impl_->zs);
    impl_->zsOpen = false;
    const std::uint64_t length = offset_ - streamStart_;
    write_text("\nendstream\nendobj\n");
    // The image is still the last object here, so the count is its number. The length has to be
    // the very next object, because the image's /Length already refers to image + 1.
    const int image = static_cast<int>(objectOffsets_.size());
    begin_object();
    write_text(std::to_string(length) + "\nendobj\n");

    const std::string w = number_text(page_.widthPoints);
    const std::string h = number_text(page_.heightPoints);
    const bool placed = page_.placeWidth > 0 && page_.placeHeight > 0;
    // An image fills a 1 by 1 square, which cm stretches and moves: 421 x 842 at x = 87 gives
    // 421.00 0 0 842.00 87.00 0.00.
    const std::string content =
        "q " + (placed ? number_text(page_.placeWidth) : w) + " 0 0 " +
        (placed ? number_text(page_.placeHeight) : h) + " " +
        (placed ? number_text(page_.placeX) + " " + number_text(page_.placeY) : "0 0") +
        " cm /Im0 Do Q\n";
    const int contentObject = begin_object();
    write_text("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
               "endstream\nendobj\n");
    const int pageObject = begin_object();
    write_text("<< /Type /Page /Parent " + std::to_string(PAGES) + " 0 R /MediaBox [0 0 " + w +
               " " + h + "] /Resources << /XObject << /Im0 " + std::to_string(image) +
               " 0 R >> >> /Contents " + std::to_string(contentObject) + " 0 R >>\nendobj\n");
    pageObjects_.push_back(pageObject);
    return !failed_;
}

// Ends a page still open. The file is closed even after a failure, and a second call returns
// false.
bool RasterPdf::finish() {
    if (file_ == nullptr) return false;
    if (pageOpen_) end_page();
    bool ok = !failed_ && !pageObjects_.empty();
    if (ok) {
        // Catalog and page tree fill their reserved slots; begin_object would give them new
        // numbers.
        objectOffsets_[CATALOG - 1] = offset_;
        write_text(std::to_string(CATALOG) + " 0 obj\n<< /Type /Catalog /Pages " +
                   std::to_string(PAGES) + " 0 R >>\nendobj\n");
        objectOffsets_[PAGES - 1] = offset_;
        std::string kids;
        for (const int page : pageObjects_)
            kids += std::to_string(page) + " 0 R ";
        write_text(std::to_string(PAGES) + " 0 obj\n<< /Type /Pages /Kids [" + kids +
                   "] /Count " + std::to_string(pageObjects_.size()) + " >>\nendobj\n");
        const std::uint64_t xref = offset_;
        // Object 0 heads the free list, hence one entry more than there are offsets: a single page
        // makes 6 objects and a size of 7.
        write_text("xref\n0 " + std::to_string(objectOffsets_.size() + 1) +
                   "\n0000000000 65535 f \n");
        for (const std::uint64_t at : objectOffsets_) {
            char entry[24];
            // Each entry must be exactly 20 bytes, which the space before the newline makes up.
            std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                          static_cast<unsigned long long>(at));
            write_text(entry);
        }
        write_text("trailer\n<< /Size " + std::to_string(objectOffsets_.size() + 1) + " /Root " +
                   std::to_string(CATALOG) + " 0 R >>\nstartxref\n" + std::to_string(xref) +
                   "\n%%EOF\n");
        ok = !failed_;
    }
    // Buffered bytes may reach the disk only now, so a full disk can still show here.
    if (std::fclose(file_) != 0) ok = false;
    file_ = nullptr;
    return ok;
}

}  // namespace printerapp
