// Parsing an enhanced metafile into checked records with decoded views.

#include "platform/emf/emf_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "platform/bytes/bytes.h"
#include "platform/emf/dib_layout.h"
#include "platform/emf/text_encoding.h"

namespace platform::emf {

namespace {

// count little-endian values of T from raw (which holds at least as many bytes) into out.
template <typename T>
void copy_le(std::span<const std::uint8_t> raw, T* out, std::size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        // An empty span may hold a null pointer, which memcpy must not be given even for 0 bytes.
        if (count != 0) std::memcpy(out, raw.data(), count * sizeof(T));
    } else {
        // A big-endian host assembles each value through its unsigned type and then casts it back
        // to T, which may be signed or a character type.
        for (std::size_t i = 0; i < count; ++i)
            out[i] =
                static_cast<T>(*platform::read_le<std::make_unsigned_t<T>>(raw, i * sizeof(T)));
    }
}

// Why a file is refused; thrown inside the parser only and turned into nullopt at its surface.
struct Damaged {
    // Counted from the start of the file, so that the message points at the failing place.
    std::size_t offset;
    // Points at a string literal at each throw, so it outlives the unwinding and needs no owner.
    const char* why;
};

// The fields of one record, each read only after its place is checked.
class Fields {
  public:
    // Offsets passed to the accessors count from the start of the record; fileOffset is added only
    // when a failure is reported.
    Fields(std::span<const std::uint8_t> record, std::size_t fileOffset)
        : bytes_(record), fileOffset_(fileOffset) {}

    template <typename T>
    T get(std::size_t offset) const {
        // read_le gives an empty optional when the value would run past the record; fail() does
        // not return, so the dereference below always has a value.
        const auto value = platform::read_le<T>(bytes_, offset);
        if (!value) fail(offset, "record too short for its fields");
        return *value;
    }
    std::uint32_t u32(std::size_t o) const { return get<std::uint32_t>(o); }
    std::int32_t i32(std::size_t o) const { return get<std::int32_t>(o); }
    Point point(std::size_t o) const { return {i32(o), i32(o + 4)}; }
    Size size(std::size_t o) const { return {i32(o), i32(o + 4)}; }
    Rect rect(std::size_t o) const { return {i32(o), i32(o + 4), i32(o + 8), i32(o + 12)}; }

