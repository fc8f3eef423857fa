// The entry of printconv's raster module: page metafiles played into TIFF and JPEG images.

#include <type_traits>

#include "printconv/delivery/raster_delivery.h"
#include "printconv/delivery/raster_module.h"

extern "C" __attribute__((visibility("default"))) void brevilo_printconv_deliver_raster_pages(
    printconv::JobContext& job, const printconv::spool::SpoolHeader& header, bool mailMode,
    std::string_view name, long& number, printconv::OutputKind outputKind) {
    printconv::deliver_raster_pages(job, header, mailMode, name, number, outputKind);
}

// The entry has the type the program calls it through.
static_assert(std::is_same_v<decltype(&brevilo_printconv_deliver_raster_pages),
                             printconv::DeliverRasterPages>);
