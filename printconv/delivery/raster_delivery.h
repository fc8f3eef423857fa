#pragma once
// Delivery of TIFF and JPEG jobs: one image per page from the page metafiles, each with its job
// file (delivery mode) or in place of its page metafile in the job's file list (mail mode).

#include <string_view>

#include "printconv/job/job_context.h"
#include "printconv/spool/spool_header.h"

namespace printconv {

// For pages 1 up to the smaller of pagesDone and the number of page metafiles: names the output
// file (".tif" or ".jpg"; in mail mode " Seite n" when there is more than one page metafile),
// renders and writes the image. Delivery mode: the page's job file is written when its image
// file exists, and closed and deleted otherwise. Mail mode: a written image takes the place of
// its page metafile in fileList; every page metafile (also of a page that was not written or not
// done) is deleted and its entry cleared, so mail dispatch is handed images only.
// `number` is the sequence number search, carried over between output files.
void deliver_raster_pages(JobContext& job, const spool::SpoolHeader& header, bool mailMode,
                          std::string_view name, long& number, OutputKind outputKind);

}  // namespace printconv
