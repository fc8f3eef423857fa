#include "printconv/pagexlate/overlays.h"

namespace printconv {

bool load_overlays(JobContext& /*job*/) {
    return false;
}

void close_overlays(JobContext& /*job*/) {}

}  // namespace printconv
