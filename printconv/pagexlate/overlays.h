#pragma once
// Overlay images: bitmap files named by the setting "AuxiliarImages", drawn beneath every page.

#include "printconv/intake/job_context.h"

namespace printconv {

// Reads the overlay list and the bitmaps into image objects of the job's PDF document; does its
// work only when the document exists. Returns whether a list was loaded.
bool load_overlays(JobContext& job);
// Closes the overlay images and releases the list.
void close_overlays(JobContext& job);

}  // namespace printconv
