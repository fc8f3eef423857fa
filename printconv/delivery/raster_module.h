#pragma once
// TIFF and JPEG pages come from a module of their own ("printconv-raster.so" beside the program),
// loaded when a job first delivers page images: the metafile player with cairo and its pixel and
// X libraries, and the image libraries with their codecs, are a third of what the program would
// otherwise load at every start, and a PDF job needs none of it. Like the windows module, it
// takes the job and platform functions from the program, so both share one copy of each.

#include <string_view>

#include "printconv/job/job_context.h"
#include "printconv/spool/spool_header.h"

namespace printconv {

inline constexpr const char* RASTER_MODULE_FILE = "printconv-raster.so";
inline constexpr const char* RASTER_MODULE_ENTRY = "brevilo_printconv_deliver_raster_pages";

// The module's entry: deliver_raster_pages (raster_delivery.h).
using DeliverRasterPages = void (*)(JobContext& job, const spool::SpoolHeader& header,
                                    bool mailMode, std::string_view name, long& number,
                                    OutputKind outputKind);

// Delivers the job's pages as images through the module. A module that cannot be loaded delivers
// nothing: one debug line gives the reason, the page metafiles go with the job's other temporary
// files, and the spool file stays, so the job can be converted again once the module is in place.
void deliver_raster_output(JobContext& job, const spool::SpoolHeader& header, bool mailMode,
                           std::string_view name, long& number, OutputKind outputKind);

}  // namespace printconv
