// The kept font answers are read from the user's cache folder, so any bytes can stand there:
// the parser must refuse what is not a whole file within its limits, and what it accepts must
// write back to a file that reads as the same answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/gdi/font_match_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto matches = platform::parse_font_matches(text);
    if (!matches) return 0;
    const auto again = platform::parse_font_matches(platform::format_font_matches(*matches));
    if (!again || !(*again == *matches)) std::abort();
    return 0;
}