    // count items of itemSize bytes at offset, all inside the record.
    std::span<const std::uint8_t> span(std::uint64_t offset, std::uint64_t count,
                                       std::uint64_t itemSize, const char* what) const {
        // Dividing the product by count again shows whether it wrapped in 64 bits; count 0 is left
        // out to avoid a division by zero.
        const std::uint64_t length = count * itemSize;
        if (count != 0 && length / count != itemSize) fail(0, what);
        // The first test keeps the subtraction in the second from wrapping, and no sum of offset
        // and length is formed that could overflow. An empty range exactly at the end of the
        // record is accepted.
        if (offset > bytes_.size() || length > bytes_.size() - offset) fail(offset, what);
        return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }
    // count is in 16-bit units, not bytes. The range is checked by span() before the string is
    // allocated, so a huge count in a short record costs no memory.
    std::u16string utf16(std::uint64_t offset, std::uint64_t count, const char* what) const {
        const auto raw = span(offset, count, 2, what);
        std::u16string text(raw.size() / 2, u'\0');
        copy_le(raw, text.data(), text.size());
        return text;
    }
    [[noreturn]] void fail(std::size_t offset, const char* why) const {
        throw Damaged{fileOffset_ + offset, why};
    }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t fileOffset_;
};

// parse() has already refused header records under 88 bytes, so the fixed fields up to MILLIMETERS
// are present. Fields beyond that belong to the extensions and are read only once the record is
// known to be long enough.
HeaderRecord decode_header(const Fields& f) {
    namespace at = header_offset;
    HeaderRecord h;
    h.bounds = f.rect(at::BOUNDS);
    h.frame = f.rect(at::FRAME);
    h.signature = f.u32(at::SIGNATURE);
    h.version = f.u32(at::VERSION);
    h.bytes = f.u32(at::BYTES);
    h.records = f.u32(at::RECORDS);
    h.handles = f.get<std::uint16_t>(at::HANDLES);
    const std::uint32_t descriptionChars = f.u32(at::DESCRIPTION_CHARS);
    const std::uint32_t descriptionOffset = f.u32(at::DESCRIPTION_OFFSET);
    h.paletteEntries = f.u32(at::PALETTE_ENTRIES);
    h.device = f.size(at::DEVICE);
    h.millimeters = f.size(at::MILLIMETERS);
    if (h.signature != ENHMETA_SIGNATURE) f.fail(at::SIGNATURE, "not an EMF signature");
    if (descriptionChars != 0) {
        // The offset counts from the start of the record, so a smaller one would read the fixed
        // fields as text.
        if (descriptionOffset < HEADER_BASE_SIZE)
            f.fail(at::DESCRIPTION_OFFSET, "description overlaps the header");
        std::u16string text =
            f.utf16(descriptionOffset, descriptionChars, "description past the header");
        while (!text.empty() && text.back() == u'\0')
            text.pop_back();
        h.description = detail::utf8_from_utf16(text);
    }
    // Length alone does not prove the extensions: an 88-byte header followed by a 20-character
    // description is 128 bytes long, but its description starts at 88, where the extension fields
    // would be. So the description and the pixel format must both start at 108 or later if they
    // exist. The size test comes first so that the reads after it stay inside the record.
    const bool extended =
        f.bytes().size() >= HEADER_FULL_SIZE &&
        (descriptionChars == 0 || descriptionOffset >= HEADER_FULL_SIZE) &&
        (f.u32(at::PIXEL_FORMAT_SIZE) == 0 || f.u32(at::PIXEL_FORMAT_OFFSET) >= HEADER_FULL_SIZE);
    if (extended) h.micrometers = f.size(at::MICROMETERS);
    return h;
}

// at is where the LOGFONTW starts in the record. Its fixed fields take 28 bytes and the face name
// 64, 92 in all; whatever follows in the record is not looked at.
LogFont decode_logfont(const Fields& f, std::size_t at) {
    LogFont font;
    font.height = f.i32(at);
    font.width = f.i32(at + 4);
    font.escapement = f.i32(at + 8);
    font.orientation = f.i32(at + 12);
    font.weight = f.i32(at + 16);
    font.italic = f.get<std::uint8_t>(at + 20);
    font.underline = f.get<std::uint8_t>(at + 21);
    font.strikeOut = f.get<std::uint8_t>(at + 22);
    font.charSet = f.get<std::uint8_t>(at + 23);
    font.outPrecision = f.get<std::uint8_t>(at + 24);
    font.clipPrecision = f.get<std::uint8_t>(at + 25);
    font.quality = f.get<std::uint8_t>(at + 26);
    font.pitchAndFamily = f.get<std::uint8_t>(at + 27);
    std::u16string face = f.utf16(at + 28, LF_FACESIZE, "face name past the record");
    // Units after the first NUL are leftovers and are cut off. A name that fills all 32 units
    // without a NUL is kept whole.
    face.resize(face.find(u'\0') == std::u16string::npos ? face.size() : face.find(u'\0'));
    font.faceName = detail::utf8_from_utf16(face);
    return font;
}

// Both forms share the bounds at 8 and the count at 24, and differ only in the size of a point: 4
// bytes when compact, otherwise 8.
PolyRecord decode_poly(const Fields& f, bool compact) {
    PolyRecord poly;
    poly.bounds = f.rect(8);
    const std::uint32_t count = f.u32(24);
    // Taking the span before the resize refuses a count the record cannot hold before memory is
    // allocated for it. It also makes the unchecked dereferences in the loop valid: 3 compact
    // points need bytes 28 to 40.
    const auto raw = f.span(28, count, compact ? 4 : 8, "points past the record");
    poly.points.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (compact) {
            // Reading as signed 16-bit keeps negative coordinates when they are widened: 0xFFFF
            // becomes -1, not 65535.
            poly.points[i] = {*platform::read_le<std::int16_t>(raw, i * 4),
                              *platform::read_le<std::int16_t>(raw, i * 4 + 2)};
        } else {
            poly.points[i] = {*platform::read_le<std::int32_t>(raw, i * 8),
                              *platform::read_le<std::int32_t>(raw, i * 8 + 4)};
        }
    }
    return poly;
}

