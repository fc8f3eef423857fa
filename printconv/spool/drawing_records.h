#pragma once
// Decoded views of the drawing records: TextRecord (type 0), OutputRecord (type 1) and
// BitmapRecord (type 2). A view holds the fixed fields by value and the variable parts
// (characters, advances, points, colour table, pixel bits) as spans into the record, so nothing
// large is copied. The parse functions check that every field lies inside the record.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/bytes/bytes.h"
#include "printconv/spool/record_cursor.h"
#include "printconv/spool/spool_format.h"
#include "printconv/spool/spool_header.h"

namespace printconv::spool {

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;

    bool operator==(const Point&) const = default;
};

// One text-output call.
struct TextRecord {
    std::int16_t x = 0;  // left edge of the first character cell
    std::int16_t y = 0;  // top of the character cell
    Rect clip;
    Rect opaque;
    std::uint16_t charCount = 0;
    std::int16_t breakExtra = 0;         // added to the advance of every break character
    std::int16_t charExtra = 0;          // added to the advance of every character
    std::uint32_t backgroundColour = 0;  // 0x00BBGGRR
    std::uint32_t textColour = 0;
    std::int16_t cellHeight = 0;    // requested font cell height, device units
    std::int16_t averageWidth = 0;  // requested average character width, 0 = natural
    std::int16_t escapement = 0;    // tenths of a degree
    std::int16_t orientation = 0;   // tenths of a degree counter-clockwise; the baseline angle
    std::int16_t weight = 0;
    std::uint8_t italic = 0;
    std::uint8_t outPrecision = 0;
    std::uint8_t clipPrecision = 0;
    std::string_view faceName;  // up to its NUL inside the 32-byte field
    std::uint16_t options = 0;  // ETO_OPAQUE, ETO_CLIPPED, TEXT_HAS_WIDTHS
    std::int16_t ascent = 0;    // realized font: cell top to baseline
    std::int16_t internalLeading = 0;
    std::uint8_t realizedItalic = 0;
    std::int16_t realizedWeight = 0;
    std::uint8_t charSet = 0;  // SYMBOL_CHARSET for symbol fonts
    std::uint8_t breakChar = 0;
    std::uint8_t pitchAndFamily = 0;
    // The charCount characters as stored (a NUL among them ends the text for drawing).
    std::span<const std::uint8_t> characters;
    // 2 x charCount bytes of little-endian int16 advances when TEXT_HAS_WIDTHS is set, else empty.
    std::span<const std::uint8_t> advanceBytes;

    bool hasWidths() const { return (options & TEXT_HAS_WIDTHS) != 0; }
    // Advance of character i; i must be below charCount and hasWidths() true.
    std::int16_t advance(std::size_t i) const {
        return platform::read_le<std::int16_t>(advanceBytes, 2 * i).value_or(0);
    }
};

// Throws SpoolFormatError when the payload is shorter than the fixed part, the characters or
// the advances.
TextRecord parse_text_record(std::span<const std::uint8_t> payload, std::size_t fileOffset = 0);
inline TextRecord parse_text_record(const Record& record) {
    return parse_text_record(record.payload, record.offset + RECORD_HEAD_SIZE);
}

struct Pen {
    std::uint32_t colour = 0;
    std::int16_t style = PS_SOLID;
    std::int32_t widthX = 0;
    std::int32_t widthY = 0;  // for the metafile pen only

    bool operator==(const Pen&) const = default;
};

struct Brush {
    std::uint32_t colour = 0;
    std::int16_t style = BS_SOLID;
    std::int16_t hatch = 0;

    bool operator==(const Brush&) const = default;
};

struct DrawMode {
    std::int16_t rop2 = R2_COPYPEN;
    std::int16_t backgroundMode = BK_TRANSPARENT;
    std::uint32_t backgroundColour = 0;

    bool operator==(const DrawMode&) const = default;
};

// One graphics-output call.
struct OutputRecord {
    std::uint16_t style = 0;  // STYLE_*
    std::uint16_t pointCount = 0;
    std::uint16_t flags = 0;  // OUT_*; only the low byte carries meaning
    Pen pen;
    Brush brush;
    DrawMode drawMode;
    Rect clip;  // valid with OUT_HAS_CLIP
    // pointCount x {int32 x, int32 y}, unaligned.
    std::span<const std::uint8_t> pointBytes;

    bool hasPen() const { return (flags & OUT_HAS_PEN) != 0; }
    bool hasBrush() const { return (flags & OUT_HAS_BRUSH) != 0; }
    bool hasClip() const { return (flags & OUT_HAS_CLIP) != 0; }
    bool patInvert() const { return (flags & OUT_PATINVERT) != 0; }
    // Point i; i must be below pointCount.
    Point point(std::size_t i) const {
        return {platform::read_le<std::int32_t>(pointBytes, OUTPUT_POINT_SIZE * i).value_or(0),
                platform::read_le<std::int32_t>(pointBytes, OUTPUT_POINT_SIZE * i + 4).value_or(0)};
    }
};

// Throws SpoolFormatError when the payload is shorter than the fixed part or the points.
OutputRecord parse_output_record(std::span<const std::uint8_t> payload, std::size_t fileOffset = 0);
inline OutputRecord parse_output_record(const Record& record) {
    return parse_output_record(record.payload, record.offset + RECORD_HEAD_SIZE);
}

struct BitmapInfoHeader {
    std::uint32_t size = BITMAP_INFO_HEADER_SIZE;
    std::int32_t width = 0;
    std::int32_t height = 0;  // negative: rows stored top-down
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = BI_RGB;
    std::uint32_t sizeImage = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t coloursUsed = 0;
    std::uint32_t coloursImportant = 0;

    bool operator==(const BitmapInfoHeader&) const = default;
};

// Number of colour table entries the header calls for: colours used, or 2^bits when that is 0,
// for 1..8 bits per pixel; three masks for BI_BITFIELDS; otherwise colours used.
std::uint64_t colour_table_entries(const BitmapInfoHeader& info);

// One stretched-bitmap call.
struct BitmapRecord {
    std::int32_t destX = 0;
    std::int32_t destY = 0;
    std::int32_t destWidth = 0;
    std::int32_t destHeight = 0;
    std::int32_t srcX = 0;
    std::int32_t srcY = 0;  // scan lines from the start of the bits
    std::int32_t srcWidth = 0;
    std::int32_t srcHeight = 0;
    std::uint32_t pixelBitsOffset = 0;  // from the start of the record, head included
    Rect clip;                          // all four 0 = no clip
    BitmapInfoHeader info;
    // colour_table_entries(info) BGRX quads, from payload offset 92.
    std::span<const std::uint8_t> colourTable;
    // The record's bitmap header: payload offset 0 up to the pixel bits.
    std::span<const std::uint8_t> header;
    // From the pixel bits to the end of the record. Whether they hold the rows the header
    // describes is for the bitmap translator to check.
    std::span<const std::uint8_t> pixelBits;

    bool hasClip() const { return clip != Rect{}; }
};

// Takes the whole record, since the pixel bits are located from the record's start. Throws
// SpoolFormatError when the record is shorter than the fixed part or the colour table, or when
// the pixel bits offset points into the header and colour table or past the record's end.
BitmapRecord parse_bitmap_record(const Record& record);

}  // namespace printconv::spool
