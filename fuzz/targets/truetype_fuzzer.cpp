// Feeds arbitrary bytes to the TrueType reader, the slot metrics and the subsetter: whatever the
// bytes, each must return without reading outside them or running away.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "printconv/pagexlate/truetype/font_metrics.h"
#include "printconv/pagexlate/truetype/subset_font.h"
#include "printconv/pagexlate/truetype/truetype_font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto font = printconv::parse_truetype(std::span<const std::uint8_t>(data, size));
    if (!font) return 0;
    printconv::CodeToUnicode unicode;
    for (std::size_t code = 0; code < unicode.size(); ++code) {
        unicode[code] = static_cast<std::uint16_t>(code);
    }
    (void)printconv::compute_font_slot_metrics(*font, unicode, 0, false, false);
    std::vector<std::uint16_t> codes;
    for (std::uint16_t code = 0; code < 512; ++code)
        codes.push_back(code);
    std::vector<std::uint8_t> subset;
    if (printconv::write_subset_font(*font, codes, subset)) {
        // A subset is itself a font this reader must accept.
        auto again = printconv::parse_truetype(subset);
        if (!again) __builtin_trap();
    }
    return 0;
}
