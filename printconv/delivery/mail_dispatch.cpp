/*
 * Builds a mail request from the job's fields, work directory, file list and printer setting,
 * hands it to mail dispatch, and uses the result to decide which entries stay in the job's file
 * list.
 */
#include "printconv/delivery/mail_dispatch.h"

#include <algorithm>

#include "mail/dispatch.h"
#include "mail/message_parts.h"
#include "printconv/job/settings.h"

namespace printconv {

namespace {

std::optional<std::string> field_value(const JobFieldList& fields, std::uint32_t code) {
    const JobField* field = find_job_field(fields, code);
    // A field that is not in the list gives nullopt rather than an empty string.
    return field ? field->value : std::nullopt;
}

}  // namespace

void dispatch_mail(JobContext& job, OutputKind outputKind, bool showClient) {
    mail::MailJob request;
    request.recipients = field_value(job.jobFields, FIELD_AA);
    request.subject = field_value(job.jobFields, FIELD_ED);
    request.text = field_value(job.jobFields, FIELD_SA);
    request.attachments = field_value(job.jobFields, FIELD_AB);
    request.workDir = job.workDir;
    request.files = job.fileList;
    request.outputKind = static_cast<int>(outputKind);
    request.mailClient = job.printer ? read_setting_number(*job.printer, "MailClient", 0) : 0;

    if (mail::dispatch_mail(request, showClient) == mail::MailFiles::Released) return;
    // Erasing drops the entry from the list and leaves the file on disk; entries that are not
    // among the produced files stay listed.
    for (const auto& kept : mail::produced_files(request.outputKind, request.files)) {
        std::erase(job.fileList, kept);
    }
}

}  // namespace printconv
