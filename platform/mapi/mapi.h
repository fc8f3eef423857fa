#pragma once
// Simple MAPI: one call that hands a message with recipients and file attachments to the mail
// system of the machine.
//
// On Linux the message goes to the desktop mail client through `xdg-email` (a compose window
// the user sends from) when the caller asks for the dialog or when no server is configured, and
// otherwise straight to the SMTP server named in the profile. Profile section "MAIL":
//   "MAPI"    1 = a mail client is set up (the gate; anything else: no mail client)
//   "SmtpUrl" smtp://host[:port] or smtps://host[:port]; empty or missing: the desktop client
//   "From"    the sender address for SMTP
// Credentials for the server come from the user's netrc file, never from the profile.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::mapi {

// Flags of the send call, with the system's numbers.
constexpr unsigned MAPI_LOGON_UI = 0x1;
constexpr unsigned MAPI_DIALOG = 0x8;
// Recipient class "To".
constexpr unsigned long MAPI_TO = 1;

// Texts are bytes in the system code page, as the callers hold them.
struct Recipient {
    unsigned long recipientClass = MAPI_TO;
    std::string name;  // a mail address, or a display name with the address in <...>
};

struct FileAttachment {
    std::filesystem::path path;
    // The name the recipient sees; none: the file's own name.
    std::optional<std::string> fileName;
};

struct Message {
    std::optional<std::string> subject;
    std::string noteText;  // line breaks as CR LF
    std::vector<Recipient> recipients;
    std::vector<FileAttachment> files;
};

enum class SendResult {
    Delivered,       // the SMTP server accepted the message for every recipient
    HandedToClient,  // the desktop mail client took the message; the user sends it from there
    Failed,          // not sent; `detail` says why
};

struct SendOutcome {
    SendResult result = SendResult::Failed;
    std::string detail;  // the server's answer or the client's exit, for the debug output
};

// The gate: profile "MAIL" value "MAPI" read as a number (default 0) is 1.
bool mail_client_registered();

// Sends the message. flags: MAPI_LOGON_UI, plus MAPI_DIALOG when the user is to see and
// complete the message in the mail client's compose window first.
SendOutcome send_mail(const Message& message, unsigned flags);

// The two ways out, for callers and tests that want one of them.
SendOutcome send_with_desktop_client(const Message& message);
SendOutcome send_with_smtp(const Message& message, const std::string& url, const std::string& from);

}  // namespace platform::mapi