ClipRegionRecord decode_clip_region(const Fields& f) {
    ClipRegionRecord clip;
    const std::uint32_t dataSize = f.u32(8);
    clip.mode = f.u32(12);
    // Without region data the mode alone carries the meaning, and hasRegion stays false.
    if (dataSize == 0) return clip;
    const auto data = f.span(16, dataSize, 1, "region data past the record");
    // A second Fields over the region data limits the header reads to dataSize bytes instead of
    // the whole record.
    const Fields region(data, 0);
    const std::uint32_t headerSize = region.u32(0);
    const std::uint32_t count = region.u32(8);
    // 32 bytes is the smallest region header that contains the bounds read below at 16 to 32.
    if (headerSize < 32 || region.u32(4) != RDH_RECTANGLES)
        f.fail(16, "region data is not a rectangle list");
    clip.hasRegion = true;
    clip.regionBounds = region.rect(16);
    const auto rects =
        f.span(16 + std::uint64_t{headerSize}, count, 16, "region rectangles past the record");
    // The span above was checked against the record only; this also keeps the list inside
    // dataSize. With 48 bytes of data and a 32-byte header, one rectangle ends exactly at 48,
    // while a second would be refused even if the record went on.
    if (rects.data() + rects.size() > data.data() + data.size())
        f.fail(16, "region rectangles past the region data");
    clip.rects.resize(count);
    const Fields list(rects, 0);
    for (std::size_t i = 0; i < count; ++i)
        clip.rects[i] = list.rect(i * 16);
    return clip;
}

// A bitmap that a blit record carries: header and colour table, then bits enough for them.
void check_bitmap(const Fields& f, std::span<const std::uint8_t> info,
                  std::span<const std::uint8_t> bits, std::uint32_t usage, std::size_t at) {
    // The info span holds the header and colour table, so a table cut short by the record's own
    // size field fails here too.
    const auto dib = dib_layout(info, usage);
    if (!dib) f.fail(at, "unusable bitmap header");
    // Spare bits after the image are accepted; only a shortage is refused.
    if (bits.size() < dib->imageBytes) f.fail(at, "bitmap bits shorter than the bitmap");
}

BitBltRecord decode_bitblt(const Fields& f) {
    BitBltRecord b;
    b.bounds = f.rect(8);
    b.dest = f.point(24);
    b.destSize = f.size(32);
    b.rop = f.u32(40);
    b.src = f.point(44);
    // The source transform is six floats at bytes 52 to 76.
    for (int i = 0; i < 6; ++i)
        b.xform[i] = f.get<float>(52 + 4 * i);
    b.bkColorSrc = f.u32(76);
    b.usage = f.u32(80);
    const std::uint32_t offBmi = f.u32(84), cbBmi = f.u32(88), offBits = f.u32(92),
                        cbBits = f.u32(96);
    // These spans view the metafile's own bytes and copy nothing, so they are valid only as long
    // as the metafile lives.
    b.bitmapInfo = f.span(offBmi, cbBmi, 1, "bitmap header past the record");
    b.bits = f.span(offBits, cbBits, 1, "bitmap bits past the record");
    // A pattern blit has no bitmap header and skips the check. The 84 is the place of the header's
    // offset field, which the error message then names.
    if (cbBmi != 0) check_bitmap(f, b.bitmapInfo, b.bits, b.usage, 84);
    return b;
}

// The fields lie in a different order from a BitBlt record: the source comes before the bitmap
// offsets, and the destination size is last, at 72.
StretchDIBitsRecord decode_stretch_dibits(const Fields& f) {
    StretchDIBitsRecord s;
    s.bounds = f.rect(8);
    s.dest = f.point(24);
    s.src = f.point(32);
    s.srcSize = f.size(40);
    const std::uint32_t offBmi = f.u32(48), cbBmi = f.u32(52), offBits = f.u32(56),
                        cbBits = f.u32(60);
    s.usage = f.u32(64);
    s.rop = f.u32(68);
    s.destSize = f.size(72);
    s.bitmapInfo = f.span(offBmi, cbBmi, 1, "bitmap header past the record");
    s.bits = f.span(offBits, cbBits, 1, "bitmap bits past the record");
    // As for a BitBlt, only a record that carries a bitmap header is checked; its offset field is
    // at 48 here.
    if (cbBmi != 0) check_bitmap(f, s.bitmapInfo, s.bits, s.usage, 48);
    return s;
}

