#pragma once
// Private to the metafile library: the UTF-16 text of metafile records.

#include <string>
#include <string_view>

namespace platform::emf::detail {

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16(std::u16string_view text);

}  // namespace platform::emf::detail
