#include "printconv/pagexlate/overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "pdfwriter/pdf.h"
#include "platform/codepage/codepage.h"
#include "platform/emf/metafile_dc.h"
#include "printconv/pagexlate/bitmap_rows.h"
#include "printconv/pagexlate/page_translation.h"

namespace printconv {

namespace {

constexpr const char* OVERLAY_SETTING = "AuxiliarImages";
constexpr double MM_PER_INCH = 25.4;

// Millimetres in points, truncated.
int points_of(int millimetres) {
    return static_cast<int>(millimetres * 72 / MM_PER_INCH);
}

// Millimetres in device pixels at dpi, truncated.
int pixels_of(int millimetres, int dpi) {
    return static_cast<int>(static_cast<double>(dpi) * millimetres / MM_PER_INCH);
}

// Far beyond any page in points or pixels, and small enough that the sums placing a box stay
// within int.
constexpr double OVERLAY_EXTENT_LIMIT = 1 << 24;

// The height that keeps the bitmap's proportions at a width, rounded. A bitmap file whose header
// claims a huge height for a tiny width gives a height past every page: it is held at the limit,
// since converting it to int as it stands would be undefined.
int aspect_height(std::int32_t bitmapWidth, std::int32_t bitmapHeight, int width) {
    const double height = static_cast<double>(bitmapHeight) * width / bitmapWidth + 0.5;
    return static_cast<int>(std::clamp(height, -OVERLAY_EXTENT_LIMIT, OVERLAY_EXTENT_LIMIT));
}

// The file of an entry: the list keeps it in the system code page.
std::filesystem::path overlay_path(const SettingListItem& item) {
    return platform::system_to_utf8(item.path);
}

}  // namespace

std::optional<OverlayBox> overlay_box_pdf(const SettingListItem& item, int leftOffset,
                                          int topOffset) {
    if (item.image < 0 || item.width == 0 || item.height == 0) return std::nullopt;
    OverlayBox box;
    box.width = points_of(item.width);
    box.height = points_of(item.height);
    if (item.keepAspect != 0 && item.bitmapWidth != 0) {
        box.height = aspect_height(item.bitmapWidth, item.bitmapHeight, box.width);
    }
    // A flat bitmap would be a zero scale, which the writer refuses; it would show nothing.
    if (box.height == 0 || box.width == 0) return std::nullopt;
    box.x = -leftOffset + points_of(item.x);
    box.y = topOffset - points_of(item.y) - box.height;
    return box;
}

OverlayBox overlay_box_metafile(const SettingListItem& item, int dpi) {
    OverlayBox box;
    box.x = pixels_of(item.x, dpi);
    box.y = pixels_of(item.y, dpi);
    box.width = pixels_of(item.width, dpi);
    box.height = pixels_of(item.height, dpi);
    if (item.keepAspect != 0 && item.bitmapWidth != 0) {
        box.height = aspect_height(item.bitmapWidth, item.bitmapHeight, box.width);
    }
    return box;
}

std::optional<std::vector<std::uint8_t>> overlay_image_samples(const BmpView& bmp) {
    const std::optional<BmpRows> rows = bmp_rows(bmp);
    if (!rows) return std::nullopt;
    const auto width = static_cast<std::uint64_t>(bmp.width);
    const std::size_t outLength = static_cast<std::size_t>((bmp.bitCount * width + 7) / 8);
    std::vector<std::uint8_t> samples;
    try {
        samples.resize(outLength * static_cast<std::size_t>(rows->rows));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    // The image's first row is its top line: overlays are placed in the prologue's upright space.
    for (std::uint64_t i = 0; i < rows->rows; ++i) {
        convert_file_row(rows->row(i), bmp.bitCount, width,
                         samples.data() + static_cast<std::size_t>(i) * outLength);
    }
    return samples;
}

void load_overlay_image(PdfWriter* pdf, SettingListItem& item) {
    item.image = -1;
    const std::optional<MappedBmp> file = map_bmp(overlay_path(item));
    if (!file) return;
    const BmpView& bmp = file->view;
    item.bitmapWidth = bmp.width;
    item.bitmapHeight = static_cast<std::int32_t>(std::llabs(bmp.height));
    const std::optional<std::vector<std::uint8_t>> samples = overlay_image_samples(bmp);
    if (!samples) return;

    const char* data = reinterpret_cast<const char*>(samples->data());
    const auto length = static_cast<long>(samples->size());
    const int height = item.bitmapHeight;
    if (bmp.bitCount == 24) {
        item.image =
            PDF_open_image(pdf, "raw", "memory", data, length, bmp.width, height, 3, 8, "");
        return;
    }
    const int entries = 1 << bmp.bitCount;
    const RgbPalette palette = palette_from_colour_table(bmp.colourTable, entries);
    item.image = PDF_open_image_indexed(pdf, "raw", "memory", data, length, bmp.width, height,
                                        bmp.bitCount == 1 ? 1 : 3, bmp.bitCount, "", entries,
                                        palette.data());
}

bool load_overlays(JobContext& job) {
    if (job.pdf == nullptr || !job.printer) return false;
    OverlayImages& overlays = page_translation(job).overlays;
    overlays.list = read_setting_list(*job.printer, OVERLAY_SETTING);
    if (!overlays.list) return false;
    for (SettingListItem& item : overlays.list->items)
        load_overlay_image(job.pdf, item);
    return true;
}

void place_overlays_pdf(JobContext& job, int leftOffset, int topOffset) {
    if (job.pdf == nullptr || !job.pageTranslation) return;
    const OverlayImages& overlays = page_translation(job).overlays;
    if (!overlays.list) return;
    for (const SettingListItem& item : overlays.list->items) {
        const std::optional<OverlayBox> box = overlay_box_pdf(item, leftOffset, topOffset);
        if (!box) continue;
        PDF_place_imageStretch(
            job.pdf, item.image, static_cast<float>(box->x), static_cast<float>(box->y),
            static_cast<float>(static_cast<double>(box->width) / item.bitmapWidth),
            static_cast<float>(static_cast<double>(box->height) / item.bitmapHeight));
    }
}

void draw_overlays_metafile(JobContext& job, int dpi) {
    if (!job.printer || !job.pageTranslation) return;
    platform::emf::MetafileDC* dc = page_translation(job).pageMetafileDC.get();
    if (dc == nullptr) return;
    std::optional<SettingList> list = read_setting_list(*job.printer, OVERLAY_SETTING);
    if (!list) return;
    const platform::emf::Point origin = dc->viewport_org();
    for (SettingListItem& item : list->items) {
        const std::optional<MappedBmp> file = map_bmp(overlay_path(item));
        if (!file) continue;
        const BmpView& bmp = file->view;
        item.bitmapWidth = bmp.width;
        item.bitmapHeight = static_cast<std::int32_t>(std::llabs(bmp.height));
        const OverlayBox box = overlay_box_metafile(item, dpi);
        dc->set_stretch_blt_mode(bmp.bitCount == 1 ? platform::emf::BLACKONWHITE
                                                   : platform::emf::HALFTONE);
        // The box is in pixels of the physical page; the metafile's logical space starts at the
        // printable area. The recorder refuses a bitmap whose header and bits do not fit.
        dc->stretch_dibits({
            .dest = {box.x - origin.x, box.y - origin.y},
            .destSize = {box.width, box.height},
            .src = {0, 0},
            .srcSize = {item.bitmapWidth, item.bitmapHeight},
            .bitmapInfo = bmp.bitmapInfo,
            .bits = bmp.pixels,
        });
    }
}

void close_overlays(JobContext& job) {
    if (!job.pageTranslation) return;
    OverlayImages& overlays = page_translation(job).overlays;
    if (overlays.list && job.pdf != nullptr) {
        for (SettingListItem& item : overlays.list->items) {
            if (item.image >= 0) PDF_close_image(job.pdf, item.image);
            item.image = -1;
        }
    }
    overlays.list.reset();
}

}  // namespace printconv
