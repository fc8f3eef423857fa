/*
 * Builds a spool file in memory. The encode functions turn record structures into payloads without
 * a head, and addRecord puts type and size in front of them. The SpoolWriter constructor writes
 * the header and names, the add calls append behind them, and finish() fills in the file size
 * last. A caller that fetches the bytes in pieces with takeBytes() can no longer use finish().
 */
#include "printconv/spool/spool_writer.h"

#include <limits>
#include <stdexcept>
#include <utility>

#include "platform/bytes/bytes.h"

namespace printconv::spool {

using platform::append_le;

namespace {

void append_rect(std::vector<std::uint8_t>& out, const Rect& r) {
    append_le(out, r.left);
    append_le(out, r.top);
    append_le(out, r.right);
    append_le(out, r.bottom);
}

void append_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void append_zeros(std::vector<std::uint8_t>& out, std::size_t count) {
    out.insert(out.end(), count, 0);
}

// Overwrites four bytes that must already exist, low byte first: 0x01020304 is stored as 04 03 02
// 01.
void store_u32(std::vector<std::uint8_t>& out, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Throws where a plain cast would silently drop the high bits of a 64-bit size.
std::uint32_t checked_u32(std::size_t value, const char* what) {
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error(std::string(what) + " does not fit in 32 bits");
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// fieldLength is a minimum, and a longer name is not cut. "abc" gives 8 bytes for a length of 8,
// but 4 bytes for a length of 2, since the NUL is still added.
std::string make_name_field(std::string_view name, std::size_t fieldLength) {
    std::string field(name);
    field.push_back('\0');
    if (field.size() < fieldLength) field.resize(fieldLength, '\0');
    return field;
}

// The order and widths here must match the offsets in parse_spool_header. The fields add up to 50
// bytes, with the file size at offset 42.
void append_spool_header(std::vector<std::uint8_t>& out, const SpoolHeader& h) {
    append_le(out, h.magic);
    append_le(out, h.streamVersion);
    append_le(out, h.orientation);
    append_le(out, h.paperSize);
    append_le(out, h.pageWidth);
    append_le(out, h.pageHeight);
    append_rect(out, h.printable);
    append_le(out, h.resolution);
    append_le(out, h.reserved);
    append_le(out, h.fileSize);
    append_le(out, h.printerNameLength);
    append_le(out, h.documentNameLength);
}

std::vector<std::uint8_t> encode_page_setup(const PageSetupRecord& p) {
    std::vector<std::uint8_t> out;
    append_le(out, p.fieldMask);
    append_le(out, p.orientation);
    append_le(out, p.paperSize);
    append_le(out, p.resolution);
    append_le(out, p.pageWidth);
    append_le(out, p.pageHeight);
    append_rect(out, p.printable);
    return out;
}

std::vector<std::uint8_t> encode_job_field_record(const JobFieldRecord& fields,
                                                  std::span<const std::uint8_t> itemBytes) {
    std::vector<std::uint8_t> out;
    // The 18-byte constant includes the record head, which is not part of a payload, so 10 bytes
    // remain for the fixed fields.
    out.reserve(JOB_FIELD_RECORD_HEAD_SIZE - RECORD_HEAD_SIZE + itemBytes.size());
    append_le(out, fields.reserved);
    append_le(out, fields.itemCount);
    append_le(out, fields.firstItemOffset);
    append_bytes(out, itemBytes);
    return out;
}

std::vector<std::uint8_t> encode_text_record(const TextRecord& t) {
    // Without this check the padding length computed below would wrap for a longer name. A name of
    // exactly 32 bytes is accepted and stored without a NUL.
    if (t.faceName.size() > TEXT_FACE_NAME_SIZE) {
        throw std::length_error("face name longer than 32 bytes");
    }
    std::vector<std::uint8_t> out;
    out.reserve(TEXT_RECORD_FIXED_SIZE + t.characters.size() + t.advanceBytes.size());
    append_le(out, t.x);
    append_le(out, t.y);
    append_rect(out, t.clip);
    append_rect(out, t.opaque);
    // The count is written as given and not compared with characters, so the caller must keep the
    // two in step.
    append_le(out, t.charCount);
    // The zero runs in this function stand for bytes that TextRecord has no field for. They keep
    // later fields in place: this one puts breakExtra at offset 52, and together they bring the
    // fixed part to 147 bytes.
    append_zeros(out, 14);
    append_le(out, t.breakExtra);
    append_zeros(out, 6);
    append_le(out, t.charExtra);
    append_le(out, t.backgroundColour);
    append_le(out, t.textColour);
    append_zeros(out, 10);
    append_le(out, t.cellHeight);
    append_le(out, t.averageWidth);
    append_le(out, t.escapement);
    append_le(out, t.orientation);
    append_le(out, t.weight);
    append_le(out, t.italic);
    append_zeros(out, 2);
    append_le(out, t.outPrecision);
    append_le(out, t.clipPrecision);
    append_zeros(out, 5);
    append_bytes(out, bytes_of(t.faceName));
    append_zeros(out, TEXT_FACE_NAME_SIZE - t.faceName.size());
    append_le(out, t.options);
    append_le(out, t.ascent);
    append_le(out, t.internalLeading);
    append_zeros(out, 2);
    append_le(out, t.realizedItalic);
    append_zeros(out, 1);
    append_le(out, t.realizedWeight);
    append_le(out, t.charSet);
    append_le(out, t.breakChar);
    append_le(out, t.pitchAndFamily);
    append_bytes(out, t.characters);
    append_bytes(out, t.advanceBytes);
    return out;
}

std::vector<std::uint8_t> encode_output_record(const OutputRecord& o) {
    std::vector<std::uint8_t> out;
    out.reserve(OUTPUT_RECORD_FIXED_SIZE + o.pointBytes.size());
    append_le(out, o.style);
    append_le(out, o.pointCount);
    append_le(out, o.flags);
    append_le(out, o.pen.colour);
    append_le(out, o.pen.style);
    append_le(out, o.pen.widthX);
    append_le(out, o.pen.widthY);
    append_le(out, o.brush.colour);
    append_le(out, o.brush.style);
    append_le(out, o.brush.hatch);
    append_le(out, o.drawMode.rop2);
    append_le(out, o.drawMode.backgroundMode);
    append_le(out, o.drawMode.backgroundColour);
    // The fields so far take 36 bytes; 34 zeros put the clip at offset 70 and the points at 86,
    // the end of the fixed part.
    append_zeros(out, 34);
    append_rect(out, o.clip);
    append_bytes(out, o.pointBytes);
    return out;
}

// Writes the colour table and pixel bits back to back and ignores the header view, whose content
// comes from the other fields.
std::vector<std::uint8_t> encode_bitmap_record(const BitmapRecord& b) {
    std::vector<std::uint8_t> out;
    out.reserve(BITMAP_RECORD_FIXED_SIZE + b.colourTable.size() + b.pixelBits.size());
    append_le(out, b.destX);
    append_le(out, b.destY);
    append_le(out, b.destWidth);
    append_le(out, b.destHeight);
    append_le(out, b.srcX);
    append_le(out, b.srcY);
    append_le(out, b.srcWidth);
    append_le(out, b.srcHeight);
    // The offset is stored as given. As it counts from the record head, bits directly behind an
    // 8-byte colour table need 8 + 92 + 8 = 108.
    append_le(out, b.pixelBitsOffset);
    append_rect(out, b.clip);
    const auto& i = b.info;
    append_le(out, i.size);
    append_le(out, i.width);
    append_le(out, i.height);
    append_le(out, i.planes);
    append_le(out, i.bitCount);
    append_le(out, i.compression);
    append_le(out, i.sizeImage);
    append_le(out, i.xPelsPerMeter);
    append_le(out, i.yPelsPerMeter);
    append_le(out, i.coloursUsed);
    append_le(out, i.coloursImportant);
    append_bytes(out, b.colourTable);
    append_bytes(out, b.pixelBits);
    return out;
}

// Produces the bytes TextRecord::advance reads, two for each value: {5, -1} becomes 05 00 FF FF.
// TextRecord only views them, so the vector must stay alive until the record is encoded.
std::vector<std::uint8_t> pack_advances(std::span<const std::int16_t> advances) {
    std::vector<std::uint8_t> out;
    out.reserve(2 * advances.size());
    for (auto a : advances)
        append_le(out, a);
    return out;
}

// Produces the bytes for OutputRecord::pointBytes, which is also only a view, so the result must
// outlive its use there.
std::vector<std::uint8_t> pack_points(std::span<const Point> points) {
    std::vector<std::uint8_t> out;
    out.reserve(OUTPUT_POINT_SIZE * points.size());
    for (const auto& p : points) {
        append_le(out, p.x);
        append_le(out, p.y);
    }
    return out;
}

std::vector<std::uint8_t> encode_job_field_item(std::string_view text, std::uint32_t kind,
                                                std::optional<std::uint32_t> sizeField) {
    // The size counts the item head, the text and its NUL: "abc" gives 8 + 3 + 1 = 12.
    const std::uint32_t size =
        checked_u32(JOB_FIELD_ITEM_HEAD_SIZE + text.size() + 1, "job field item");
    std::vector<std::uint8_t> out;
    out.reserve(size);
    append_le(out, kind);
    // A given sizeField replaces only the stored number; the bytes that follow stay the same.
    append_le(out, sizeField.value_or(size));
    append_bytes(out, bytes_of(text));
    out.push_back(0);
    return out;
}

SpoolWriter::SpoolWriter(const SpoolHeader& header, std::string_view printerNameField,
                         std::string_view documentNameField) {
    constexpr std::size_t maxField = std::numeric_limits<std::uint16_t>::max();
    if (printerNameField.size() > maxField || documentNameField.size() > maxField) {
        throw std::length_error("name field longer than 65535 bytes");
    }
    // The copy takes its name lengths from the actual fields, whatever the caller's header says,
    // so that the first record is found right behind them.
    SpoolHeader h = header;
    h.printerNameLength = static_cast<std::uint16_t>(printerNameField.size());
    h.documentNameLength = static_cast<std::uint16_t>(documentNameField.size());
    append_spool_header(bytes_, h);
    append_bytes(bytes_, bytes_of(printerNameField));
    append_bytes(bytes_, bytes_of(documentNameField));
}

std::size_t SpoolWriter::addRecord(std::uint32_t type, std::span<const std::uint8_t> payload) {
    // The stored size includes the head, so a payload of 10 bytes gets size 18.
    return addRecord(type, payload, checked_u32(RECORD_HEAD_SIZE + payload.size(), "record"));
}

// Stores sizeField unchecked and appends the whole payload regardless of it.
std::size_t SpoolWriter::addRecord(std::uint32_t type, std::span<const std::uint8_t> payload,
                                   std::uint32_t sizeField) {
    // Read before anything is appended, so the returned value belongs to the record's head and not
    // to its end.
    const std::size_t at = offset();
    append_le(bytes_, type);
    append_le(bytes_, sizeField);
    append_bytes(bytes_, payload);
    return at;
}

void SpoolWriter::addBytes(std::span<const std::uint8_t> bytes) {
    append_bytes(bytes_, bytes);
}

std::size_t SpoolWriter::addPageSetup(const PageSetupRecord& setup) {
    return addRecord(RECORD_PAGE_SETUP, encode_page_setup(setup));
}

std::size_t SpoolWriter::addJobFields(std::span<const std::string_view> texts) {
    if (texts.size() > std::numeric_limits<std::uint16_t>::max()) {
        throw std::length_error("more than 65535 job field items");
    }
    std::vector<std::uint8_t> items;
    for (auto text : texts)
        append_bytes(items, encode_job_field_item(text));
    // The item offset is worked out before the record is appended, so nothing may be added in
    // between. If offset() gives 100, the items start at 118, behind the 8-byte head and 10 bytes
    // of fixed fields.
    const JobFieldRecord fields{0, static_cast<std::uint16_t>(texts.size()),
                                checked_u32(offset() + JOB_FIELD_RECORD_HEAD_SIZE, "item offset")};
    return addJobFields(fields, items);
}

std::size_t SpoolWriter::addJobFields(const JobFieldRecord& fields,
                                      std::span<const std::uint8_t> itemBytes) {
    return addRecord(RECORD_JOB_FIELDS, encode_job_field_record(fields, itemBytes));
}

std::size_t SpoolWriter::addText(const TextRecord& text) {
    return addRecord(RECORD_TEXT, encode_text_record(text));
}

std::size_t SpoolWriter::addOutput(const OutputRecord& output) {
    return addRecord(RECORD_GRAPHICS, encode_output_record(output));
}

std::size_t SpoolWriter::addBitmap(const BitmapRecord& bitmap) {
    return addRecord(RECORD_BITMAP, encode_bitmap_record(bitmap));
}

std::vector<std::uint8_t> SpoolWriter::finish() && {
    // Once bytes were taken, the header is no longer at the front of bytes_, and the store below
    // would overwrite other data.
    if (taken_ != 0) throw std::logic_error("spool writer: finish() after takeBytes()");
    // The size is known only now that all records are in; until here the field holds the value
    // from the constructor's header.
    store_u32(bytes_, FILE_SIZE_OFFSET, checked_u32(bytes_.size(), "file size"));
    return std::move(bytes_);
}

std::vector<std::uint8_t> SpoolWriter::takeBytes() {
    std::vector<std::uint8_t> taken = std::move(bytes_);
    bytes_.clear();
    // The running total is what finish() tests. The first take carries the header away, with its
    // file size still as the constructor wrote it.
    taken_ += taken.size();
    return taken;
}

}  // namespace printconv::spool
