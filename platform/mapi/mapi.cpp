#include "platform/mapi/mapi.h"

#include <cstdlib>

#include "platform/codepage/codepage.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"

namespace platform::mapi {

namespace {

// The profile number the way the system reads it: leading decimal digits, else the default.
long profile_number(const std::string& section, const std::string& name, long fallback) {
    const auto text = profile_string(section, name);
    if (!text || text->empty()) return fallback;
    char* end = nullptr;
    const long n = std::strtol(text->c_str(), &end, 10);
    return end == text->c_str() ? fallback : n;
}

}  // namespace

bool mail_client_registered() {
    return profile_number("MAIL", "MAPI", 0) == 1;
}

SendOutcome send_with_desktop_client(const Message& message) {
    // Every value is one argument of its own: a recipient, subject or file name can only ever
    // be data. Recipients go with "--to" each, so one that looks like an option stays a name.
    std::vector<std::string> argv{"xdg-email", "--utf8"};
    for (const auto& r : message.recipients) {
        if (r.name.empty()) continue;
        argv.push_back("--to");
        argv.push_back(system_to_utf8(r.name));
    }
    if (message.subject && !message.subject->empty()) {
        argv.push_back("--subject");
        argv.push_back(system_to_utf8(*message.subject));
    }
    if (!message.noteText.empty()) {
        argv.push_back("--body");
        argv.push_back(system_to_utf8(message.noteText));
    }
    for (const auto& f : message.files) {
        argv.push_back("--attach");
        argv.push_back(f.path.string());
    }
    ProcessOptions options;
    options.searchPath = true;
    const auto status = run_process(argv, options);
    if (!status) return {SendResult::Failed, "xdg-email could not be started"};
    if (*status != 0) {
        return {SendResult::Failed, "xdg-email ended with status " + std::to_string(*status)};
    }
    return {SendResult::HandedToClient, "handed to the desktop mail client"};
}

SendOutcome send_mail(const Message& message, unsigned flags) {
    if ((flags & MAPI_DIALOG) != 0) return send_with_desktop_client(message);
    const std::string url = profile_string("MAIL", "SmtpUrl").value_or("");
    if (url.empty()) return send_with_desktop_client(message);
    return send_with_smtp(message, url, profile_string("MAIL", "From").value_or(""));
}

}  // namespace platform::mapi
