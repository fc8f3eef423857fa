#pragma once
// Reading an enhanced metafile: the records of a file in order, each with its raw bytes and, for
// the kinds this system records, a decoded view of its fields.
//
// Every field is checked against the bytes that exist before it is read. A file is refused as a
// whole when its header is not an EMF header, when a record is shorter than 8 bytes, not a
// multiple of 4, or reaches past the end, when the header's size or record count disagrees with
// the records found, when no EMR_EOF closes it, or when a record of a decoded kind is too short
// for its fields or points (offset and length) past itself. A bitmap in a blit record must hold
// the pixel bits its header describes. Records of other kinds are kept with their raw bytes only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/emf/emf_format.h"

namespace platform::emf {

struct HeaderRecord {
    Rect bounds;
    Rect frame;
    std::uint32_t signature = 0;
    std::uint32_t version = 0;
    std::uint32_t bytes = 0;
    std::uint32_t records = 0;
    std::uint16_t handles = 0;
    std::uint32_t paletteEntries = 0;
    Size device;
    Size millimeters;
    std::optional<Size> micrometers;  // present in headers with both extensions
    // UTF-8; the NULs that separate its strings are kept, the terminating ones dropped.
    std::string description;
};

// EMR_SELECTOBJECT, EMR_DELETEOBJECT.
struct ObjectRecord {
    std::uint32_t index = 0;
};
struct CreatePenRecord {
    std::uint32_t index = 0;
    LogPen pen;
};
struct CreateBrushRecord {
    std::uint32_t index = 0;
    LogBrush brush;
};
struct CreateFontRecord {
    std::uint32_t index = 0;
    LogFont font;
};
// EMR_SETVIEWPORTORGEX, EMR_MOVETOEX, EMR_LINETO.
struct PointRecord {
    Point point;
};
// EMR_SETBKMODE, EMR_SETPOLYFILLMODE, EMR_SETROP2, EMR_SETSTRETCHBLTMODE, EMR_SETTEXTALIGN,
// EMR_SETTEXTCOLOR, EMR_SETBKCOLOR.
struct ValueRecord {
    std::uint32_t value = 0;
};
// EMR_SAVEDC.
struct EmptyRecord {};
struct RestoreDCRecord {
    std::int32_t relative = 0;
};
// EMR_RECTANGLE, EMR_ELLIPSE, EMR_INTERSECTCLIPRECT.
struct BoxRecord {
    Rect box;
};
// EMR_ARC, EMR_CHORD, EMR_PIE.
struct ArcRecord {
    Rect box;
    Point start;
    Point end;
};
// EMR_POLYLINE, EMR_POLYGON, EMR_POLYBEZIER and their 16-bit forms (points widened to 32 bits).
struct PolyRecord {
    Rect bounds;
    std::vector<Point> points;
};
// EMR_EXTSELECTCLIPRGN. hasRegion false: the clip is removed (RGN_COPY) or left alone.
struct ClipRegionRecord {
    std::uint32_t mode = 0;
    bool hasRegion = false;
    Rect regionBounds;
    std::vector<Rect> rects;  // device coordinates, right and bottom exclusive
};
struct BitBltRecord {
    Rect bounds;
    Point dest;
    Size destSize;
    std::uint32_t rop = 0;
    Point src;
    float xform[6] = {};
    ColorRef bkColorSrc = 0;
    std::uint32_t usage = 0;
    std::span<const std::uint8_t> bitmapInfo;  // empty for a pattern blit
    std::span<const std::uint8_t> bits;
};
struct StretchDIBitsRecord {
    Rect bounds;
    Point dest;
    Size destSize;
    Point src;
    Size srcSize;
    std::uint32_t usage = 0;
    std::uint32_t rop = 0;
    std::span<const std::uint8_t> bitmapInfo;  // header and colour table
    std::span<const std::uint8_t> bits;
};
struct ExtTextOutRecord {
    Rect bounds;
    std::uint32_t graphicsMode = 0;
    float exScale = 0;
    float eyScale = 0;
    Point reference;
    std::uint32_t options = 0;
    Rect rect;
    std::u16string text;
    std::vector<std::int32_t> dx;  // empty when the record has no advances
};
struct EofRecord {
    std::uint32_t paletteEntries = 0;
    std::uint32_t paletteOffset = 0;
    std::uint32_t sizeLast = 0;
};

using RecordView =
    std::variant<std::monostate, HeaderRecord, ObjectRecord, CreatePenRecord, CreateBrushRecord,
                 CreateFontRecord, PointRecord, ValueRecord, EmptyRecord, RestoreDCRecord,
                 BoxRecord, ArcRecord, PolyRecord, ClipRegionRecord, BitBltRecord,
                 StretchDIBitsRecord, ExtTextOutRecord, EofRecord>;

struct EmfRecord {
    std::uint32_t type = 0;
    std::size_t offset = 0;               // in the file
    std::span<const std::uint8_t> bytes;  // the whole record, type and size included
    RecordView view;                      // std::monostate for kinds not decoded
};

// A parsed metafile. It owns its bytes; the records' spans point into them (moving the metafile
// keeps them valid; it cannot be copied).
class EnhMetafile {
  public:
    // nullopt when the bytes are not a sound metafile; error then says why (with the offset).
    static std::optional<EnhMetafile> parse(std::vector<std::uint8_t> bytes,
                                            std::string* error = nullptr);
    static std::optional<EnhMetafile> load(const std::filesystem::path& path,
                                           std::string* error = nullptr);

    EnhMetafile(EnhMetafile&&) noexcept = default;
    EnhMetafile& operator=(EnhMetafile&&) noexcept = default;
    EnhMetafile(const EnhMetafile&) = delete;
    EnhMetafile& operator=(const EnhMetafile&) = delete;

    const HeaderRecord& header() const { return std::get<HeaderRecord>(records_.front().view); }
    // All records, the header first and EMR_EOF last.
    const std::vector<EmfRecord>& records() const { return records_; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

  private:
    EnhMetafile() = default;
    std::vector<std::uint8_t> bytes_;
    std::vector<EmfRecord> records_;
};

}  // namespace platform::emf
