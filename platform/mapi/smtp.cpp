// SMTP delivery through libcurl: a MIME message built with libcurl's MIME API (a text part and
// one part per attachment), sent with STARTTLS required (except to the loopback address),
// certificates verified, credentials from the user's netrc file.

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/codepage/codepage.h"
#include "platform/mapi/curl_library.h"
#include "platform/mapi/mail_headers.h"
#include "platform/mapi/mapi.h"

namespace platform::mapi {

namespace {

constexpr long CONNECT_TIMEOUT_SECONDS = 30;
// A transfer that moves less than a byte per second for a minute has stalled; the whole send
// may take ten minutes (large scans over a slow line).
constexpr long STALL_SECONDS = 60;
constexpr long TRANSFER_TIMEOUT_SECONDS = 600;

struct EasyDeleter {
    const CurlLibrary* lib;
    void operator()(CURL* c) const { lib->easy_cleanup(c); }
};
struct MimeDeleter {
    const CurlLibrary* lib;
    void operator()(curl_mime* m) const { lib->mime_free(m); }
};
struct ListDeleter {
    const CurlLibrary* lib;
    void operator()(curl_slist* l) const { lib->slist_free_all(l); }
};
struct UrlDeleter {
    const CurlLibrary* lib;
    void operator()(CURLU* u) const { lib->url_cleanup(u); }
};
using List = std::unique_ptr<curl_slist, ListDeleter>;

void append(List& list, const std::string& line) {
    curl_slist* grown = list.get_deleter().lib->slist_append(list.get(), line.c_str());
    if (grown != nullptr) {
        (void)list.release();
        list.reset(grown);
    }
}

std::string url_part(const CurlLibrary& lib, CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (lib.url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
    std::string out = text;
    lib.free(text);
    return out;
}

bool is_loopback(std::string host) {
    if (host == "localhost") return true;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

// Checks the server address: an smtp or smtps URL without a password in it (a password stored
// in the profile would lie in the clear; it belongs in the netrc file). Sets the host.
std::string check_server_url(const CurlLibrary& lib, const std::string& text, std::string& host) {
    std::unique_ptr<CURLU, UrlDeleter> url(lib.url(), UrlDeleter{&lib});
    if (!url || lib.url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return "the server address \"" + text + "\" is no URL";
    }
    const std::string scheme = url_part(lib, url.get(), CURLUPART_SCHEME);
    if (scheme != "smtp" && scheme != "smtps") {
        return "the server address must start with smtp:// or smtps://";
    }
    if (!url_part(lib, url.get(), CURLUPART_PASSWORD).empty()) {
        return "the server address holds a password; give it in the netrc file instead";
    }
    host = url_part(lib, url.get(), CURLUPART_HOST);
    return {};
}

}  // namespace

SendOutcome send_with_smtp(const Message& message, const std::string& serverUrl,
                           const std::string& from) {
    std::string loadError;
    const CurlLibrary* loaded = curl_library(loadError);
    if (loaded == nullptr) return {SendResult::Failed, loadError};
    const CurlLibrary& lib = *loaded;
    std::string host;
    if (std::string problem = check_server_url(lib, serverUrl, host); !problem.empty()) {
        return {SendResult::Failed, problem};
    }
    const std::string sender = recipient_address(from);
    if (sender.empty()) {
        return {SendResult::Failed, "no sender address (profile MAIL \"From\")"};
    }

    List recipients(nullptr, ListDeleter{&lib});
    std::string toHeader;
    for (const auto& r : message.recipients) {
        const std::string address = recipient_address(system_to_utf8(r.name));
        if (address.empty()) continue;  // a line break or stray brackets: never an address
        append(recipients, "<" + address + ">");
        toHeader += (toHeader.empty() ? "" : ", ") + address;
    }
    if (!recipients) return {SendResult::Failed, "no recipient address"};

    std::unique_ptr<CURL, EasyDeleter> curl(lib.easy_init(), EasyDeleter{&lib});
    std::unique_ptr<curl_mime, MimeDeleter> mime(curl ? lib.mime_init(curl.get()) : nullptr,
                                                 MimeDeleter{&lib});
    if (!curl || !mime) return {SendResult::Failed, "libcurl could not be set up"};

    curl_mimepart* text = lib.mime_addpart(mime.get());
    lib.mime_data(text, system_to_utf8(message.noteText).c_str(), CURL_ZERO_TERMINATED);
    lib.mime_type(text, "text/plain; charset=UTF-8");
    lib.mime_encoder(text, "quoted-printable");

    for (const auto& f : message.files) {
        const std::string name =
            f.fileName ? system_to_utf8(*f.fileName) : f.path.filename().string();
        curl_mimepart* part = lib.mime_addpart(mime.get());
        if (lib.mime_filedata(part, f.path.c_str()) != CURLE_OK) {
            return {SendResult::Failed, "cannot read the attachment " + f.path.string()};
        }
        // libcurl would name the part after the path's last component, unescaped; the name
        // goes in our own header instead.
        lib.mime_filename(part, nullptr);
        lib.mime_type(part, attachment_content_type(name).c_str());
        lib.mime_encoder(part, "base64");
        List partHeaders(nullptr, ListDeleter{&lib});
        append(partHeaders, "Content-Disposition: " + attachment_disposition(name));
        lib.mime_headers(part, partHeaders.release(), 1);
    }

    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    List headers(nullptr, ListDeleter{&lib});
    append(headers, "Date: " + mail_date(seconds));
    // A message without an id looks like spam to many filters; the sender's domain makes it
    // unique across machines, time and process within one.
    append(headers, "Message-ID: <" + std::to_string(nanos) + "." + std::to_string(::getpid()) +
                        "@" + sender.substr(sender.find('@') + 1) + ">");
    append(headers, "From: <" + sender + ">");
    append(headers, "To: " + toHeader);
    if (message.subject) {
        append(headers, "Subject: " + encode_header_text(system_to_utf8(*message.subject)));
    }

    char errorText[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    lib.easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    lib.easy_setopt(c, CURLOPT_URL, serverUrl.c_str());
    lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    lib.easy_setopt(c, CURLOPT_USE_SSL, is_loopback(host) ? CURLUSESSL_TRY : CURLUSESSL_ALL);
    lib.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    lib.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    lib.easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
    lib.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS);
    lib.easy_setopt(c, CURLOPT_TIMEOUT, TRANSFER_TIMEOUT_SECONDS);
    lib.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    lib.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, STALL_SECONDS);
    lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    const std::string envelopeFrom = "<" + sender + ">";
    lib.easy_setopt(c, CURLOPT_MAIL_FROM, envelopeFrom.c_str());
    lib.easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    lib.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    lib.easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

    const CURLcode result = lib.easy_perform(c);
    long response = 0;
    lib.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response);
    std::string detail = lib.easy_strerror(result);
    if (errorText[0] != '\0') detail += std::string(": ") + errorText;
    if (response != 0) detail += " (server answer " + std::to_string(response) + ")";
    if (result != CURLE_OK) return {SendResult::Failed, detail};
    return {SendResult::Delivered, detail};
}

}  // namespace platform::mapi
