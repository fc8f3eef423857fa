#pragma once
// The mail helper's work: take the request out of the shared memory block
// "QXEBILL-SENDMESSAGE", set the event "QXEBILL-STARTED" so that the caller may release the
// block, and send the message through MAPI or Notes.

#include "mail/notes_message.h"
#include "mailhelper/send_request.h"
#include "platform/mapi/mapi.h"

namespace mailhelper {

inline constexpr const char* REQUEST_BLOCK_NAME = "QXEBILL-SENDMESSAGE";
inline constexpr const char* STARTED_EVENT_NAME = "QXEBILL-STARTED";

// Runs one request; the program's exit code: 1 when the block was found and read, 0 when there
// is no block or it cannot be used (cannot be mapped, belongs to another user or may be
// written by others, or does not hold what its counts and strings claim: then nothing is sent,
// nothing deleted and the event is not set).
int run_mail_helper();

// The messages of a request, as the helper builds them: recipients cut at ";" (empty parts
// dropped, blanks kept), attachments as given.
platform::mapi::Message build_mapi_request(const SendRequest& request);
mail::NotesMessage build_notes_request(const SendRequest& request);

}  // namespace mailhelper
