#pragma once
// Bitmap pages into a PDF: each page one image that covers the whole paper, its rows taken one
// at a time and deflated as they come, so that a page never has to be held whole. The printer
// application turns the pages of an image or raster document (decoded by PAPPL, fitted to the
// paper) into such a PDF and then prints it like any PDF.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace printerapp {

struct RasterPage {
    std::uint32_t width = 0;       // pixels
    std::uint32_t height = 0;      // pixels (rows)
    unsigned components = 3;        // 1 (gray) or 3 (RGB)
    unsigned bitsPerComponent = 8;  // 8, or 1 for a gray page
    bool inverted = false;          // gray only: the highest value is black (ink, not light)
    double widthPoints = 0;         // the paper, in points
    double heightPoints = 0;
    // Where the image goes on the paper (points from the lower left corner); a width of 0: the
    // whole paper.
    double placeX = 0, placeY = 0, placeWidth = 0, placeHeight = 0;
};

// The largest rectangle of the image's proportions that fits the paper, centred.
void fit_to_paper(RasterPage& page);

class RasterPdf {
  public:
    RasterPdf();
    ~RasterPdf();
    RasterPdf(const RasterPdf&) = delete;
    RasterPdf& operator=(const RasterPdf&) = delete;

    // Creates the file; false when it cannot be written.
    bool open(const std::filesystem::path& path);
    // Begins a page; false for a page it cannot take (no pixels, an unknown pixel format, more
    // than 2^31 bytes a row) or after a failed write.
    bool begin_page(const RasterPage& page);
    // One row of the page, bytesPerRow() bytes; rows past the page's height are ignored, rows
    // missing at the end of the page are white.
    bool add_row(std::span<const std::uint8_t> row);
    bool end_page();
    // Writes the page tree and the cross-reference table and closes the file; false when
    // anything failed or no page was written.
    bool finish();

    std::size_t bytesPerRow() const { return rowBytes_; }
    int pages() const { return static_cast<int>(pageObjects_.size()); }

  private:
    struct Impl;
    bool write(const void* data, std::size_t size);
    bool write_text(const std::string& text);
    int begin_object();
    bool deflate_row(const std::uint8_t* data, std::size_t size, bool last);

    std::unique_ptr<Impl> impl_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    bool pageOpen_ = false;
    RasterPage page_;
    std::size_t rowBytes_ = 0;
    std::uint32_t rowsWritten_ = 0;
    std::uint64_t offset_ = 0;
    std::uint64_t streamStart_ = 0;
    std::vector<std::uint64_t> objectOffsets_;  // index = object number - 1
    std::vector<int> pageObjects_;
};

}  // namespace printerapp
