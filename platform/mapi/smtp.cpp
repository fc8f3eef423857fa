// SMTP delivery through libcurl: a MIME message built with libcurl's MIME API (a text part and
// one part per attachment), sent with STARTTLS required (except to the loopback address),
// certificates verified, credentials from the user's netrc file.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/codepage/codepage.h"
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
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using List = std::unique_ptr<curl_slist, ListDeleter>;

void append(List& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown != nullptr) {
        (void)list.release();
        list.reset(grown);
    }
}

std::string url_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
    std::string out = text;
    curl_free(text);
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
std::string check_server_url(const std::string& text, std::string& host) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return "the server address \"" + text + "\" is no URL";
    }
    const std::string scheme = url_part(url.get(), CURLUPART_SCHEME);
    if (scheme != "smtp" && scheme != "smtps") {
        return "the server address must start with smtp:// or smtps://";
    }
    if (!url_part(url.get(), CURLUPART_PASSWORD).empty()) {
        return "the server address holds a password; give it in the netrc file instead";
    }
    host = url_part(url.get(), CURLUPART_HOST);
    return {};
}

void curl_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

SendOutcome send_with_smtp(const Message& message, const std::string& serverUrl,
                           const std::string& from) {
    curl_init_once();
    std::string host;
    if (std::string problem = check_server_url(serverUrl, host); !problem.empty()) {
        return {SendResult::Failed, problem};
    }
    const std::string sender = recipient_address(from);
    if (sender.empty()) {
        return {SendResult::Failed, "no sender address (profile MAIL \"From\")"};
    }

    List recipients;
    std::string toHeader;
    for (const auto& r : message.recipients) {
        const std::string address = recipient_address(system_to_utf8(r.name));
        if (address.empty()) continue;  // a line break or stray brackets: never an address
        append(recipients, "<" + address + ">");
        toHeader += (toHeader.empty() ? "" : ", ") + address;
    }
    if (!recipients) return {SendResult::Failed, "no recipient address"};

    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    std::unique_ptr<curl_mime, MimeDeleter> mime(curl ? curl_mime_init(curl.get()) : nullptr);
    if (!curl || !mime) return {SendResult::Failed, "libcurl could not be set up"};

    curl_mimepart* text = curl_mime_addpart(mime.get());
    curl_mime_data(text, system_to_utf8(message.noteText).c_str(), CURL_ZERO_TERMINATED);
    curl_mime_type(text, "text/plain; charset=UTF-8");
    curl_mime_encoder(text, "quoted-printable");

    for (const auto& f : message.files) {
        const std::string name =
            f.fileName ? system_to_utf8(*f.fileName) : f.path.filename().string();
        curl_mimepart* part = curl_mime_addpart(mime.get());
        if (curl_mime_filedata(part, f.path.c_str()) != CURLE_OK) {
            return {SendResult::Failed, "cannot read the attachment " + f.path.string()};
        }
        // libcurl would name the part after the path's last component, unescaped; the name
        // goes in our own header instead.
        curl_mime_filename(part, nullptr);
        curl_mime_type(part, attachment_content_type(name).c_str());
        curl_mime_encoder(part, "base64");
        List partHeaders;
        append(partHeaders, "Content-Disposition: " + attachment_disposition(name));
        curl_mime_headers(part, partHeaders.release(), 1);
    }

    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    List headers;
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
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_URL, serverUrl.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_USE_SSL, is_loopback(host) ? CURLUSESSL_TRY : CURLUSESSL_ALL);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, TRANSFER_TIMEOUT_SECONDS);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, STALL_SECONDS);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    const std::string envelopeFrom = "<" + sender + ">";
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, envelopeFrom.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

    const CURLcode result = curl_easy_perform(c);
    long response = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response);
    std::string detail = curl_easy_strerror(result);
    if (errorText[0] != '\0') detail += std::string(": ") + errorText;
    if (response != 0) detail += " (server answer " + std::to_string(response) + ")";
    if (result != CURLE_OK) return {SendResult::Failed, detail};
    return {SendResult::Delivered, detail};
}

}  // namespace platform::mapi
