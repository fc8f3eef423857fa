/*
 * Turns a finished job into a mail and reports whether its output files may be deleted.
 * dispatch_mail picks the transport from job.mailClient; the transport has its builder turn the
 * job into a message and hands that over. Both builders put the job's own attachments before the
 * produced files. Released comes back only for a delivered MAPI mail or a completed Notes run; the
 * other outcomes give Keep.
 */
#include "mail/dispatch.h"

#include "mail/message_parts.h"
#include "mail/notes_transport.h"
#include "platform/codepage/codepage.h"
#include "platform/debug/debug.h"
#include "platform/ui/ui.h"

namespace mail {

namespace mapi = platform::mapi;

platform::mapi::Message build_mapi_message(const MailJob& job) {
    mapi::Message message;
    if (job.recipients) {
        for (auto& name : split_mail_list(*job.recipients)) {
            message.recipients.push_back({mapi::MAPI_TO, std::move(name)});
        }
    }
    message.subject = job.subject;
    message.noteText = expand_line_breaks(job.text.value_or(""));
    if (job.attachments) {
        for (auto& part : split_mail_list(*job.attachments)) {
            // The path is resolved before part is moved into the message as the file's name. A
            // part whose file does not exist is skipped without notice.
            if (auto path = resolve_attachment(job.workDir, part)) {
                message.files.push_back({*path, std::move(part)});
            }
        }
    }
    for (const auto& file : produced_files(job.outputKind, job.files)) {
        message.files.push_back({file, std::nullopt});
    }
    return message;
}

NotesMessage build_notes_message(const MailJob& job) {
    NotesMessage message;
    message.sendTo = job.recipients;
    message.subject = job.subject;
    message.body = expand_line_breaks(job.text.value_or(""));
    if (job.attachments) {
        for (const auto& part : split_mail_list(*job.attachments)) {
            // Unlike the MAPI route, a bare name is not looked up in "Anhang": "a.pdf" is taken
            // relative to the current directory of the process.
            std::filesystem::path path(platform::system_to_utf8(part));
            if (attachment_exists(path)) message.attachments.push_back(std::move(path));
        }
    }
    for (const auto& file : produced_files(job.outputKind, job.files)) {
        message.attachments.push_back(file);
    }
    return message;
}

MailFiles send_mapi_mail(const MailJob& job, bool showClient) {
    if (!mapi::mail_client_registered()) {
        platform::MessageBoxRequest box;
        box.text = "There is no mail client with MAPI support!";
        box.caption = "KORVAL Brevilo";
        box.icon = platform::MessageIcon::Warning;
        platform::message_box(box);
        return MailFiles::Keep;
    }
    const mapi::Message message = build_mapi_message(job);
    // Lets MAPI ask for a logon when it needs one; the compose window is a separate flag.
    unsigned flags = mapi::MAPI_LOGON_UI;
    if (showClient) flags |= mapi::MAPI_DIALOG;
    const mapi::SendOutcome outcome = mapi::send_mail(message, flags);
    switch (outcome.result) {
        case mapi::SendResult::Delivered:
            return MailFiles::Released;
        case mapi::SendResult::HandedToClient:
            return MailFiles::Keep;
        // The other outcomes return from the switch, so the debug line below is written for unsent
        // mail alone.
        case mapi::SendResult::Failed:
            break;
    }
    // The files stay where they are; the line says where and why, so nothing is lost unseen.
    std::string line = "Mail not sent (" + outcome.detail + "); the files stay:";
    for (const auto& file : produced_files(job.outputKind, job.files)) {
        line += " \"" + file.string() + "\"";
    }
    platform::debug_output(line);
    return MailFiles::Keep;
}

MailFiles send_notes_mail(const MailJob& job) {
    NotesSender& sender = process_notes_sender();
    // This can block on message boxes and run several times while the user answers Yes; the files
    // must stay in place until it returns, because embedding reads them.
    const int kind = sender.send(build_notes_message(job));
    // Notes embeds copies of the files into the memo; only a completed run has them.
    return kind == NOTES_OK && sender.step() == 5 ? MailFiles::Released : MailFiles::Keep;
}

MailFiles dispatch_mail(const MailJob& job, bool showClient) {
    switch (job.mailClient) {
        case MAIL_CLIENT_MAPI:
            return send_mapi_mail(job, showClient);
        case MAIL_CLIENT_NOTES:
            return send_notes_mail(job);
        default:
            return MailFiles::Keep;
    }
}

}  // namespace mail
