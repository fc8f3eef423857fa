#pragma once
// Overlay images: bitmap files named by the setting "AuxiliarImages", drawn beneath every page at
// fixed places given in millimetres from the physical page's top-left corner.

#include <cstdint>
#include <optional>
#include <vector>

#include "printconv/job/job_context.h"
#include "printconv/job/settings.h"
#include "printconv/pagexlate/bmp_file.h"

namespace printconv {

// The overlay list of a PDF job, with the image number of every entry whose file was usable.
struct OverlayImages {
    std::optional<SettingList> list;
};

// Reads the overlay list and the bitmaps into image objects of the job's PDF document; does its
// work only when the document exists. Returns whether a list was loaded.
bool load_overlays(JobContext& job);
// Places the loaded overlay images on the open PDF page, in the page prologue's point space (y
// upward, origin at the printable area's top-left corner). leftOffset and topOffset are the
// printable area's offsets from the physical page's edges, in whole points.
void place_overlays_pdf(JobContext& job, int leftOffset, int topOffset);
// Draws the overlay bitmaps into the page metafile, reading the list and the files anew; call
// after the metafile's viewport origin is set.
void draw_overlays_metafile(JobContext& job, int dpi);
// Closes the overlay images and releases the list.
void close_overlays(JobContext& job);

// ---- The parts, for tests ---------------------------------------------------------------------

// Where an overlay lands, in whole units: its bottom-left corner and size in the prologue's point
// space for the PDF, its top-left corner and size in device pixels of the physical page for the
// metafile.
struct OverlayBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
// nullopt when the entry has no image, a zero width or height, or comes out zero high.
std::optional<OverlayBox> overlay_box_pdf(const SettingListItem& item, int leftOffset,
                                          int topOffset);
OverlayBox overlay_box_metafile(const SettingListItem& item, int dpi);

// The image samples of a bitmap file: rows from the top line down, 24-bit pixels as R, G, B.
// nullopt for a bit count other than 1, 4, 8 and 24, compressed or short pixel data, or when
// memory runs out.
std::optional<std::vector<std::uint8_t>> overlay_image_samples(const BmpView& bmp);

// Opens the entry's file as an image object of the document and fills in the entry's image
// number and bitmap size; a file that is missing, damaged or of another bit count keeps -1.
void load_overlay_image(PdfWriter* pdf, SettingListItem& item);

}  // namespace printconv
