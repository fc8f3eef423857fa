#pragma once
// Output delivery at the end of a job: the writer finishes the document, the post-pass writes
// the final PDF, and the output either stays in the work directory with a job file under a
// sequence number (delivery mode, setting "Mail" = 0) or is handed to mail dispatch (mail mode),
// which releases the files for deletion only when they were delivered. Every temporary file of
// the job goes.

#include <string_view>

#include "printconv/intake/job_context.h"

namespace printconv {

// Called once by the job driver after the record walk. documentName: the spool file's, in the
// system code page.
void deliver_output(JobContext& job, std::string_view documentName, int outputKind);

}  // namespace printconv
