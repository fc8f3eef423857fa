#pragma once
// Overlay images: bitmap files named by the setting "AuxiliarImages", drawn beneath every page.

#include "printconv/intake/job_context.h"

namespace printconv {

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

}  // namespace printconv
