// Feeds arbitrary bytes to the TrueType reader, the slot metrics and the subsetter: whatever the
// bytes, each must return without reading outside them or running away.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "printconv/pagexlate/truetype/font_metrics.h"
#include "printconv/pagexlate/truetype/subset_font.h"
#include "printconv/pagexlate/truetype/truetype_font.h"

namespace {

// What every input is asked the same: codes as their own Unicode values, and the codes to subset.
// Built once; the subset's buffer keeps its capacity from one input to the next.
struct Fixed {
    printconv::CodeToUnicode unicode;
    std::vector<std::uint16_t> codes;
    std::vector<std::uint8_t> subset;
    Fixed() {
        for (std::size_t code = 0; code < unicode.size(); ++code)
            unicode[code] = static_cast<std::uint16_t>(code);
        for (std::uint16_t code = 0; code < 512; ++code)
            codes.push_back(code);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixed fixed;
    auto font = printconv::parse_truetype(std::span<const std::uint8_t>(data, size));
    if (!font) return 0;
    (void)printconv::compute_font_slot_metrics(*font, fixed.unicode, 0, false, false);
    fixed.subset.clear();
    if (printconv::write_subset_font(*font, fixed.codes, fixed.subset)) {
        // A subset is itself a font this reader must accept.
        auto again = printconv::parse_truetype(fixed.subset);
        if (!again) __builtin_trap();
    }
    return 0;
}
