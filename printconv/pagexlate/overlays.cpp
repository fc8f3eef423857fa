#include "printconv/pagexlate/overlays.h"

namespace printconv {

bool load_overlays(JobContext& /*job*/) {
    return false;
}

void place_overlays_pdf(JobContext& /*job*/, int /*leftOffset*/, int /*topOffset*/) {}

void draw_overlays_metafile(JobContext& /*job*/, int /*dpi*/) {}

void close_overlays(JobContext& /*job*/) {}

}  // namespace printconv
