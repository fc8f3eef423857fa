#pragma once
// Output delivery at the end of a job: the post-pass writes the final PDF from the writer's
// closed temporary file, and the output either stays in the work directory with a job file
// under a sequence number (delivery mode, setting "Mail" = 0) or is handed to mail dispatch
// (mail mode), which releases the files for deletion only when they were delivered. Every
// temporary file of the job goes.

#include <string_view>

#include "printconv/job/job_context.h"
#include "printconv/spool/spool_header.h"

namespace printconv {

// Called once by the job driver after the record walk, once it has closed the document.
// header: the spool file's (the page size of a raster page whose metafile is missing);
// documentName: the spool file's, in the system code page. documentComplete: the writer closed
// the document without failing, so its temporary file can be delivered.
void deliver_output(JobContext& job, const spool::SpoolHeader& header,
                    std::string_view documentName, OutputKind outputKind, bool documentComplete);

}  // namespace printconv
