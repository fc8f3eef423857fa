#pragma once
// The enhanced-metafile format as the graphics engine writes it: record types, the fixed layout of
// the header, object and mode constants, and the plain value types that the recorder takes and
// the reader hands back. Every number here is the one written into the file; all fields are
// little-endian and every record is a multiple of 4 bytes long.

#include <cstdint>
#include <string>

namespace platform::emf {

// Record types.
enum RecordType : std::uint32_t {
    EMR_HEADER = 1,
    EMR_POLYBEZIER = 2,
    EMR_POLYGON = 3,
    EMR_POLYLINE = 4,
    EMR_POLYPOLYLINE = 7,
    EMR_POLYPOLYGON = 8,
    EMR_SETWINDOWEXTEX = 9,
    EMR_SETWINDOWORGEX = 10,
    EMR_SETVIEWPORTEXTEX = 11,
    EMR_SETVIEWPORTORGEX = 12,
    EMR_EOF = 14,
    EMR_SETMAPMODE = 17,
    EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19,
    EMR_SETROP2 = 20,
    EMR_SETSTRETCHBLTMODE = 21,
    EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24,
    EMR_SETBKCOLOR = 25,
    EMR_MOVETOEX = 27,
    EMR_INTERSECTCLIPRECT = 30,
    EMR_SAVEDC = 33,
    EMR_RESTOREDC = 34,
    EMR_SETWORLDTRANSFORM = 35,
    EMR_MODIFYWORLDTRANSFORM = 36,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_ELLIPSE = 42,
    EMR_RECTANGLE = 43,
    EMR_ROUNDRECT = 44,
    EMR_ARC = 45,
    EMR_CHORD = 46,
    EMR_PIE = 47,
    EMR_LINETO = 54,
    EMR_BEGINPATH = 59,
    EMR_ENDPATH = 60,
    EMR_CLOSEFIGURE = 61,
    EMR_FILLPATH = 62,
    EMR_STROKEANDFILLPATH = 63,
    EMR_STROKEPATH = 64,
    EMR_ABORTPATH = 68,
    EMR_EXTSELECTCLIPRGN = 75,
    EMR_BITBLT = 76,
    EMR_STRETCHDIBITS = 81,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTW = 84,
    EMR_POLYBEZIER16 = 85,
    EMR_POLYGON16 = 86,
    EMR_POLYLINE16 = 87,
    EMR_POLYPOLYLINE16 = 90,
    EMR_POLYPOLYGON16 = 91,
};

// " EMF" read as a little-endian 32-bit number.
constexpr std::uint32_t ENHMETA_SIGNATURE = 0x464D4520;
constexpr std::uint32_t ENHMETA_VERSION = 0x10000;

// Byte offsets inside the header record.
namespace header_offset {
constexpr std::size_t BOUNDS = 8;
constexpr std::size_t FRAME = 24;
constexpr std::size_t SIGNATURE = 40;
constexpr std::size_t VERSION = 44;
constexpr std::size_t BYTES = 48;
constexpr std::size_t RECORDS = 52;
constexpr std::size_t HANDLES = 56;
constexpr std::size_t DESCRIPTION_CHARS = 60;
constexpr std::size_t DESCRIPTION_OFFSET = 64;
constexpr std::size_t PALETTE_ENTRIES = 68;
constexpr std::size_t DEVICE = 72;
constexpr std::size_t MILLIMETERS = 80;
constexpr std::size_t PIXEL_FORMAT_SIZE = 88;
constexpr std::size_t PIXEL_FORMAT_OFFSET = 92;
constexpr std::size_t OPENGL = 96;
constexpr std::size_t MICROMETERS = 100;
}  // namespace header_offset
// The original header, and the header with both extensions (pixel format, micrometres) that the
// recorder writes.
constexpr std::size_t HEADER_BASE_SIZE = 88;
constexpr std::size_t HEADER_FULL_SIZE = 108;

// Stock objects: GetStockObject numbers; in a record they appear as STOCK_OBJECT_FLAG | n.
enum class StockObject : std::uint32_t {
    WHITE_BRUSH = 0,
    LTGRAY_BRUSH = 1,
    GRAY_BRUSH = 2,
    DKGRAY_BRUSH = 3,
    BLACK_BRUSH = 4,
    NULL_BRUSH = 5,
    WHITE_PEN = 6,
    BLACK_PEN = 7,
    NULL_PEN = 8,
    OEM_FIXED_FONT = 10,
    ANSI_FIXED_FONT = 11,
    ANSI_VAR_FONT = 12,
    SYSTEM_FONT = 13,
    DEVICE_DEFAULT_FONT = 14,
    DEFAULT_PALETTE = 15,
    SYSTEM_FIXED_FONT = 16,
    DEFAULT_GUI_FONT = 17,
    DC_BRUSH = 18,
    DC_PEN = 19,
};
constexpr std::uint32_t STOCK_OBJECT_FLAG = 0x80000000;
constexpr std::uint32_t STOCK_OBJECT_LAST = 19;

// Pen styles.
constexpr std::uint32_t PS_SOLID = 0;
constexpr std::uint32_t PS_DASH = 1;
constexpr std::uint32_t PS_DOT = 2;
constexpr std::uint32_t PS_DASHDOT = 3;
constexpr std::uint32_t PS_DASHDOTDOT = 4;
constexpr std::uint32_t PS_NULL = 5;
constexpr std::uint32_t PS_INSIDEFRAME = 6;

// Brush styles and hatches.
constexpr std::uint32_t BS_SOLID = 0;
constexpr std::uint32_t BS_NULL = 1;
constexpr std::uint32_t BS_HATCHED = 2;
constexpr std::uint32_t HS_HORIZONTAL = 0;
constexpr std::uint32_t HS_VERTICAL = 1;
constexpr std::uint32_t HS_FDIAGONAL = 2;
constexpr std::uint32_t HS_BDIAGONAL = 3;
constexpr std::uint32_t HS_CROSS = 4;
constexpr std::uint32_t HS_DIAGCROSS = 5;

// Binary raster operations (SetROP2).
constexpr std::uint32_t R2_BLACK = 1;
constexpr std::uint32_t R2_NOTMERGEPEN = 2;
constexpr std::uint32_t R2_MASKNOTPEN = 3;
constexpr std::uint32_t R2_NOTCOPYPEN = 4;
constexpr std::uint32_t R2_MASKPENNOT = 5;
constexpr std::uint32_t R2_NOT = 6;
constexpr std::uint32_t R2_XORPEN = 7;
constexpr std::uint32_t R2_NOTMASKPEN = 8;
constexpr std::uint32_t R2_MASKPEN = 9;
constexpr std::uint32_t R2_NOTXORPEN = 10;
constexpr std::uint32_t R2_NOP = 11;
constexpr std::uint32_t R2_MERGENOTPEN = 12;
constexpr std::uint32_t R2_COPYPEN = 13;
constexpr std::uint32_t R2_MERGEPENNOT = 14;
constexpr std::uint32_t R2_MERGEPEN = 15;
constexpr std::uint32_t R2_WHITE = 16;

// Ternary raster operations for blits.
constexpr std::uint32_t SRCCOPY = 0x00CC0020;
constexpr std::uint32_t PATCOPY = 0x00F00021;
constexpr std::uint32_t PATINVERT = 0x005A0049;
constexpr std::uint32_t DSTINVERT = 0x00550009;
constexpr std::uint32_t BLACKNESS = 0x00000042;
constexpr std::uint32_t WHITENESS = 0x00FF0062;

// Background modes, polygon fill modes, stretch modes.
constexpr std::uint32_t TRANSPARENT = 1;
constexpr std::uint32_t OPAQUE = 2;
constexpr std::uint32_t ALTERNATE = 1;
constexpr std::uint32_t WINDING = 2;
constexpr std::uint32_t BLACKONWHITE = 1;
constexpr std::uint32_t WHITEONBLACK = 2;
constexpr std::uint32_t COLORONCOLOR = 3;
constexpr std::uint32_t HALFTONE = 4;

// Text alignment flags.
constexpr std::uint32_t TA_NOUPDATECP = 0;
constexpr std::uint32_t TA_UPDATECP = 1;
constexpr std::uint32_t TA_LEFT = 0;
constexpr std::uint32_t TA_RIGHT = 2;
constexpr std::uint32_t TA_CENTER = 6;
constexpr std::uint32_t TA_TOP = 0;
constexpr std::uint32_t TA_BOTTOM = 8;
constexpr std::uint32_t TA_BASELINE = 24;

// ExtTextOut options.
constexpr std::uint32_t ETO_OPAQUE = 0x0002;
constexpr std::uint32_t ETO_CLIPPED = 0x0004;
constexpr std::uint32_t ETO_GLYPH_INDEX = 0x0010;

// Graphics mode written into text records, region mode, region data type, DIB colour usage.
constexpr std::uint32_t GM_COMPATIBLE = 1;
constexpr std::uint32_t RGN_AND = 1;
constexpr std::uint32_t RGN_COPY = 5;
constexpr std::uint32_t RDH_RECTANGLES = 1;
constexpr std::uint32_t DIB_RGB_COLORS = 0;

// Bitmap compression values of a BITMAPINFOHEADER.
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr std::size_t BITMAPINFOHEADER_SIZE = 40;

// Colours are 0x00BBGGRR.
using ColorRef = std::uint32_t;

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle by its edges. Drawing calls take GDI's rectangles (right and bottom exclusive for
// filled shapes); bounds in the header are inclusive on all four edges.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// LOGPEN: the width's y is stored but not used by the engine.
struct LogPen {
    std::uint32_t style = PS_SOLID;
    Point width{1, 0};
    ColorRef color = 0;
    friend bool operator==(const LogPen&, const LogPen&) = default;
};

// LOGBRUSH (32-bit form).
struct LogBrush {
    std::uint32_t style = BS_SOLID;
    ColorRef color = 0;
    std::uint32_t hatch = 0;
    friend bool operator==(const LogBrush&, const LogBrush&) = default;
};

// LOGFONTW. The face name is UTF-8 here and UTF-16 in the file, at most 31 UTF-16 units (longer
// names are cut at a character boundary).
struct LogFont {
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t escapement = 0;   // tenths of a degree
    std::int32_t orientation = 0;  // tenths of a degree
    std::int32_t weight = 0;
    std::uint8_t italic = 0;
    std::uint8_t underline = 0;
    std::uint8_t strikeOut = 0;
    std::uint8_t charSet = 0;
    std::uint8_t outPrecision = 0;
    std::uint8_t clipPrecision = 0;
    std::uint8_t quality = 0;
    std::uint8_t pitchAndFamily = 0;
    std::string faceName;
    friend bool operator==(const LogFont&, const LogFont&) = default;
};

// Size of the LOGFONTW in the file and of the LOGFONTW with full name, style and PANOSE that the
// font record carries.
constexpr std::size_t LOGFONTW_SIZE = 92;
constexpr std::size_t LOGFONT_PANOSE_SIZE = 320;
constexpr std::size_t LF_FACESIZE = 32;

}  // namespace platform::emf
