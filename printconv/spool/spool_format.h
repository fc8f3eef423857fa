#pragma once
// Numbers of the spool file format: the magic, stream versions, record types and the codes,
// flags and option bits carried by the drawing records. The layouts themselves live with their
// decoders (spool_header.h, control_records.h, drawing_records.h).

#include <cstddef>
#include <cstdint>

namespace printconv::spool {

constexpr std::uint32_t SPOOL_MAGIC = 0x01EF5742;

// The stream version decides how pages are delimited: 1.0 streams only end pages (the next page
// begins with the record after a page end), 1.1 streams also begin them explicitly.
constexpr std::uint32_t STREAM_VERSION_1_0 = 0x00010000;
constexpr std::uint32_t STREAM_VERSION_1_1 = 0x00010001;

constexpr std::size_t SPOOL_HEADER_SIZE = 50;
constexpr std::size_t RECORD_HEAD_SIZE = 8;

// Record types.
constexpr std::uint32_t RECORD_TEXT = 0;
constexpr std::uint32_t RECORD_GRAPHICS = 1;
constexpr std::uint32_t RECORD_BITMAP = 2;
constexpr std::uint32_t RECORD_PAGE_END = 3;
constexpr std::uint32_t RECORD_PAGE_SETUP = 4;
constexpr std::uint32_t RECORD_END = 5;
constexpr std::uint32_t RECORD_PAGE_BEGIN = 6;
constexpr std::uint32_t RECORD_JOB_FIELDS = 7;

// Fixed sizes of the control records and of the drawing records' fixed parts (payload bytes).
constexpr std::size_t PAGE_SETUP_RECORD_SIZE = 42;
constexpr std::size_t JOB_FIELD_RECORD_HEAD_SIZE = 18;  // record head, reserved, count, offset
constexpr std::size_t JOB_FIELD_ITEM_HEAD_SIZE = 8;
constexpr std::uint32_t JOB_FIELD_ITEM_KIND = 8;
constexpr std::size_t TEXT_RECORD_FIXED_SIZE = 147;
constexpr std::size_t TEXT_FACE_NAME_SIZE = 32;
constexpr std::size_t OUTPUT_RECORD_FIXED_SIZE = 86;
constexpr std::size_t OUTPUT_POINT_SIZE = 8;
constexpr std::size_t BITMAP_RECORD_FIXED_SIZE = 92;  // up to the colour table
constexpr std::size_t BITMAP_INFO_HEADER_SIZE = 40;

// TextRecord options.
constexpr std::uint16_t ETO_OPAQUE = 0x0002;
constexpr std::uint16_t ETO_CLIPPED = 0x0004;
constexpr std::uint16_t TEXT_HAS_WIDTHS = 0x0008;

// Character set of the realized font whose characters are symbols, not text.
constexpr std::uint8_t SYMBOL_CHARSET = 2;

// OutputRecord flags (only the low byte carries meaning).
constexpr std::uint16_t OUT_HAS_PEN = 0x0001;
constexpr std::uint16_t OUT_HAS_BRUSH = 0x0002;
constexpr std::uint16_t OUT_HAS_CLIP = 0x0004;
constexpr std::uint16_t OUT_PATINVERT = 0x0008;

// OutputRecord style codes.
constexpr std::uint16_t STYLE_POLYBEZIER = 1;
constexpr std::uint16_t STYLE_ARC = 3;
constexpr std::uint16_t STYLE_SCANLINES = 4;
constexpr std::uint16_t STYLE_RECTANGLE = 6;
constexpr std::uint16_t STYLE_ELLIPSE = 7;
constexpr std::uint16_t STYLE_POLYLINE = 18;
constexpr std::uint16_t STYLE_WINDPOLYGON = 20;
constexpr std::uint16_t STYLE_ALTPOLYGON = 22;
constexpr std::uint16_t STYLE_PIE = 23;
constexpr std::uint16_t STYLE_CHORD = 39;
constexpr std::uint16_t STYLE_CIRCLE = 55;
constexpr std::uint16_t STYLE_BEGINSCAN = 80;
constexpr std::uint16_t STYLE_ENDSCAN = 81;

// Pen styles.
constexpr std::int16_t PS_SOLID = 0;
constexpr std::int16_t PS_DASH = 1;
constexpr std::int16_t PS_DOT = 2;
constexpr std::int16_t PS_DASHDOT = 3;
constexpr std::int16_t PS_DASHDOTDOT = 4;
constexpr std::int16_t PS_NULL = 5;
constexpr std::int16_t PS_INSIDEFRAME = 6;

// Brush styles (other values are patterns).
constexpr std::int16_t BS_SOLID = 0;
constexpr std::int16_t BS_HOLLOW = 1;
constexpr std::int16_t BS_HATCHED = 2;

// Raster operations (ROP2) the converter treats specially, and the plain one.
constexpr std::int16_t R2_XORPEN = 7;
constexpr std::int16_t R2_MASKPEN = 9;
constexpr std::int16_t R2_COPYPEN = 13;

// Background modes.
constexpr std::int16_t BK_TRANSPARENT = 1;
constexpr std::int16_t BK_OPAQUE = 2;

// BITMAPINFOHEADER compression codes: the plain rows, rows with colour masks (which change the
// colour table's size), and a JPEG file as the bits (a driver that takes JPEG data as it is, so
// an image keeps the coding it came with; bit count 0, rows top-down as the JPEG holds them).
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr std::uint32_t BI_JPEG = 4;

}  // namespace printconv::spool
