/*
 * Computes test pictures from pixel coordinates alone, so the same arguments give the same bytes
 * on each run. Each function sizes a zero-filled buffer from its row length and then fills it row
 * by row; the packed formats set bits with OR and rely on those zeros.
 */
#include "sample_images.h"

#include <cmath>

namespace postpass_test {

std::vector<std::uint8_t> photo_rgb(int width, int height) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double fx = double(x) / width, fy = double(y) / height;
            // Peaks at 1 where fx is 0.6 and fy is 0.4, which for 120 x 90 is pixel (72, 36) with
            // blue 230. The factors keep each channel between 30 and 230, so the casts cannot
            // overflow.
            double blob = std::exp(-((fx - 0.6) * (fx - 0.6) + (fy - 0.4) * (fy - 0.4)) * 12.0);
            rgb[i++] = static_cast<std::uint8_t>(40 + 180 * fx);
            rgb[i++] = static_cast<std::uint8_t>(60 + 150 * fy * (1 - blob));
            rgb[i++] = static_cast<std::uint8_t>(30 + 200 * blob);
        }
    }
    return rgb;
}

std::vector<std::uint8_t> scan_bits(int width, int height) {
    int rowBytes = (width + 7) / 8;
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(rowBytes) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Lines of "letters": short strokes of varying length with gaps, and a frame.
            int line = y % 14, cell = x % 9;
            // Cells are 9 pixels wide with 3 left blank, and the modulo 5 test drops whole cells
            // to form gaps.
            bool letter = line >= 3 && line < 11 && cell < 6 &&
                          ((x / 9 * 7 + y / 14 * 3) % 5 != 0) &&
                          (cell == 0 || line == 3 || line == 10 || (x * 7 + y) % 11 == 0);
            bool frame = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            if (letter || frame)
                bits[y * rowBytes + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    }
    return bits;
}

std::vector<std::uint8_t> palette_indices(int width, int height, int bits) {
    int rowBytes = bits == 8 ? width : (width + 1) / 2;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(rowBytes) * height);
    int entries = 1 << bits;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The modulo keeps the index inside the palette: with 4 bits, x = 90 and y = 59 give
            // 12 + 33 = 45, which wraps to 13.
            int index = ((x / 7) + (y / 5) * 3) % entries;
            if (bits == 8) {
                data[y * rowBytes + x] = static_cast<std::uint8_t>(index);
            } else {
                // Even columns take the high nibble, so index 13 at x = 90 is stored as 0xD0 in
                // byte 45.
                data[y * rowBytes + x / 2] |=
                    static_cast<std::uint8_t>(x % 2 == 0 ? index << 4 : index);
            }
        }
    }
    return data;
}

}  // namespace postpass_test
