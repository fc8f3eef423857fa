#pragma once
// Stretched-bitmap records: drawn into the page metafile at once, and into the PDF page as image
// objects. Short bands (fewer than 200 source lines) are held back and the records that continue
// them exactly are glued on, so a page sent in narrow bands becomes a few large images.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "printconv/job/job_context.h"
#include "printconv/pagexlate/bitmap_rows.h"
#include "printconv/spool/drawing_records.h"
#include "printconv/spool/record_cursor.h"

struct PdfWriter;

namespace platform::emf {
class MetafileDC;
}

namespace printconv {

class ImageReuse;

// A band of this many source lines or more is drawn at once rather than held back.
constexpr std::int32_t BAND_LINES = 200;

// What drawing and gluing read from a bitmap record's header, with a copy of its colour table,
// so that a held band does not depend on the spool file's bytes.
struct BandHeader {
    std::int32_t destX = 0;
    std::int32_t destY = 0;
    std::int32_t destWidth = 0;
    std::int32_t destHeight = 0;
    std::int32_t srcX = 0;
    std::int32_t srcY = 0;
    std::int32_t srcWidth = 0;
    std::int32_t srcHeight = 0;
    spool::Rect clip;         // all four 0 = no clip
    std::int32_t width = 0;   // of the whole bitmap
    std::int32_t height = 0;  // negative: rows stored top-down
    std::uint16_t bitCount = 0;
    std::uint32_t coloursUsed = 0;
    std::vector<std::uint8_t> colourTable;  // the stored BGRX quads
    ChannelMasks masks;                     // of 16- and 32-bit pixels

    bool hasClip() const { return clip != spool::Rect{}; }
};

// A band waiting for the records that continue it: its rows (source height rows of the bitmap's
// row length, the lowest band first) and the header of the band as glued so far.
struct HeldBand {
    BandHeader header;
    std::vector<std::uint8_t> rows;
};

// The job's bitmap state: at most one held band, and never across a record of another kind.
struct BitmapBands {
    std::optional<HeldBand> held;
};

// One image due to be drawn: the header and the rows it draws, the first one at rows[0].
struct BandImage {
    const BandHeader& header;
    std::span<const std::uint8_t> rows;
    std::uint64_t rowLength = 0;  // bytes from one row to the next
};
using BandSink = std::function<void(const BandImage&)>;

// Draws one bitmap record (kind 2) on the job's surfaces. A record whose rows do not lie within
// its own bytes, or whose bit count has no image form, draws nothing.
void draw_bitmap_record(JobContext& job, const spool::Record& record, unsigned targetFlags);
// Draws the band held back from earlier bitmap records, if any, and releases it.
void flush_held_band(JobContext& job, unsigned targetFlags);

// ---- The parts, for the page translation and its tests ----------------------------------------

// The rows a record draws in its PDF form (rows source y .. source y + source height - 1 of its
// pixel bits), or nullopt when the record cannot be drawn as an image: an unsupported bit count
// or compression, an empty or reversed source rectangle, a source rectangle outside the bitmap,
// rows beyond the record's bytes, or a zero destination size.
std::optional<std::span<const std::uint8_t>> drawn_rows(const spool::BitmapRecord& record);

// Takes a record for the PDF: holds it, glues it onto the held band, or hands images that are due
// to draw, in page order. Records that drawn_rows refuses are skipped.
void take_bitmap_band(BitmapBands& bands, const spool::BitmapRecord& record, const BandSink& draw);
// Hands the held band to draw, if any, and releases it.
void flush_bitmap_bands(BitmapBands& bands, const BandSink& draw);

// The image samples of a band: converted rows, the bottom line first. nullopt for a bit count
// without an image form or when the buffer cannot be allocated.
struct ImageSamples {
    std::vector<std::uint8_t> data;
    int components = 0;
    int bitsPerComponent = 0;
    int paletteEntries = 0;  // 0: RGB
};
std::optional<ImageSamples> band_image_samples(const BandImage& image);

// Writes a band as an image object onto the open PDF page, clipped when its header has a clip.
// With a job-wide reuse cache, a band whose samples were written before places that image again.
void write_band_image(PdfWriter* pdf, const BandImage& image, ImageReuse* reuse = nullptr);

// Draws a record into the page metafile with its own clip and a stretch mode for its bit count.
void draw_bitmap_metafile(platform::emf::MetafileDC& dc, const spool::BitmapRecord& record);

// The same for other bits than the record's own (a decoded JPEG): bitmapInfo is a
// BITMAPINFOHEADER with its colour table, bits the rows it describes.
void draw_dib_metafile(platform::emf::MetafileDC& dc, const spool::BitmapRecord& record,
                       std::span<const std::uint8_t> bitmapInfo, std::span<const std::uint8_t> bits,
                       std::uint16_t bitCount);

// Saves the graphics state and clips to the inclusive rectangle; PDF_restore_state ends it.
void begin_image_clip(PdfWriter* pdf, const spool::Rect& clip);

}  // namespace printconv
