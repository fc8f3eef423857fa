#pragma once
// Bitmap records whose bits are a JPEG file (BI_JPEG). The PDF page embeds the JPEG as it
// stands, a DCT-coded image object that is never decoded or coded again, so a photo keeps the
// size and the look it came with; the page metafile gets its decoded rows, since the raster
// pages are drawn from pixels.

#include <cstdint>
#include <optional>
#include <span>

#include "printconv/spool/drawing_records.h"
#include "printconv/spool/jpeg_frame.h"

struct PdfWriter;
namespace platform::emf {
class MetafileDC;
}

namespace printconv {

class ImageReuse;

struct JpegBitmap {
    std::span<const std::uint8_t> data;  // the JPEG file, "size image" bytes of the bits
    spool::JpegFrame frame;
};

// The JPEG a record draws, or nullopt when it cannot be drawn: the bits do not hold a sequential
// JPEG of the header's width and height in the header's image size, the record draws only part
// of it (a JPEG's rows and columns cannot be cut out without decoding it), or the destination is
// empty.
std::optional<JpegBitmap> drawn_jpeg(const spool::BitmapRecord& record);

// The JPEG as an image object placed on the PDF page, inside the record's clip. Writer errors
// pass through as for any image.
void write_jpeg_image(PdfWriter* pdf, const spool::BitmapRecord& record, const JpegBitmap& jpeg,
                      ImageReuse* reuse);

// The JPEG decoded into 24-bit rows and drawn into the page metafile. A JPEG the library cannot
// decode, or whose rows would not fit in memory, draws nothing (said on the debug output).
void draw_jpeg_metafile(platform::emf::MetafileDC& dc, const spool::BitmapRecord& record,
                        const JpegBitmap& jpeg);

}  // namespace printconv
