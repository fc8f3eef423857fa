#pragma once
// Hands each drawing record of an open page to its translator.

#include "printconv/intake/job_context.h"
#include "printconv/spool/record_cursor.h"
#include "printconv/spool/spool_header.h"

namespace printconv {

// One drawing record (or a record of an unknown type, which is ignored), in device pixels at
// dpi with the origin at the top-left of the printable rectangle.
void dispatch_drawing_record(JobContext& job, const spool::Record& record, int dpi,
                             const spool::Rect& printable, unsigned targetFlags);

// Whether graphics records are being held back (XOR / mask / XOR groups).
bool mask_group_pending(const JobContext& job);
// Draws the held-back graphics records.
void flush_held_records(JobContext& job, unsigned targetFlags);
// Draws a bitmap band held back from earlier bitmap records, if any.
void flush_held_band(JobContext& job, unsigned targetFlags);

}  // namespace printconv
