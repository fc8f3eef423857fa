#pragma once
// Output delivery at the end of a job: the writer finishes the document, the post-pass writes
// the final PDF, and the output either stays in the work directory with a job file under a
// sequence number (delivery mode, setting "Mail" = 0) or is handed to mail dispatch and removed
// (mail mode). Every temporary file of the job goes.

#include <string_view>

#include "printconv/intake/job_context.h"
#include "printconv/spool/spool_header.h"

namespace printconv {

// Called once by the job driver after the record walk. header: the spool file's (the page size
// of a raster page whose metafile is missing); documentName: the spool file's, in the system
// code page.
void deliver_output(JobContext& job, const spool::SpoolHeader& header,
                    std::string_view documentName, int outputKind);

}  // namespace printconv
