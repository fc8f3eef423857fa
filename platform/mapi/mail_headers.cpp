/*
 * Turns subjects, file names, recipients and times into text for mail headers. Display texts first
 * lose their line breaks, then plain_ascii decides whether they go out as they are or in an
 * encoded form built on base64 or percent escapes. recipient_address works differently: it refuses
 * a doubtful entry by giving an empty string, which the caller has to check for. The functions
 * share no state and can be called in any order.
 */
#include "platform/mapi/mail_headers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace platform::mapi {

namespace {

// Accepts 0x20 to 0x7E, so tabs, DEL and all bytes of multi-byte UTF-8 characters fail. Empty text
// passes.
bool plain_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7F;
    });
}

// Length of the UTF-8 sequence that starts with this byte (1 for a stray continuation byte, so
// that damaged text still moves on).
std::size_t sequence_length(unsigned char lead) {
    // Tested from the highest lead byte down, so each test needs only a lower bound: 0xE2 fails
    // the first and gives 3, 0xC3 gives 2.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

// Each break character becomes one blank, so the length stays the same and CR LF gives two blanks.
std::string without_line_breaks(std::string_view text) {
    std::string out(text);
    std::ranges::replace(out, '\r', ' ');
    std::ranges::replace(out, '\n', ' ');
    return out;
}

std::string base64(std::string_view bytes) {
    static constexpr char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every started group of three bytes makes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes are joined into 24 bits and cut into four 6-bit digits: "Man" is 0x4D616E,
        // digits 19, 22, 5 and 46, thus "TWFu". The casts keep bytes from 0x80 up from turning
        // negative and filling the upper bits.
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += digits[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two bytes are left; the missing ones count as zero bits and "=" fills the group
        // to four. "M" gives "TQ==", "Ma" gives "TWE=".
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += rest == 2 ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string encode_header_text(std::string_view utf8) {
    const std::string text = without_line_breaks(utf8);
    if (plain_ascii(text)) return text;
    // 45 bytes of text make 60 characters of base64: with the 12 of "=?UTF-8?B?" and "?=" one
    // word stays well under the 76 an encoded word may have. Words end on character bounds.
    constexpr std::size_t WORD_BYTES = 45;
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        // Takes whole characters while they fit. With 30 two-byte characters, 22 make 44 bytes and
        // the next would reach 46, so the words carry 44 and 16 bytes.
        while (end < text.size()) {
            const std::size_t n = sequence_length(static_cast<unsigned char>(text[end]));
            if (end + n - pos > WORD_BYTES && end > pos) break;
            // A sequence cut off at the end of the text claims more bytes than remain; the limit
            // keeps end inside the text.
            end = std::min(text.size(), end + n);
        }
        // The blank after the line break marks a continuation of the same header. Decoders drop
        // the white space between adjacent encoded words, so no blank is added to the text.
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + base64(std::string_view(text).substr(pos, end - pos)) + "?=";
        pos = end;
    }
    return out;
}

std::string attachment_disposition(std::string_view utf8Name) {
    const std::string name = without_line_breaks(utf8Name);
    // A quote or backslash has a special meaning inside a quoted string, so such names take the
    // other form even though they are ASCII.
    if (plain_ascii(name) && name.find_first_of("\"\\") == std::string::npos) {
        return "attachment; filename=\"" + name + "\"";
    }
    // Anything else goes in the extended form, every byte outside the safe set escaped.
    std::string out = "attachment; filename*=UTF-8''";
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '.' || c == '-' || c == '_' || c == '~') {
            out += c;
        } else {
            // Room for the percent sign, two digits and the closing zero: the byte 0xC3 becomes
            // "%C3".
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", u);
            out += hex;
        }
    }
    return out;
}

std::string attachment_content_type(std::string_view utf8Name) {
    const std::string name = without_line_breaks(utf8Name);
    std::string type = content_type_for(name) + "; name=\"";
    if (plain_ascii(name) && name.find_first_of("\"\\") == std::string::npos) {
        type += name;
    } else {
        // Readers that do not know the extended form take the name from here.
        type += "=?UTF-8?B?" + base64(name) + "?=";
    }
    return type + "\"";
}

std::string recipient_address(std::string_view entry) {
    // Refused outright, not blanked as in the other texts: the result names a mailbox, and a
    // changed one would be a different address.
    if (entry.find_first_of("\r\n") != std::string_view::npos) return {};
    const std::size_t open = entry.find('<');
    std::string_view address = entry;
    if (open != std::string_view::npos) {
        // Searched from the opening bracket on, so an earlier ">" is not taken for the end. Text
        // after the closing bracket is ignored.
        const std::size_t close = entry.find('>', open);
        if (close == std::string_view::npos) return {};
        address = entry.substr(open + 1, close - open - 1);
    }
    const std::size_t first = address.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const std::size_t last = address.find_last_not_of(" \t");
    address = address.substr(first, last - first + 1);
    // Catches brackets left over: "<<x>" leaves "<x", and "x>" has no opening bracket.
    if (address.find_first_of("<>") != std::string_view::npos) return {};
    return std::string(address);
}

// Uses its own English names because strftime's follow the locale, while mail dates are English
// everywhere. Time 0 gives "Thu, 01 Jan 1970 00:00:00 +0000".
std::string mail_date(long long epochSeconds) {
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday % 7],
                  tm.tm_mday, months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return text;
}

std::string content_type_for(std::string_view fileName) {
    // Only the part after the last dot counts: "a.tif.PDF" is a PDF. With no dot, or nothing after
    // it, ext stays empty and the general binary type at the end applies.
    const std::size_t dot = fileName.rfind('.');
    std::string ext;
    if (dot != std::string_view::npos) {
        for (char c : fileName.substr(dot + 1))
            ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (ext == "pdf") return "application/pdf";
    if (ext == "tif" || ext == "tiff") return "image/tiff";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "txt") return "text/plain";
    return "application/octet-stream";
}

}  // namespace platform::mapi
