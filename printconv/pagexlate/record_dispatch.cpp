#include "printconv/pagexlate/record_dispatch.h"

namespace printconv {

void dispatch_drawing_record(JobContext& /*job*/, const spool::Record& /*record*/, int /*dpi*/,
                             const spool::Rect& /*printable*/, unsigned /*targetFlags*/) {}

bool mask_group_pending(const JobContext& /*job*/) {
    return false;
}

void flush_held_records(JobContext& /*job*/, unsigned /*targetFlags*/) {}

void flush_held_band(JobContext& /*job*/, unsigned /*targetFlags*/) {}

}  // namespace printconv