ExtTextOutRecord decode_ext_text_out(const Fields& f) {
    ExtTextOutRecord t;
    t.bounds = f.rect(8);
    t.graphicsMode = f.u32(24);
    t.exScale = f.get<float>(28);
    t.eyScale = f.get<float>(32);
    t.reference = f.point(36);
    const std::uint32_t chars = f.u32(44);
    const std::uint32_t offString = f.u32(48);
    t.options = f.u32(52);
    t.rect = f.rect(56);
    const std::uint32_t offDx = f.u32(72);
    // The text stays in 16-bit units because with ETO_GLYPH_INDEX they are glyph numbers, not
    // characters, and converting them to UTF-8 would destroy them.
    t.text = f.utf16(offString, chars, "text past the record");
    // An offset of 0 means that the record has no advances, and dx stays empty. Otherwise there is
    // one 32-bit advance for each unit of text, so dx and text have the same length.
    if (offDx != 0 && chars != 0) {
        const auto raw = f.span(offDx, chars, 4, "advances past the record");
        t.dx.resize(chars);
        copy_le(raw, t.dx.data(), t.dx.size());
    }
    return t;
}

// Picks the view by record type. Fields start at byte 8, after type and size. A record too short
// for its kind throws Damaged from the accessors, while extra bytes at its end are ignored.
RecordView decode(std::uint32_t type, const Fields& f) {
    switch (type) {
        case EMR_HEADER:
            return decode_header(f);
        case EMR_SELECTOBJECT:
        case EMR_DELETEOBJECT:
            return ObjectRecord{f.u32(8)};
        case EMR_CREATEPEN:
            return CreatePenRecord{f.u32(8), LogPen{f.u32(12), f.point(16), f.u32(24)}};
        case EMR_CREATEBRUSHINDIRECT:
            return CreateBrushRecord{f.u32(8), LogBrush{f.u32(12), f.u32(16), f.u32(20)}};
        case EMR_EXTCREATEFONTINDIRECTW:
            return CreateFontRecord{f.u32(8), decode_logfont(f, 12)};
        case EMR_SETVIEWPORTORGEX:
        case EMR_MOVETOEX:
        case EMR_LINETO:
            return PointRecord{f.point(8)};
        case EMR_SETBKMODE:
        case EMR_SETPOLYFILLMODE:
        case EMR_SETROP2:
        case EMR_SETSTRETCHBLTMODE:
        case EMR_SETTEXTALIGN:
        case EMR_SETTEXTCOLOR:
        case EMR_SETBKCOLOR:
            return ValueRecord{f.u32(8)};
        case EMR_SAVEDC:
            // Distinct from std::monostate, so a reader of the view can tell a decoded record
            // without fields from one that was not decoded.
            return EmptyRecord{};
        case EMR_RESTOREDC:
            return RestoreDCRecord{f.i32(8)};
        case EMR_RECTANGLE:
        case EMR_ELLIPSE:
        case EMR_INTERSECTCLIPRECT:
            return BoxRecord{f.rect(8)};
        case EMR_ARC:
        case EMR_CHORD:
        case EMR_PIE:
            return ArcRecord{f.rect(8), f.point(24), f.point(32)};
        case EMR_POLYLINE:
        case EMR_POLYGON:
        case EMR_POLYBEZIER:
            return decode_poly(f, false);
        case EMR_POLYLINE16:
        case EMR_POLYGON16:
        case EMR_POLYBEZIER16:
            return decode_poly(f, true);
        case EMR_EXTSELECTCLIPRGN:
            return decode_clip_region(f);
        case EMR_BITBLT:
            return decode_bitblt(f);
        case EMR_STRETCHDIBITS:
            return decode_stretch_dibits(f);
        case EMR_EXTTEXTOUTW:
            return decode_ext_text_out(f);
        case EMR_EOF:
            return EofRecord{f.u32(8), f.u32(12), f.u32(16)};
        default:
            // Also reached by types that have a constant but no case here, such as
            // EMR_POLYPOLYGON; parse() keeps their raw bytes.
            return std::monostate{};
    }
}

}  // namespace

