#pragma once
// Raster page output: each page metafile played into a 24-bit bitmap at screen resolution and
// stored as a bilevel TIFF image (CCITT run-length) or a baseline JPEG image, one file per page.
// Naming, job files and the job's file list stay with delivery.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/gdi/device.h"
#include "platform/gdi/dib_section.h"
#include "platform/gdi/metafile_player.h"
#include "printconv/spool/spool_header.h"

namespace printconv {

// The page's pixel size from the metafile's frame and the screen's capabilities
// ("Profile\\Screen"): frame right × HORZRES / (HORZSIZE × 100) by frame bottom × VERTRES /
// (VERTSIZE × 100), integer division. Without a readable metafile the spool header's page size
// at the screen's dots per inch.
struct PageRaster {
    platform::DibSection bitmap;  // pixels red, green, blue; first row in memory the bottom
};

// What the pages of one job share: the player, with the fonts and glyphs it has realised; the
// screen's capabilities, read once for the job; and the page bitmap, which the next page of the
// same size takes over instead of a new one.
struct PageRenderer {
    platform::MetafilePlayer player;
    std::unique_ptr<platform::DeviceContext> screen;
    std::optional<platform::DibSection> spare;
    // When the page writer knows them: the rows of the spare bitmap (memory order) that hold
    // anything but white. Only these need whitening for the next page; nullopt: all of them.
    std::optional<std::vector<std::int32_t>> spareInkedRows;
};

// Renders a page: a white bitmap of the page's size with the metafile played onto it, the bytes
// of every pixel then in red, green, blue order. nullopt when no bitmap of that size can be made
// (a size of zero, a damaged frame). The renderer keeps what the next page can use; with none,
// one for this page alone is used.
std::optional<PageRaster> render_page_bitmap(const std::filesystem::path& metafile,
                                             const spool::SpoolHeader& header,
                                             PageRenderer* renderer = nullptr);

// Lightness of a pixel, 0..200: (200 × (max + min) + 255) / 510. Below 100 the pixel is black.
inline int pixel_lightness(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const int high = a > b ? (a > c ? a : c) : (b > c ? b : c);
    const int low = a < b ? (a < c ? a : c) : (b < c ? b : c);
    return (200 * (high + low) + 255) / 510;
}

// One bilevel TIFF page: 1 bit per pixel, white is zero, one row per strip, CCITT modified
// Huffman run-length. False when the page could not be rendered or the file not written; a row
// that cannot be encoded ends the page (no file is left then). The output may be the page
// metafile itself: the metafile is read whole before the output is written over it.
bool write_page_tiff(const std::filesystem::path& metafile, const spool::SpoolHeader& header,
                     const std::filesystem::path& output, PageRenderer* renderer = nullptr);

// The JPEG quality of the setting "JpegDatei": 0 or missing 90, 1 70, 2 55, 3 40; nullopt (the
// library's default) for any other value.
std::optional<int> jpeg_quality_of(std::optional<std::int32_t> jpegDatei);

// One compression object for all JPEG pages of a job; library messages go to the debug output.
class JpegJob;
struct JpegJobDeleter {
    void operator()(JpegJob* job) const;  // destroys the compression object
};
using JpegJobPtr = std::unique_ptr<JpegJob, JpegJobDeleter>;
// nullptr when the library cannot set up a compression object.
JpegJobPtr begin_jpeg_job(std::optional<int> quality);
// One baseline JPEG page, rows fed from the top of the page down. False when the page could not
// be rendered, the file not written, or the library met an error: the page ends there (its file
// is removed), and the compression object serves the next page. The output may be the page
// metafile itself, as for TIFF pages.
bool write_page_jpeg(JpegJob& job, const std::filesystem::path& metafile,
                     const spool::SpoolHeader& header, const std::filesystem::path& output,
                     PageRenderer* renderer = nullptr);
void end_jpeg_job(JpegJobPtr job);
// The JPEG file of a bitmap (pixels blue, green, red) as write_page_jpeg makes it, in the job's
// buffer until its next page; empty when the bitmap is too large or the library met an error.
// inkedRows, when given, gets the rows (memory order) that are not all white.
std::span<const std::uint8_t> jpeg_file_of(JpegJob& job, const platform::DibSection& bitmap,
                                           std::vector<std::int32_t>* inkedRows = nullptr);

// For the page writers: the page rendered with its pixels left in the bitmap's own blue, green,
// red order (the lightness rule and the JPEG coefficients read it as it is); the bitmap handed back
// to the renderer for the next page, with the rows that hold ink when the writer found them; and
// a finished image file written with one write (removed again when that fails); with overwrite
// the output is an existing file (the page metafile) that is written over, never created.
std::optional<PageRaster> render_page(const std::filesystem::path& metafile,
                                      const spool::SpoolHeader& header, PageRenderer* renderer);
void recycle_page(PageRenderer* renderer, PageRaster&& page,
                  std::optional<std::vector<std::int32_t>> inkedRows = std::nullopt);
bool write_image_file(const std::filesystem::path& output, std::span<const std::uint8_t> bytes,
                      bool overwrite);
// True when all count bytes are 0xFF: a row of paper, most rows of a page.
bool row_is_white(const std::uint8_t* pixels, std::size_t count);

}  // namespace printconv
