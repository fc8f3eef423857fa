#pragma once
// Delivery of TIFF and JPEG jobs: one image per page from the page metafiles, each with its job
// file (delivery mode) or in place of its page metafile in the job's file list (mail mode).

#include <string_view>

#include "printconv/job/job_context.h"
#include "printconv/spool/spool_header.h"

namespace printconv {

// For pages 1 up to the smaller of pagesDone and the number of page metafiles: renders and writes
// each page image under a temporary name in the work directory; a page whose image could not be
// written has none. Delivery mode: the images get consecutive sequence numbers with their job
// files through the numbered commit (a blocked number is skipped). Mail mode: each image takes
// the mail-mode name of its page (" Seite n" when there is more than one page metafile) and the
// place of its page metafile in fileList; every page metafile (also of a page without an image or
// not done) is deleted and its entry cleared, so mail dispatch is handed images only.
// `number` is the sequence number search, carried over between output files.
void deliver_raster_pages(JobContext& job, const spool::SpoolHeader& header, bool mailMode,
                          std::string_view name, long& number, OutputKind outputKind);

}  // namespace printconv
