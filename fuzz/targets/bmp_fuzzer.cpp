// libFuzzer target for the bitmap files of the overlays: any bytes as a file. The reader must
// refuse what it cannot place; what it accepts must give rows and image samples that lie inside
// the file, for every bit count it takes.

#include <cstddef>
#include <cstdint>
#include <span>

#include "printconv/pagexlate/bitmap_rows.h"
#include "printconv/pagexlate/bmp_file.h"
#include "printconv/pagexlate/overlays.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bmp = printconv::read_bmp(std::span<const std::uint8_t>(data, size));
    if (!bmp) return 0;
    unsigned sink = 0;
    if (const auto rows = printconv::bmp_rows(*bmp)) {
        // Touch the first and last byte of every row the view hands out.
        for (std::uint64_t i = 0; i < rows->rows && i < 4096; ++i) {
            const auto row = rows->row(i);
            if (!row.empty()) sink += row.front() + row.back();
        }
    }
    if (const auto samples = printconv::overlay_image_samples(*bmp)) sink += samples->size();
    if (bmp->bitCount <= 8) {
        const auto palette =
            printconv::palette_from_colour_table(bmp->colourTable, 1 << bmp->bitCount);
        sink += palette.size();
    }
    asm volatile("" : : "r"(sink));
    return 0;
}
