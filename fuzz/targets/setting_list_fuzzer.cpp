// libFuzzer target for the printer-data list form ("AuxiliarImages"): the input's first eight
// bytes are the size of a loaded overlay bitmap (two little-endian i32, as a damaged file could
// give them), the rest is the stored list. Every item is parsed and placed on both surfaces; no
// number in it may overflow or divide by zero.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "printconv/job/settings.h"
#include "printconv/pagexlate/overlays.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    std::int32_t bitmap[2];
    std::memcpy(bitmap, data, sizeof bitmap);
    const auto list = printconv::parse_setting_list(std::span<const std::uint8_t>(data + 8, size - 8));
    if (!list) return 0;
    unsigned sink = 0;
    for (printconv::SettingListItem item : list->items) {
        if (item.path.size() >= printconv::SETTING_PATH_LIMIT) __builtin_trap();
        sink += item.path.size();
        item.image = 0;
        item.bitmapWidth = bitmap[0];
        item.bitmapHeight = bitmap[1];
        if (const auto box = printconv::overlay_box_pdf(item, item.x, item.y)) sink += box->width;
        for (int dpi : {72, 300, 600}) {
            sink += printconv::overlay_box_metafile(item, dpi).height;
        }
    }
    asm volatile("" : : "r"(sink));
    return 0;
}
