/*
 * Routes each record by its type to the text, graphics or bitmap translator. Questions about
 * held-back graphics go straight to the mask group filter, which keeps that state per job.
 */
#include "printconv/pagexlate/record_dispatch.h"

#include "printconv/pagexlate/bitmaps.h"
#include "printconv/pagexlate/mask_group_filter.h"
#include "printconv/pagexlate/text_output.h"
#include "printconv/spool/spool_format.h"

namespace printconv {

void dispatch_drawing_record(JobContext& job, const spool::Record& record, int dpi,
                             const spool::Rect& printable, unsigned targetFlags) {
    switch (record.type) {
        case spool::RECORD_TEXT:
            draw_text_record(job, record, dpi, targetFlags);
            break;
        // Graphics records pass through the mask group filter instead of being drawn directly,
        // because one may belong to a group that is held back.
        case spool::RECORD_GRAPHICS:
            filter_output_record(job, record, dpi, printable, targetFlags);
            break;
        case spool::RECORD_BITMAP:
            draw_bitmap_record(job, record, targetFlags);
            break;
        default:  // not a drawing record
            break;
    }
}

bool mask_group_pending(const JobContext& job) {
    return mask_group_holds(job);
}

void flush_held_records(JobContext& job, unsigned targetFlags) {
    flush_mask_group(job, targetFlags);
}

}  // namespace printconv
