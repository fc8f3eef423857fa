/*
 * Turns the JSON description of a bitmap into colour table bytes and pixel bytes. Both builders
 * take the first form of description they find and read depth, compression and dimensions from the
 * header, so the caller has to fill those fields first. Described pixels pass through pixel_value,
 * which checks them against the depth, and set_pixel, which packs them into a zero-filled buffer
 * whose rows lie dib_row_bytes apart. Hex forms are copied without being interpreted.
 */
#include "bitmap_pixels.h"

#include <cstdlib>
#include <string>

#include "printconv/spool/spool_format.h"

namespace spoolgen {

using printconv::spool::BitmapInfoHeader;

namespace {

// Descriptions are small; this only stops a typo from asking for gigabytes.
constexpr std::uint64_t MAX_PIXEL_BYTES = 64u << 20;

// A top-down bitmap has a negative height. Widening to 64 bits before taking the absolute value
// matters for -2147483648, whose positive counterpart does not fit in 32 bits.
std::uint64_t row_count(const BitmapInfoHeader& info) {
    return static_cast<std::uint64_t>(std::llabs(static_cast<long long>(info.height)));
}

// For example 0x00112233 is appended as 11 22 33 00.
void append_quad(std::vector<std::uint8_t>& out, std::uint32_t colour) {
    // Colours are 0x00BBGGRR; a colour table quad is B, G, R, 0.
    out.push_back(static_cast<std::uint8_t>(colour >> 16));
    out.push_back(static_cast<std::uint8_t>(colour >> 8));
    out.push_back(static_cast<std::uint8_t>(colour));
    out.push_back(0);
}

bool is_colour_depth(std::uint16_t bitCount) {
    return bitCount == 24 || bitCount == 32;
}

// A pixel value: a palette index or 5-5-5 word for up to 16 bits, a colour for 24 and 32.
std::uint32_t pixel_value(const json& value, const std::string& key, std::uint16_t bitCount) {
    if (is_colour_depth(bitCount)) return colour_value(value, key);
    const std::int64_t v = integer_value(value, key);
    // The valid range follows from the depth: 4 bits accept 0 to 15, 16 bits accept 0 to 65535.
    // set_pixel relies on this, since it does not mask the value itself.
    if (v < 0 || v >= (std::int64_t{1} << bitCount)) {
        throw JobError("\"" + key + "\": " + std::to_string(v) + " does not fit in " +
                       std::to_string(bitCount) + " bits");
    }
    return static_cast<std::uint32_t>(v);
}

// Writes pixel x, counted from the left, into the stored row that starts at row. Nothing is
// bounds-checked here; the callers keep x below the width the buffer was sized for.
void set_pixel(std::uint8_t* row, std::int32_t x, std::uint16_t bitCount, std::uint32_t value) {
    switch (bitCount) {
        case 1:
        case 2:
        case 4: {
            // Leftmost pixel in the most significant bits of its byte.
            const std::size_t bit = static_cast<std::size_t>(x) * bitCount;
            // With 4 bits, pixel 2 starts at bit 8, giving byte 1, shift 4 and mask 0xF0; pixel 3
            // gives the same byte with shift 0 and mask 0x0F.
            const int shift = 8 - bitCount - static_cast<int>(bit % 8);
            const auto mask = static_cast<std::uint8_t>(((1u << bitCount) - 1) << shift);
            // Clears just this pixel's bits before setting them, so its neighbours in the same
            // byte keep their values.
            row[bit / 8] = static_cast<std::uint8_t>((row[bit / 8] & ~mask) | (value << shift));
            break;
        }
        case 8:
            row[x] = static_cast<std::uint8_t>(value);
            break;
        case 16:
            // Low byte first: the word 0x7C00 is stored as 00 7C.
            row[2 * x] = static_cast<std::uint8_t>(value);
            row[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
            break;
        case 24:
        case 32: {
            std::uint8_t* p = row + static_cast<std::size_t>(x) * (bitCount / 8);
            // The value is 0x00BBGGRR while the row holds B, G, R, hence the top colour byte goes
            // first.
            p[0] = static_cast<std::uint8_t>(value >> 16);
            p[1] = static_cast<std::uint8_t>(value >> 8);
            p[2] = static_cast<std::uint8_t>(value);
            if (bitCount == 32) p[3] = 0;
            break;
        }
        default:
            throw JobError("pixels can only be described for 1, 2, 4, 8, 16, 24 or 32 bits");
    }
}

}  // namespace

// Adding 31 before dividing rounds up to whole 32-bit units: 5 pixels of 24 bits are 120 bits,
// (120 + 31) / 32 is 4, so the row takes 16 bytes, one of them padding.
std::uint64_t dib_row_bytes(std::int32_t width, std::uint16_t bitCount) {
    const std::uint64_t bits =
        static_cast<std::uint64_t>(std::llabs(static_cast<long long>(width))) * bitCount;
    return (bits + 31) / 32 * 4;
}

std::vector<std::uint8_t> build_colour_table(const json& bitmap, const BitmapInfoHeader& info) {
    std::vector<std::uint8_t> table;
    // Takes precedence over "palette" and is not compared with the depth, so a table of unusual
    // length can be described.
    if (auto it = bitmap.find("colourTable"); it != bitmap.end())
        return hex_bytes(*it, "colourTable");
    if (auto it = bitmap.find("palette"); it != bitmap.end()) {
        if (!it->is_array()) throw JobError("\"palette\": expected a list of colours");
        for (const auto& colour : *it)
            append_quad(table, colour_value(colour, "palette"));
        // A palette may name its first colours only; the rest of the table is black.
        const auto entries = get_int<std::uint16_t>(bitmap, "paletteEntries",
                                                    static_cast<std::uint16_t>(it->size()));
        // entries is a 16-bit number, so a palette of more than 65535 colours also ends here,
        // whatever "paletteEntries" says.
        if (entries < it->size()) throw JobError("\"paletteEntries\": fewer than the palette");
        // Two colours with "paletteEntries" 16 grow from 8 to 64 bytes.
        table.resize(4u * entries, 0);
        return table;
    }
    if (info.bitCount >= 1 && info.bitCount <= 8) {
        const std::uint32_t entries = 1u << info.bitCount;
        for (std::uint32_t i = 0; i < entries; ++i) {
            // Spreads the entries evenly from black to white: 2 bits give 0, 85, 170 and 255.
            // Dividing by entries - 1 makes the last one exactly 255.
            const std::uint32_t grey = i * 255 / (entries - 1);
            append_quad(table, grey | grey << 8 | grey << 16);
        }
    } else if (info.compression == printconv::spool::BI_BITFIELDS) {
        const bool five = info.bitCount == 16;
        for (std::uint32_t mask :
             {five ? 0x7C00u : 0xFF0000u, five ? 0x03E0u : 0x00FF00u, five ? 0x001Fu : 0x0000FFu}) {
            // Each mask is a 32-bit number, low byte first, in the order red, green, blue: 0x7C00
            // becomes 00 7C 00 00, and the table has 12 bytes.
            for (int i = 0; i < 4; ++i)
                table.push_back(static_cast<std::uint8_t>(mask >> (8 * i)));
        }
    }
    return table;
}

// The forms are tried in the order bits, rows, fill, picture, and the first one present wins.
// "bits" returns before the dimensions are looked at, so its length may disagree with them.
std::vector<std::uint8_t> build_pixel_bits(const json& bitmap, const BitmapInfoHeader& info) {
    if (auto it = bitmap.find("bits"); it != bitmap.end()) return hex_bytes(*it, "bits");

    const std::uint64_t rowBytes = dib_row_bytes(info.width, info.bitCount);
    const std::uint64_t rows = row_count(info);
    if (rowBytes * rows > MAX_PIXEL_BYTES) throw JobError("bitmap larger than 64 MiB");
    // Starting from zeros provides the row padding, the tail of short "rows" entries and the
    // result when no form is given.
    std::vector<std::uint8_t> bits(rowBytes * rows, 0);

    if (auto it = bitmap.find("rows"); it != bitmap.end()) {
        if (!it->is_array() || it->size() != rows) {
            throw JobError("\"rows\": expected " + std::to_string(rows) + " hex rows");
        }
        // Entry r becomes stored row r without flipping, unlike "picture": in a bottom-up bitmap
        // the first entry is the lowest line.
        for (std::size_t r = 0; r < rows; ++r) {
            const auto row = hex_bytes((*it)[r], "rows");
            if (row.size() > rowBytes) {
                throw JobError("\"rows\": row " + std::to_string(r) + " is longer than " +
                               std::to_string(rowBytes) + " bytes");
            }
            std::copy(row.begin(), row.end(),
                      bits.begin() + static_cast<std::ptrdiff_t>(r * rowBytes));
        }
    } else if (auto fill = bitmap.find("fill"); fill != bitmap.end()) {
        const std::uint32_t value = pixel_value(*fill, "fill", info.bitCount);
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::int32_t x = 0; x < info.width; ++x) {
                set_pixel(bits.data() + r * rowBytes, x, info.bitCount, value);
            }
        }
    } else if (auto picture = bitmap.find("picture"); picture != bitmap.end()) {
        const auto legend = bitmap.find("legend");
        if (legend == bitmap.end() || !legend->is_object()) {
            throw JobError("\"picture\" needs a \"legend\" object");
        }
        if (!picture->is_array() || picture->size() != rows) {
            throw JobError("\"picture\": expected " + std::to_string(rows) + " lines");
        }
        std::uint32_t values[256] = {};
        // Kept apart from values because 0 is a valid pixel value and cannot mark a missing
        // symbol.
        bool known[256] = {};
        for (const auto& [symbol, value] : legend->items()) {
            // The size counts bytes, so a character that takes two or more bytes in UTF-8 is
            // refused as a key.
            if (symbol.size() != 1) throw JobError("\"legend\": keys are single characters");
            const auto c = static_cast<unsigned char>(symbol[0]);
            values[c] = pixel_value(value, "legend", info.bitCount);
            known[c] = true;
        }
        for (std::size_t line = 0; line < rows; ++line) {
            const auto& text = (*picture)[line];
            // The line length is in bytes as well, which matches the single-byte legend keys and
            // lets the loop below index the string by pixel.
            if (!text.is_string() ||
                text.get<std::string>().size() != static_cast<std::size_t>(info.width)) {
                throw JobError("\"picture\": line " + std::to_string(line) + " must have " +
                               std::to_string(info.width) + " characters");
            }
            // The picture is written top line first; bottom-up bitmaps store it last.
            const std::size_t stored = info.height > 0 ? rows - 1 - line : line;
            const std::string s = text.get<std::string>();
            for (std::int32_t x = 0; x < info.width; ++x) {
                const auto c = static_cast<unsigned char>(s[static_cast<std::size_t>(x)]);
                if (!known[c]) {
                    throw JobError("\"picture\": '" + std::string(1, s[x]) +
                                   "' is not in the legend");
                }
                set_pixel(bits.data() + stored * rowBytes, x, info.bitCount, values[c]);
            }
        }
    }
    return bits;
}

}  // namespace spoolgen
