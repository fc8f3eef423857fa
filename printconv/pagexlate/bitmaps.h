#pragma once
// Stretched-bitmap records: drawn into the page metafile at once, and into the PDF page as image
// objects. Short bands (fewer than 200 source lines) are held back and the records that continue
// them exactly are glued on, so a page sent in narrow bands becomes a few large images.

#include "printconv/intake/job_context.h"
#include "printconv/spool/record_cursor.h"

namespace printconv {

// Draws one bitmap record (kind 2) on the job's surfaces. A record whose rows do not lie within
// its own bytes, or whose bit count has no image form, draws nothing.
void draw_bitmap_record(JobContext& job, const spool::Record& record, unsigned targetFlags);

// flush_held_band (declared with the dispatcher) is defined alongside.

}  // namespace printconv