// Walks the records from offset 0 to EMR_EOF, decoding each as it goes, and then compares the
// totals with the header. Only Damaged is caught; other exceptions, such as a failed allocation,
// pass through to the caller.
std::optional<EnhMetafile> EnhMetafile::parse(std::vector<std::uint8_t> bytes, std::string* error) {
    EnhMetafile metafile;
    // The bytes move in before any span is taken. Spans made from here on survive the return,
    // because moving a vector hands over its buffer without relocating it.
    metafile.bytes_ = std::move(bytes);
    const std::span<const std::uint8_t> data = metafile.bytes_;
    try {
        std::size_t offset = 0;
        bool ended = false;
        while (!ended) {
            // offset never exceeds the data size, as each step was checked against what remained,
            // so the subtraction cannot wrap. Empty input and a file without EMR_EOF both end
            // here.
            if (data.size() - offset < 8) throw Damaged{offset, "record header past the end"};
            const std::uint32_t type = *platform::read_le<std::uint32_t>(data, offset);
            const std::uint32_t size = *platform::read_le<std::uint32_t>(data, offset + 4);
            // The minimum of 8 also guarantees progress: a size of 0 would keep the loop at the
            // same record forever.
            if (size < 8 || size % 4 != 0) throw Damaged{offset, "record size not a multiple of 4"};
            if (size > data.size() - offset) throw Damaged{offset, "record reaches past the end"};
            // Both sides must agree: the first record has to be a header and no later one may be.
            // This is what lets header() take the front record's view without a check.
            if ((offset == 0) != (type == EMR_HEADER))
                throw Damaged{offset, offset == 0 ? "no EMF header" : "a second header"};
            if (type == EMR_HEADER && size < HEADER_BASE_SIZE)
                throw Damaged{offset, "header too short"};
            const Fields fields(data.subspan(offset, size), offset);
            metafile.records_.push_back({type, offset, fields.bytes(), decode(type, fields)});
            // head points into records_ and dangles once reserve() moves the elements, so it is
            // used only for the argument. The cap uses the smallest record, 8 bytes: an 800-byte
            // file reserves at most 100 places, whatever its header claims.
            if (const auto* head = std::get_if<HeaderRecord>(&metafile.records_.front().view);
                offset == 0 && head != nullptr) {
                // Room for the records the header announces (no more than the bytes can hold),
                // so a page of many records is not moved again and again as it is read.
                metafile.records_.reserve(std::min<std::size_t>(head->records, data.size() / 8));
            }
            offset += size;
            ended = type == EMR_EOF;
        }
        const HeaderRecord& header = metafile.header();
        // Bytes left over after EMR_EOF make offset differ from the data size and are refused as
        // well.
        if (header.bytes != offset || offset != data.size())
            throw Damaged{header_offset::BYTES, "size in the header differs from the records"};
        if (header.records != metafile.records_.size())
            throw Damaged{header_offset::RECORDS,
                          "record count in the header differs from the records"};
    } catch (const Damaged& damaged) {
        if (error) {
            char text[160];
            std::snprintf(text, sizeof text, "damaged metafile at offset %zu: %s", damaged.offset,
                          damaged.why);
            *error = text;
        }
        return std::nullopt;
    }
    return metafile;
}

std::optional<EnhMetafile> EnhMetafile::load(const std::filesystem::path& path,
                                             std::string* error) {
    // One open, one size query and one read: a page metafile is read once per page.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot open " + path.string();
        return std::nullopt;
    }
    // Closes the descriptor on each return below and also when an exception leaves the function.
    // It is set up only after open() has succeeded.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    // The header's size field is 32 bits: a longer file cannot be a sound metafile.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) > std::numeric_limits<std::uint32_t>::max()) {
        if (error) *error = "cannot read " + path.string() + " as a metafile";
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    // read() may deliver less than was asked for, so the loop goes on until the buffer is full.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        // A signal that interrupts the call before any data arrived is no error; the same read is
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        // 0 means the file became shorter after its size was taken. Failing here keeps the unread,
        // zero-filled tail of the buffer from being parsed.
        if (n <= 0) {
            if (error) *error = "cannot read " + path.string();
            return std::nullopt;
        }
        done += static_cast<std::size_t>(n);
    }
    return parse(std::move(bytes), error);
}

}  // namespace platform::emf
