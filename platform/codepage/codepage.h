#pragma once
// The system code page (single-byte, Windows-1252 unless "Profile\\System" value "CodePage"
// names another iconv code set) and conversions through iconv. Bytes that cannot be converted
// become '?' (to single-byte) or U+FFFD (to Unicode); nothing is dropped silently.

#include <string>
#include <string_view>

namespace platform {

// iconv name of the system code page, e.g. "WINDOWS-1252".
std::string system_code_page();

std::string system_to_utf8(std::string_view bytes);
std::string utf8_to_system(std::string_view utf8);
std::u16string system_to_utf16(std::string_view bytes);
std::string utf16_to_system(std::u16string_view text);

// The same with an explicit code set; std::invalid_argument when iconv does not know it.
std::string convert_to_utf8(std::string_view bytes, const std::string& codeSet);
std::string convert_from_utf8(std::string_view utf8, const std::string& codeSet);

}  // namespace platform
