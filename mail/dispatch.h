#pragma once
// Mail dispatch: sends the produced files of a job as attachments through the transport that
// "MailClient" chooses: 0 the mail system of the machine (Simple MAPI: the desktop mail client
// or SMTP), 1 a Notes client through automation; any other value sends nothing.

#include "mail/mail_job.h"
#include "mail/notes_message.h"
#include "platform/mapi/mapi.h"

namespace mail {

// What became of the produced files.
enum class MailFiles {
    // Delivered, or copied into the message by the transport: they may be deleted.
    Released,
    // Not sent, or handed to a program that reads them later (the desktop mail client reads the
    // attachments when the user presses Send): they must stay.
    Keep,
};

// showClient: the mail client is to show its compose window before the message goes (for
// instance when no recipient is known).
MailFiles dispatch_mail(const MailJob& job, bool showClient);

// The MAPI message of a job: recipients from "aa", subject, text with line breaks, the
// existing "ab" attachments (named as written), then the produced files.
platform::mapi::Message build_mapi_message(const MailJob& job);
// The Notes message of a job: "aa" and "ed" as they are, the text with line breaks, the "ab"
// parts that exist as written, then the produced files.
NotesMessage build_notes_message(const MailJob& job);

// The transports. send_mapi_mail shows "There is no mail client with MAPI support!" when the
// machine has no mail client set up.
MailFiles send_mapi_mail(const MailJob& job, bool showClient);
MailFiles send_notes_mail(const MailJob& job);

}  // namespace mail
