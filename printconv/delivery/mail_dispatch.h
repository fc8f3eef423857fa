#pragma once
// Mail mode: hands the produced files of the job (fileList) to mail dispatch, which sends them
// through the transport chosen by the setting "MailClient".

#include "printconv/job/job_context.h"

namespace printconv {

// showClient: the mail client is to show the message to the user before it is sent.
// Produced files that mail dispatch did not release (not sent, or waiting in the desktop mail
// client) are taken out of fileList, so they stay in the work directory.
void dispatch_mail(JobContext& job, OutputKind outputKind, bool showClient);

}  // namespace printconv
