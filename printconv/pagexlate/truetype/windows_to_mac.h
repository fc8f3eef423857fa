#pragma once
// Windows (Latin-1) character codes to Macintosh Roman codes, for fonts whose only usable cmap
// subtable is the Macintosh Roman one.

#include <array>
#include <cstdint>

namespace printconv {

// Codes 32..126 map to themselves; control codes, 127..159 and the Latin-1 characters that Mac
// Roman lacks map to 0. The currency sign keeps the classic Mac Roman position 0xDB.
extern const std::array<std::uint16_t, 256> WINDOWS_TO_MAC;

}  // namespace printconv
