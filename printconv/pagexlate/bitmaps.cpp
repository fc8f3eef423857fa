#include "printconv/pagexlate/bitmaps.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "pdfwriter/pdf.h"
#include "platform/emf/metafile_dc.h"
#include "printconv/pagexlate/bitmap_rows.h"
#include "printconv/pagexlate/image_reuse.h"
#include "printconv/pagexlate/jpeg_bitmaps.h"
#include "printconv/pagexlate/page_translation.h"
#include "printconv/spool/spool_error.h"
#include "printconv/spool/spool_format.h"

namespace printconv {

namespace {

// Offset of the BITMAPINFOHEADER in a bitmap record's payload.
constexpr std::size_t INFO_HEADER_OFFSET = 52;

std::uint64_t row_length_of(const BandHeader& header) {
    return dib_row_length(header.bitCount, static_cast<std::uint64_t>(header.width));
}

BandHeader band_header(const spool::BitmapRecord& record) {
    BandHeader header;
    header.destX = record.destX;
    header.destY = record.destY;
    header.destWidth = record.destWidth;
    header.destHeight = record.destHeight;
    header.srcX = record.srcX;
    header.srcY = record.srcY;
    header.srcWidth = record.srcWidth;
    header.srcHeight = record.srcHeight;
    header.clip = record.clip;
    header.width = record.info.width;
    header.height = record.info.height;
    header.bitCount = record.info.bitCount;
    header.coloursUsed = record.info.coloursUsed;
    header.colourTable.assign(record.colourTable.begin(), record.colourTable.end());
    header.masks = channel_masks(
        record.info.bitCount, record.info.compression == spool::BI_BITFIELDS, record.colourTable);
    return header;
}

// A copy of the record that can be held: its header and the rows it draws. nullopt when memory
// runs out.
std::optional<HeldBand> hold_record(const spool::BitmapRecord& record,
                                    std::span<const std::uint8_t> rows) {
    try {
        return HeldBand{band_header(record), std::vector<std::uint8_t>(rows.begin(), rows.end())};
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// Whether the record carries on the held band: the same bitmap format, the same columns drawn to
// the same place, directly below it, and bottom-up rows on both sides, so that the record's rows
// go in front of the held ones. A top-down band cannot be continued that way: its rows would end
// up in the wrong order.
bool continues(const BandHeader& held, const spool::BitmapRecord& record) {
    const auto& info = record.info;
    if (info.bitCount != held.bitCount || info.width != held.width) return false;
    if (record.srcWidth != held.srcWidth || record.srcX != held.srcX) return false;
    if (record.destWidth != held.destWidth || record.destX != held.destX) return false;
    if (static_cast<std::int64_t>(held.destY) + held.destHeight != record.destY) return false;
    if (info.height <= 0 || held.height <= 0) return false;
    if (channel_masks(info.bitCount, info.compression == spool::BI_BITFIELDS, record.colourTable) !=
        held.masks) {
        return false;
    }
    if (info.bitCount != 16 && info.bitCount != 24 && info.bitCount != 32) {
        if (info.coloursUsed != held.coloursUsed) return false;
        if (!std::ranges::equal(record.colourTable, held.colourTable)) return false;
    }
    return true;
}

spool::Rect union_of(const spool::Rect& a, const spool::Rect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// The destination rectangle, inclusive, with its corners in order.
spool::Rect destination_of(const spool::BitmapRecord& record) {
    const std::int64_t x0 = record.destX;
    const std::int64_t y0 = record.destY;
    const std::int64_t x1 = x0 + record.destWidth + (record.destWidth > 0 ? -1 : 1);
    const std::int64_t y1 = y0 + record.destHeight + (record.destHeight > 0 ? -1 : 1);
    const auto clamp = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    return {clamp(std::min(x0, x1)), clamp(std::min(y0, y1)), clamp(std::max(x0, x1)),
            clamp(std::max(y0, y1))};
}

// A clipped band grows its clip by what the glued record shows: the record's own clip, or where
// the record lands when it has none, so that the glued rows are not cut away.
void merge_clip(BandHeader& held, const spool::BitmapRecord& record) {
    if (held.hasClip()) {
        held.clip = union_of(held.clip, record.hasClip() ? record.clip : destination_of(record));
    } else if (record.hasClip()) {
        held.clip = record.clip;
    }
}

// Glues the record's rows in front of the held ones (bottom-up rows: the lower band comes
// first). False when memory runs out; the held band is then unchanged.
bool glue(HeldBand& held, const spool::BitmapRecord& record, std::span<const std::uint8_t> rows) {
    try {
        held.rows.insert(held.rows.begin(), rows.begin(), rows.end());
    } catch (const std::bad_alloc&) {
        return false;
    }
    held.header.srcHeight += record.srcHeight;
    held.header.destHeight += record.destHeight;
    merge_clip(held.header, record);
    return true;
}

void draw_held(const HeldBand& band, const BandSink& draw) {
    draw(BandImage{band.header, band.rows, row_length_of(band.header)});
}

void draw_record(const spool::BitmapRecord& record, std::span<const std::uint8_t> rows,
                 const BandSink& draw) {
    const BandHeader header = band_header(record);
    draw(BandImage{header, rows, row_length_of(header)});
}

}  // namespace

std::optional<std::span<const std::uint8_t>> drawn_rows(const spool::BitmapRecord& record) {
    const auto& info = record.info;
    if (!image_format(info.bitCount)) return std::nullopt;
    // Compressed bits are not rows; only the plain layouts can be converted.
    if (info.compression != spool::BI_RGB && info.compression != spool::BI_BITFIELDS) {
        return std::nullopt;
    }
    if (info.width <= 0 || record.srcWidth <= 0 || record.srcHeight <= 0 || record.srcX < 0 ||
        record.srcY < 0) {
        return std::nullopt;
    }
    // The writer refuses a zero scale, and such a bitmap covers nothing.
    if (record.destWidth == 0 || record.destHeight == 0) return std::nullopt;

    const std::uint64_t bitmapRows = static_cast<std::uint64_t>(std::llabs(info.height));
    const std::uint64_t lastColumn =
        static_cast<std::uint64_t>(record.srcX) + static_cast<std::uint64_t>(record.srcWidth);
    const std::uint64_t lastRow =
        static_cast<std::uint64_t>(record.srcY) + static_cast<std::uint64_t>(record.srcHeight);
    if (lastColumn > static_cast<std::uint64_t>(info.width) || lastRow > bitmapRows) {
        return std::nullopt;
    }
    const std::uint64_t rowLength = dib_row_length(info.bitCount, info.width);
    if (lastRow > record.pixelBits.size() / rowLength) return std::nullopt;
    return record.pixelBits.subspan(static_cast<std::size_t>(record.srcY * rowLength),
                                    static_cast<std::size_t>(record.srcHeight * rowLength));
}

void take_bitmap_band(BitmapBands& bands, const spool::BitmapRecord& record, const BandSink& draw) {
    const std::optional<std::span<const std::uint8_t>> rows = drawn_rows(record);
    if (!rows) return;

    if (!bands.held) {
        if (record.srcHeight < BAND_LINES) {
            bands.held = hold_record(record, *rows);
            if (bands.held) return;
        }
        draw_record(record, *rows, draw);
        return;
    }

    if (continues(bands.held->header, record)) {
        if (!glue(*bands.held, record, *rows)) {
            // Out of memory: what is held goes first, then the record on its own.
            flush_bitmap_bands(bands, draw);
            draw_record(record, *rows, draw);
            return;
        }
        if (bands.held->header.srcHeight >= BAND_LINES) flush_bitmap_bands(bands, draw);
        return;
    }

    // The record starts a band of its own (whatever its height); the earlier one is drawn. The
    // new band is released from bands.held before drawing, so a failing writer leaves none.
    std::optional<HeldBand> previous = std::exchange(bands.held, hold_record(record, *rows));
    draw_held(*previous, draw);
}

void flush_bitmap_bands(BitmapBands& bands, const BandSink& draw) {
    if (!bands.held) return;
    const HeldBand band = std::move(*bands.held);
    bands.held.reset();
    draw_held(band, draw);
}

std::optional<ImageSamples> band_image_samples(const BandImage& image) {
    const BandHeader& header = image.header;
    const std::optional<ImageFormat> format = image_format(header.bitCount);
    if (!format) return std::nullopt;
    const auto width = static_cast<std::uint64_t>(header.srcWidth);
    const auto height = static_cast<std::size_t>(header.srcHeight);
    const std::size_t outLength = image_row_length(*format, width);

    ImageSamples samples;
    try {
        samples.data.resize(outLength * height);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    samples.components = format->components;
    samples.bitsPerComponent = format->bitsPerComponent;
    samples.paletteEntries = format->paletteEntries;

    // The output holds the bottom line first; the page's flipped y axis shows it upright.
    const bool bottomUp = header.height > 0;
    for (std::size_t i = 0; i < height; ++i) {
        const std::size_t outRow = bottomUp ? i : height - 1 - i;
        const auto row = image.rows.subspan(static_cast<std::size_t>(i * image.rowLength),
                                            static_cast<std::size_t>(image.rowLength));
        convert_bitmap_row(row, header.bitCount, static_cast<std::uint64_t>(header.srcX), width,
                           samples.data.data() + outRow * outLength, header.masks);
    }
    return samples;
}

void begin_image_clip(PdfWriter* pdf, const spool::Rect& c) {
    PDF_save_state(pdf);
    PDF_path_end(pdf);
    PDF_path_rect(pdf, static_cast<float>(c.left), static_cast<float>(c.top),
                  static_cast<float>(static_cast<std::int64_t>(c.right) - c.left + 1),
                  static_cast<float>(static_cast<std::int64_t>(c.bottom) - c.top + 1));
    PDF_clip(pdf);
    PDF_path_end(pdf);
}

void write_band_image(PdfWriter* pdf, const BandImage& image, ImageReuse* reuse) {
    const BandHeader& header = image.header;
    const std::optional<ImageSamples> samples = band_image_samples(image);
    if (!samples) return;

    const bool clipped = header.hasClip();
    if (clipped) begin_image_clip(pdf, header.clip);

    RgbPalette palette{};
    ImageContent content;
    content.width = header.srcWidth;
    content.height = header.srcHeight;
    content.samples = samples->data;
    if (samples->paletteEntries > 0) {
        palette = palette_from_colour_table(header.colourTable, samples->paletteEntries);
        content.components = samples->components;
        content.bitsPerComponent = samples->bitsPerComponent;
        content.paletteEntries = samples->paletteEntries;
        content.palette = std::span<const unsigned char>(
            palette.data(), static_cast<std::size_t>(samples->paletteEntries) * 3);
    }
    const ReusableImage picture = reuse != nullptr
                                      ? reuse->open(pdf, content)
                                      : ReusableImage{open_image_content(pdf, content), true};
    PDF_place_imageStretch(
        pdf, picture.image, static_cast<float>(header.destX), static_cast<float>(header.destY),
        static_cast<float>(static_cast<double>(header.destWidth) / header.srcWidth),
        static_cast<float>(static_cast<double>(header.destHeight) / header.srcHeight));
    if (picture.closeAfterPlacing) PDF_close_image(pdf, picture.image);

    if (clipped) PDF_restore_state(pdf);
}

void draw_dib_metafile(platform::emf::MetafileDC& dc, const spool::BitmapRecord& record,
                       std::span<const std::uint8_t> bitmapInfo, std::span<const std::uint8_t> bits,
                       std::uint16_t bitCount) {
    const bool clipped = record.hasClip();
    if (clipped) {
        dc.save_dc();
        const spool::Rect& c = record.clip;
        const platform::emf::Rect logical{c.left, c.top,
                                          static_cast<std::int32_t>(std::min<std::int64_t>(
                                              static_cast<std::int64_t>(c.right) + 1, INT32_MAX)),
                                          static_cast<std::int32_t>(std::min<std::int64_t>(
                                              static_cast<std::int64_t>(c.bottom) + 1, INT32_MAX))};
        dc.select_clip_rect(dc.lp_to_dp(logical));
    }
    dc.set_stretch_blt_mode(bitCount == 1 ? platform::emf::BLACKONWHITE : platform::emf::HALFTONE);
    // The recorder checks the header, colour table and bits against each other and refuses a
    // bitmap that does not fit.
    dc.stretch_dibits({
        .dest = {record.destX, record.destY},
        .destSize = {record.destWidth, record.destHeight},
        .src = {record.srcX, record.srcY},
        .srcSize = {record.srcWidth, record.srcHeight},
        .bitmapInfo = bitmapInfo,
        .bits = bits,
    });
    if (clipped) dc.restore_dc();
}

void draw_bitmap_metafile(platform::emf::MetafileDC& dc, const spool::BitmapRecord& record) {
    draw_dib_metafile(dc, record, record.header.subspan(INFO_HEADER_OFFSET), record.pixelBits,
                      record.info.bitCount);
}

namespace {

// A JPEG is drawn on its own: it never continues a band, and the band held before it is drawn
// first, so the page keeps the records' order.
void draw_jpeg_record(JobContext& job, PageTranslation& state, const spool::BitmapRecord& bitmap,
                      unsigned targetFlags) {
    const std::optional<JpegBitmap> jpeg = drawn_jpeg(bitmap);
    if (!jpeg) return;
    if ((targetFlags & TARGET_METAFILE) && state.pageMetafileDC) {
        draw_jpeg_metafile(*state.pageMetafileDC, bitmap, *jpeg);
    }
    if ((targetFlags & TARGET_PDF) && job.pdf != nullptr && state.pdfPageOpen) {
        flush_held_band(job, targetFlags);
        write_jpeg_image(job.pdf, bitmap, *jpeg, &state.imageReuse);
    }
}

}  // namespace

void draw_bitmap_record(JobContext& job, const spool::Record& record, unsigned targetFlags) {
    spool::BitmapRecord bitmap;
    try {
        bitmap = spool::parse_bitmap_record(record);
    } catch (const spool::SpoolFormatError&) {
        // A colour table or pixel offset beyond the record: this bitmap is skipped, the page goes
        // on with the next record.
        return;
    }
    PageTranslation& state = page_translation(job);
    if (bitmap.info.compression == spool::BI_JPEG) {
        draw_jpeg_record(job, state, bitmap, targetFlags);
        return;
    }
    if ((targetFlags & TARGET_METAFILE) && state.pageMetafileDC) {
        draw_bitmap_metafile(*state.pageMetafileDC, bitmap);
    }
    if ((targetFlags & TARGET_PDF) && job.pdf != nullptr && state.pdfPageOpen) {
        PdfWriter* pdf = job.pdf;
        ImageReuse* reuse = &state.imageReuse;
        take_bitmap_band(state.bitmapBands, bitmap, [pdf, reuse](const BandImage& image) {
            write_band_image(pdf, image, reuse);
        });
    }
}

void flush_held_band(JobContext& job, unsigned /*targetFlags*/) {
    if (!job.pageTranslation) return;
    PageTranslation& state = page_translation(job);
    if (!state.bitmapBands.held) return;
    PdfWriter* pdf = job.pdf;
    const bool drawable = pdf != nullptr && state.pdfPageOpen;
    ImageReuse* reuse = &state.imageReuse;
    flush_bitmap_bands(state.bitmapBands, [pdf, drawable, reuse](const BandImage& image) {
        if (drawable) write_band_image(pdf, image, reuse);
    });
}

}  // namespace printconv
