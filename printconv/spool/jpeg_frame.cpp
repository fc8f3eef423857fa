#include "printconv/spool/jpeg_frame.h"

#include <cstddef>

namespace printconv::spool {

namespace {

constexpr std::uint8_t MARKER = 0xFF;
constexpr std::uint8_t SOI = 0xD8;
constexpr std::uint8_t SOF0 = 0xC0;  // baseline
constexpr std::uint8_t SOF1 = 0xC1;  // extended sequential, Huffman coded
constexpr std::uint8_t SOS = 0xDA;
constexpr std::uint8_t EOI = 0xD9;

// Markers that stand alone, without a length: the restart markers and TEM.
bool stands_alone(std::uint8_t code) {
    return (code >= 0xD0 && code <= 0xD7) || code == 0x01;
}

bool is_frame(std::uint8_t code) {
    // C0..CF are the frames, except DHT (C4), JPG (C8) and DAC (CC).
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

std::uint16_t be16(std::span<const std::uint8_t> data, std::size_t at) {
    return static_cast<std::uint16_t>(data[at] << 8 | data[at + 1]);
}

}  // namespace

std::optional<JpegFrame> sequential_jpeg_frame(std::span<const std::uint8_t> data) {
    if (data.size() < 4 || data[0] != MARKER || data[1] != SOI) return std::nullopt;
    std::size_t at = 2;
    while (at + 4 <= data.size()) {
        if (data[at] != MARKER) return std::nullopt;
        const std::uint8_t code = data[at + 1];
        if (code == MARKER) {  // fill byte before a marker
            ++at;
            continue;
        }
        if (stands_alone(code)) {
            at += 2;
            continue;
        }
        if (code == SOS || code == EOI || code == SOI) return std::nullopt;  // no frame before
        const std::size_t length = be16(data, at + 2);
        if (length < 2 || length > data.size() - at - 2) return std::nullopt;
        if (is_frame(code)) {
            if (code != SOF0 && code != SOF1) return std::nullopt;
            // P, Y, X, Nf and three bytes per component.
            if (length < 8) return std::nullopt;
            const std::size_t body = at + 4;
            const int precision = data[body];
            JpegFrame frame;
            frame.height = be16(data, body + 1);
            frame.width = be16(data, body + 3);
            frame.components = data[body + 5];
            if (precision != 8 || frame.width == 0 || frame.height == 0) return std::nullopt;
            if (frame.components != 1 && frame.components != 3) return std::nullopt;
            if (length != 8 + 3 * static_cast<std::size_t>(frame.components)) return std::nullopt;
            return frame;
        }
        at += 2 + length;
    }
    return std::nullopt;
}

}  // namespace printconv::spool
