/*
 * Takes one mail request out of shared memory, signals the caller that it has been copied, and
 * sends it through MAPI or Notes. The request is copied in an inner scope, so the block is already
 * closed when the event is set and the slow part, the sending, begins. The request's kind then
 * picks the path: each builds its transport's own message from the request, sends it, and deals
 * with the cleanup files last, because these may be the attachments.
 */
#include "mailhelper/mail_helper.h"

#include <optional>

#include "mail/notes_transport.h"
#include "platform/codepage/codepage.h"
#include "platform/debug/debug.h"
#include "platform/file/file.h"
#include "platform/ipc/ipc.h"

namespace mailhelper {

namespace mapi = platform::mapi;

namespace {

// The request's strings are in the system code page, so they are converted to UTF-8 before they
// become a path.
std::filesystem::path file_path(const std::string& text) {
    return std::filesystem::path(platform::system_to_utf8(text));
}

void delete_cleanup_files(const SendRequest& request) {
    for (const auto& f : request.cleanupFiles)
        platform::delete_file(file_path(f));
}

// Whether the cleanup files may go after a MAPI send. The caller's temporary copies are the
// attachments: a desktop mail client reads them only when the user presses Send, and a failed
// SMTP send still needs them, so they stay then (named in the debug output).
bool cleanup_after(const mapi::SendOutcome& outcome, const SendRequest& request) {
    if (outcome.result == mapi::SendResult::Delivered) return true;
    std::string line = outcome.result == mapi::SendResult::HandedToClient
                           ? "Mail handed to the desktop mail client; the files stay:"
                           : "Mail not sent (" + outcome.detail + "); the files stay:";
    for (const auto& f : request.cleanupFiles)
        line += " \"" + file_path(f).string() + "\"";
    platform::debug_output(line);
    return false;
}

void send_mapi_request(const SendRequest& request) {
    // Stays true when no mail client is registered, so the cleanup files are deleted in that case
    // too.
    bool cleanup = true;
    // Without a mail client nothing is sent and nothing is shown.
    if (mapi::mail_client_registered()) {
        unsigned flags = mapi::MAPI_LOGON_UI;
        if (request.showClient != 0) flags |= mapi::MAPI_DIALOG;
        cleanup = cleanup_after(mapi::send_mail(build_mapi_request(request), flags), request);
    }
    if (cleanup) delete_cleanup_files(request);
}

void send_notes_request(const SendRequest& request) {
    mail::notes_send(build_notes_request(request));
    delete_cleanup_files(request);
}

}  // namespace

platform::mapi::Message build_mapi_request(const SendRequest& request) {
    mapi::Message message;
    std::size_t pos = 0;
    const std::string& list = request.recipients;
    // The "<=" lets the last part, which has no semicolon after it, go through the same steps.
    // With "a;;b" the parts start at 0, 2 and 3; the one at 2 is empty and dropped, and pos
    // becomes 5, past the size of 4, which ends the loop.
    while (pos <= list.size()) {
        std::size_t end = list.find(';', pos);
        if (end == std::string::npos) end = list.size();
        if (end > pos) message.recipients.push_back({mapi::MAPI_TO, list.substr(pos, end - pos)});
        pos = end + 1;
    }
    message.subject = request.subject;
    message.noteText = request.text;
    for (const auto& a : request.attachments) {
        message.files.push_back({file_path(a), std::nullopt});
    }
    return message;
}

mail::NotesMessage build_notes_request(const SendRequest& request) {
    mail::NotesMessage message;
    // The list goes over as one string, semicolons included; the cutting done for MAPI does not
    // happen here.
    message.sendTo = request.recipients;
    message.subject = request.subject;
    message.body = request.text;
    for (const auto& a : request.attachments)
        message.attachments.push_back(file_path(a));
    return message;
}

int run_mail_helper() {
    std::optional<SendRequest> request;
    {
        platform::SharedMemoryOpen block = platform::open_shared_memory(REQUEST_BLOCK_NAME);
        if (block.status == platform::SharedMemoryStatus::Untrusted) {
            platform::debug_output(
                "The request block belongs to another user or may be written by others: "
                "not used");
        }
        if (block.status != platform::SharedMemoryStatus::Ok) return 0;
        const auto kind = read_request_kind(block.memory->bytes());
        if (!kind) {
            platform::debug_output("The request block is too short for a request: not used");
            return 0;
        }
        // An unknown kind gives 1, as the block was readable, but it returns before the event is
        // set and before anything is sent or deleted.
        if (*kind != REQUEST_MAPI && *kind != REQUEST_NOTES) return 1;
        request = read_send_request(block.memory->bytes());
        if (!request) {
            platform::debug_output(
                "The request block does not hold what its counts claim: not used");
            return 0;
        }
        // Everything is copied: the block is unmapped here, and the caller may let it go.
    }
    // Set after the copy and before the sending, so the caller need not wait for the mail itself.
    platform::set_named_event(STARTED_EVENT_NAME);
    if (request->kind == REQUEST_MAPI) {
        send_mapi_request(*request);
    } else {
        send_notes_request(*request);
    }
    return 1;
}

}  // namespace mailhelper
