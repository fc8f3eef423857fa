#pragma once
// Building blocks of a mail message's header lines. Every text that reaches a header goes
// through these, so that a line break inside a subject, a name or a file name can never start
// a header of its own.

#include <string>
#include <string_view>

namespace platform::mapi {

// The text with every CR and LF replaced by a blank.
std::string without_line_breaks(std::string_view text);

// A header value from UTF-8 text: as it is when it is printable ASCII, otherwise as encoded
// words (=?UTF-8?B?...?=), each under the line length limit, folded onto continuation lines.
// Line breaks in the text become blanks first.
std::string encode_header_text(std::string_view utf8);

// Content-Disposition value of an attachment named `utf8Name`: "attachment" with the name as
// "filename" when it is plain ASCII without quotes, otherwise as "filename*" in UTF-8.
std::string attachment_disposition(std::string_view utf8Name);
// Content-Type value of an attachment: the type by extension with the name as "name" (plain, or
// as one encoded word for readers that look for it there).
std::string attachment_content_type(std::string_view utf8Name);

// The address of a recipient entry: the part inside <...> when there is one, otherwise the
// entry without surrounding blanks. Empty when the entry holds a line break, angle brackets
// out of place, or nothing.
std::string recipient_address(std::string_view entry);

// Standard base64 without line breaks.
std::string base64(std::string_view bytes);

// A "Date" header value for the given time (seconds since the epoch), in UTC.
std::string mail_date(long long epochSeconds);

// The content type an attachment is sent as, from its extension.
std::string content_type_for(std::string_view fileName);

}  // namespace platform::mapi
