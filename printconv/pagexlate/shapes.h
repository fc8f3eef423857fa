#pragma once
// The graphics translator: one graphics-output record drawn into the page metafile (the same
// call to the graphics engine) and into the PDF page (a path in device pixels, which the page
// prologue maps to points), painted by the cached pen and brush.

#include "printconv/job/job_context.h"
#include "printconv/spool/drawing_records.h"
#include "printconv/spool/spool_header.h"

namespace printconv {

// The record as it is drawn: a begin-scan record with a brush takes a solid one-pixel pen in
// the brush colour, the pen its scan lines are drawn with.
spool::OutputRecord effective_output_record(const spool::OutputRecord& record);

// Draws one record (already through effective_output_record) on the surfaces in use. Records
// whose point count does not fit their style draw nothing.
void draw_output_record(JobContext& job, const spool::OutputRecord& record, int dpi,
                        const spool::Rect& printable, unsigned targetFlags);

// Ends an open scan-line run without painting it (page begin; a run never spans pages).
void reset_scan_run(JobContext& job);

}  // namespace printconv
