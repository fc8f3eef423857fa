#include "printconv/pagexlate/bitmaps.h"

namespace printconv {

void draw_bitmap_record(JobContext& /*job*/, const spool::Record& /*record*/,
                        unsigned /*targetFlags*/) {}

}  // namespace printconv
