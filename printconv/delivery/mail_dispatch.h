#pragma once
// Mail mode: hands the produced files of the job (fileList) to the mail transport chosen by the
// setting "MailClient".

#include "printconv/job/job_context.h"

namespace printconv {

// showClient: the mail client is to show the message to the user before it is sent.
void dispatch_mail(JobContext& job, OutputKind outputKind, bool showClient);

}  // namespace printconv
