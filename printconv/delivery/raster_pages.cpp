#include "printconv/delivery/raster_pages.h"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "platform/debug/debug.h"
#include "platform/emf/emf_reader.h"
#include "platform/file/file.h"
#include "platform/gdi/device.h"
#include "printconv/delivery/ccitt_rle.h"
#include "printconv/delivery/memory_tiff.h"
#include "printconv/delivery/row_packing.h"

namespace printconv {

namespace {

using platform::DeviceCap;

std::int64_t ratio(std::int64_t a, std::int64_t b, std::int64_t c) {
    return c > 0 ? a * b / c : 0;
}

int report_tiff_message(TIFF*, void*, const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line = module != nullptr ? std::string(module) + ": " : std::string();
    line += text;
    line += "\n";
    platform::debug_output(line);
    return 1;  // handled: libtiff prints nothing itself
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

std::optional<PageRaster> render_page(const std::filesystem::path& metafile,
                                      const spool::SpoolHeader& header, PageRenderer* renderer) {
    std::unique_ptr<platform::DeviceContext> ownScreen;
    if (renderer != nullptr && !renderer->screen)
        renderer->screen = platform::DeviceContext::create_screen();
    const platform::DeviceContext& screen =
        renderer != nullptr ? *renderer->screen
                            : *(ownScreen = platform::DeviceContext::create_screen());
    std::optional<platform::emf::EnhMetafile> picture = platform::emf::EnhMetafile::load(metafile);
    std::int64_t width = 0;
    std::int64_t height = 0;
    if (picture) {
        const platform::emf::Rect& frame = picture->header().frame;
        width = ratio(frame.right, screen.caps(DeviceCap::HORZRES),
                      std::int64_t{screen.caps(DeviceCap::HORZSIZE)} * 100);
        height = ratio(frame.bottom, screen.caps(DeviceCap::VERTRES),
                       std::int64_t{screen.caps(DeviceCap::VERTSIZE)} * 100);
    } else {
        width = ratio(screen.caps(DeviceCap::LOGPIXELSX), header.pageWidth, header.resolution);
        height = ratio(screen.caps(DeviceCap::LOGPIXELSY), header.pageHeight, header.resolution);
    }
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return std::nullopt;
    std::optional<platform::DibSection> bitmap;
    if (renderer != nullptr && renderer->spare && renderer->spare->width() == width &&
        renderer->spare->height() == height) {
        bitmap = std::move(renderer->spare);
        renderer->spare.reset();
        if (renderer->spareInkedRows) {
            // The rest of the bitmap is white still from the page before.
            for (const std::int32_t row : *renderer->spareInkedRows)
                std::memset(bitmap->memory_row(row), 0xFF, bitmap->stride());
        } else {
            bitmap->fill(0xFF);
        }
        renderer->spareInkedRows.reset();
    } else {
        bitmap = platform::DibSection::create(static_cast<std::int32_t>(width),
                                              static_cast<std::int32_t>(height));
        if (bitmap) bitmap->fill(0xFF);
    }
    if (!bitmap) return std::nullopt;
    // White all over now: the page writers look only at the rows the drawing touches.
    bitmap->forget_touched();
    if (picture) {
        std::optional<PageRenderer> own;
        if (renderer == nullptr) renderer = &own.emplace();
        renderer->player.play(
            *picture, *bitmap,
            {0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)});
    }
    return PageRaster{std::move(*bitmap)};
}

void recycle_page(PageRenderer* renderer, PageRaster&& page,
                  std::optional<std::vector<std::int32_t>> inkedRows) {
    if (renderer == nullptr) return;
    renderer->spare = std::move(page.bitmap);
    renderer->spareInkedRows = std::move(inkedRows);
}

bool row_is_white(const std::uint8_t* pixels, std::size_t count) {
    constexpr std::uint64_t WHITE = ~std::uint64_t{0};
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        std::uint64_t a, b, c, d;
        std::memcpy(&a, pixels + i, 8);
        std::memcpy(&b, pixels + i + 8, 8);
        std::memcpy(&c, pixels + i + 16, 8);
        std::memcpy(&d, pixels + i + 24, 8);
        if ((a & b & c & d) != WHITE) return false;
    }
    for (; i < count; ++i) {
        if (pixels[i] != 0xFF) return false;
    }
    return true;
}

bool write_image_file(const std::filesystem::path& output, std::span<const std::uint8_t> bytes,
                      bool overwrite) {
    // Written over from the start and then cut to the image's length: an existing file is never
    // made anew, so one that a stop has deleted meanwhile does not come back.
    platform::OpenResult opened = platform::open_for_writing(output, !overwrite);
    const bool written =
        opened && opened.file.write_all(std::as_bytes(bytes)) && opened.file.truncate(bytes.size());
    if (!written) {
        opened.file.close();
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
    }
    return written;
}

std::optional<PageRaster> render_page_bitmap(const std::filesystem::path& metafile,
                                             const spool::SpoolHeader& header,
                                             PageRenderer* renderer) {
    std::optional<PageRaster> page = render_page(metafile, header, renderer);
    if (page) page->bitmap.swap_red_blue();
    return page;
}

namespace {

// The bilevel TIFF file of a rendered page (pixels in either colour order). inkedRows receives
// the bitmap's rows (memory order) that are not all white.
bool write_tiff_file(const platform::DibSection& bitmap, const std::filesystem::path& output,
                     bool overwrite, std::vector<std::int32_t>& inkedRows) {
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (options) {
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), report_tiff_message, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), report_tiff_message, nullptr);
    }
    MemoryTiff memory;
    memory.bytes.reserve(64 * 1024);
    std::unique_ptr<TIFF, TiffCloser> tiff(
        open_memory_tiff(memory, output.c_str(), "w", options.get()));
    if (!tiff) {
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
        return false;
    }
    TIFF* t = tiff.get();
    const auto width = static_cast<std::uint32_t>(bitmap.width());
    const auto height = static_cast<std::uint32_t>(bitmap.height());
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1u);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTRLE);

    // Rows are coded here and handed to libtiff as finished strips, which it files with its
    // tags and strip tables as it would its own coding: the bytes are the same. An all-white
    // row, most rows of a page, is one code sequence, made once.
    const std::size_t rowBytes = (width + 7) / 8;
    std::vector<std::uint8_t> row(rowBytes, 0);
    std::vector<std::uint8_t> coded(ccitt_rle_max_bytes(width));
    std::vector<std::uint8_t> whiteRow(ccitt_rle_max_bytes(width));
    whiteRow.resize(ccitt_rle_code_row(row.data(), width, whiteRow.data()));
    bool written = true;
    // Memory row i is the picture's row height - 1 - i, its strip; strips are written in the
    // same order as rows were before, so they lie in the file in the same order.
    for (std::uint32_t i = 0; i < height; ++i) {
        const std::uint8_t* pixels = bitmap.memory_row(static_cast<std::int32_t>(i));
        std::uint8_t* strip = whiteRow.data();
        std::size_t stripBytes = whiteRow.size();
        if (bitmap.touched(static_cast<std::int32_t>(i)) &&
            !row_is_white(pixels, std::size_t{width} * 3)) {
            pack_row(pixels, width, row.data());
            stripBytes = ccitt_rle_code_row(row.data(), width, coded.data());
            strip = coded.data();
            inkedRows.push_back(static_cast<std::int32_t>(i));
        }
        if (TIFFWriteRawStrip(t, height - 1 - i, strip, static_cast<tmsize_t>(stripBytes)) < 0) {
            written = false;
            break;
        }
    }
    if (TIFFFlush(t) != 1) written = false;
    tiff.reset();
    if (written) return write_image_file(output, memory.bytes, overwrite);
    // A page ended by a row error leaves no file: a file that is there is whole.
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    return false;
}

}  // namespace

bool write_page_tiff(const std::filesystem::path& metafile, const spool::SpoolHeader& header,
                     const std::filesystem::path& output, PageRenderer* renderer) {
    std::optional<PageRaster> page = render_page(metafile, header, renderer);
    if (!page) return false;
    std::vector<std::int32_t> inkedRows;
    const bool written = write_tiff_file(page->bitmap, output, output == metafile, inkedRows);
    // Rows not reached after a row error are not known to be white.
    recycle_page(renderer, std::move(*page),
                 written ? std::optional(std::move(inkedRows)) : std::nullopt);
    return written;
}

}  // namespace printconv
