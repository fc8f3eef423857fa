#include "printconv/delivery/raster_pages.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/debug/debug.h"
#include "platform/emf/emf_reader.h"
#include "platform/gdi/device.h"

namespace printconv {

namespace {

using platform::DeviceCap;

std::int64_t ratio(std::int64_t a, std::int64_t b, std::int64_t c) { return c > 0 ? a * b / c : 0; }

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

std::optional<PageRaster> render_page_bitmap(const std::filesystem::path& metafile,
                                             const spool::SpoolHeader& header,
                                             platform::MetafilePlayer* player) {
    const auto screen = platform::DeviceContext::create_screen();
    std::optional<platform::emf::EnhMetafile> picture = platform::emf::EnhMetafile::load(metafile);
    std::int64_t width = 0;
    std::int64_t height = 0;
    if (picture) {
        const platform::emf::Rect& frame = picture->header().frame;
        width = ratio(frame.right, screen->caps(DeviceCap::HORZRES),
                      std::int64_t{screen->caps(DeviceCap::HORZSIZE)} * 100);
        height = ratio(frame.bottom, screen->caps(DeviceCap::VERTRES),
                       std::int64_t{screen->caps(DeviceCap::VERTSIZE)} * 100);
    } else {
        width = ratio(screen->caps(DeviceCap::LOGPIXELSX), header.pageWidth, header.resolution);
        height = ratio(screen->caps(DeviceCap::LOGPIXELSY), header.pageHeight, header.resolution);
    }
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return std::nullopt;
    auto bitmap = platform::DibSection::create(static_cast<std::int32_t>(width),
                                               static_cast<std::int32_t>(height));
    if (!bitmap) return std::nullopt;
    bitmap->fill(0xFF);
    if (picture) {
        std::optional<platform::MetafilePlayer> own;
        if (player == nullptr) player = &own.emplace();
        player->play(*picture, *bitmap,
                     {0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)});
    }
    bitmap->swap_red_blue();
    return PageRaster{std::move(*bitmap)};
}

bool write_page_tiff(const std::filesystem::path& metafile, const spool::SpoolHeader& header,
                     const std::filesystem::path& output, platform::MetafilePlayer* player) {
    std::optional<PageRaster> page = render_page_bitmap(metafile, header, player);
    if (!page) return false;
    const platform::DibSection& bitmap = page->bitmap;

    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (options) {
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), report_tiff_message, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), report_tiff_message, nullptr);
    }
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpenExt(output.c_str(), "w", options.get()));
    if (!tiff) return false;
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

    std::vector<std::uint8_t> row((width + 7) / 8);
    bool written = true;
    // Memory row i is the picture's row height - 1 - i; with one row per strip each lands in
    // its own strip wherever it is written from.
    for (std::uint32_t i = 0; i < height; ++i) {
        std::fill(row.begin(), row.end(), 0);
        const std::uint8_t* pixel = bitmap.memory_row(static_cast<std::int32_t>(i));
        for (std::uint32_t x = 0; x < width; ++x, pixel += 3) {
            if (pixel_lightness(pixel[0], pixel[1], pixel[2]) < 100) {
                row[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
            }
        }
        if (TIFFWriteScanline(t, row.data(), height - 1 - i, 0) < 0) {
            written = false;
            break;
        }
    }
    // The directory goes out with the flush: a full disk shows there, not in the rows.
    if (written && TIFFFlush(t) != 1) written = false;
    tiff.reset();
    return written;
}

}  // namespace printconv
