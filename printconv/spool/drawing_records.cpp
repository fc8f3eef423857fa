/*
 * Decodes drawing records: text, graphics output and bitmaps. Each parser first checks that the
 * fixed part is there, then reads its fields at set offsets from the payload's start, and last
 * cuts out the variable data, whose length comes from counts read just before. variable_part does
 * that cutting and its range check for all three. Errors carry file offsets, so the parsers take
 * the payload's place in the file along with its bytes.
 */
#include "printconv/spool/drawing_records.h"

#include <algorithm>
#include <string>

#include "printconv/spool/field_reader.h"
#include "printconv/spool/spool_error.h"

namespace printconv::spool {

using detail::FieldReader;

namespace {

// Takes four consecutive 32-bit values, 16 bytes in all, in the member order of Rect.
Rect read_rect(const FieldReader& r, std::size_t offset) {
    return {r.get<std::int32_t>(offset), r.get<std::int32_t>(offset + 4),
            r.get<std::int32_t>(offset + 8), r.get<std::int32_t>(offset + 12)};
}

// The variable part [offset, offset + width) of a payload, or a SpoolFormatError naming it.
std::span<const std::uint8_t> variable_part(std::span<const std::uint8_t> payload,
                                            std::size_t fileOffset, std::size_t offset,
                                            std::uint64_t width, const char* what) {
    // Checking offset first keeps the unsigned subtraction from wrapping, and comparing what is
    // left with width avoids a sum that could overflow. With a payload of 100 bytes, offset 90 and
    // width 12, only 10 bytes are left and the call throws.
    if (offset > payload.size() || payload.size() - offset < width) {
        // std::min makes the message report 0 bytes left when offset itself lies past the end,
        // instead of a wrapped number.
        throw SpoolFormatError(
            fileOffset + offset,
            std::string(what) + " (" + std::to_string(width) +
                " bytes) reach past the record, which has " +
                std::to_string(payload.size() - std::min(offset, payload.size())) + " bytes left");
    }
    return payload.subspan(offset, static_cast<std::size_t>(width));
}

}  // namespace

TextRecord parse_text_record(std::span<const std::uint8_t> payload, std::size_t fileOffset) {
    detail::require_size(payload, TEXT_RECORD_FIXED_SIZE, fileOffset, "text record");
    const FieldReader r(payload, fileOffset);
    TextRecord t;
    t.x = r.get<std::int16_t>(0);
    t.y = r.get<std::int16_t>(2);
    t.clip = read_rect(r, 4);
    t.opaque = read_rect(r, 20);
    t.charCount = r.get<std::uint16_t>(36);
    t.breakExtra = r.get<std::int16_t>(52);
    t.charExtra = r.get<std::int16_t>(60);
    t.backgroundColour = r.get<std::uint32_t>(62);
    t.textColour = r.get<std::uint32_t>(66);
    t.cellHeight = r.get<std::int16_t>(80);
    t.averageWidth = r.get<std::int16_t>(82);
    t.escapement = r.get<std::int16_t>(84);
    t.orientation = r.get<std::int16_t>(86);
    t.weight = r.get<std::int16_t>(88);
    t.italic = r.get<std::uint8_t>(90);
    t.outPrecision = r.get<std::uint8_t>(93);
    t.clipPrecision = r.get<std::uint8_t>(94);
    t.faceName = r.text(100, TEXT_FACE_NAME_SIZE);
    t.options = r.get<std::uint16_t>(132);
    t.ascent = r.get<std::int16_t>(134);
    t.internalLeading = r.get<std::int16_t>(136);
    t.realizedItalic = r.get<std::uint8_t>(140);
    t.realizedWeight = r.get<std::int16_t>(142);
    t.charSet = r.get<std::uint8_t>(144);
    t.breakChar = r.get<std::uint8_t>(145);
    t.pitchAndFamily = r.get<std::uint8_t>(146);
    // One byte per character, starting right after the fixed part.
    t.characters =
        variable_part(payload, fileOffset, TEXT_RECORD_FIXED_SIZE, t.charCount, "characters");
    // The advances follow the characters without padding, two bytes each: 5 characters take 5
    // bytes and their advances the next 10. Without widths nothing is cut out, and the record may
    // end after the characters.
    if (t.hasWidths()) {
        t.advanceBytes = variable_part(payload, fileOffset, TEXT_RECORD_FIXED_SIZE + t.charCount,
                                       2 * std::uint64_t{t.charCount}, "advances");
    }
    return t;
}

OutputRecord parse_output_record(std::span<const std::uint8_t> payload, std::size_t fileOffset) {
    detail::require_size(payload, OUTPUT_RECORD_FIXED_SIZE, fileOffset, "graphics record");
    const FieldReader r(payload, fileOffset);
    OutputRecord o;
    o.style = r.get<std::uint16_t>(0);
    o.pointCount = r.get<std::uint16_t>(2);
    o.flags = r.get<std::uint16_t>(4);
    // The braced values are assigned by position, so their order must match the member order of
    // the pen, and likewise for the brush and draw mode below.
    o.pen = {r.get<std::uint32_t>(6), r.get<std::int16_t>(10), r.get<std::int32_t>(12),
             r.get<std::int32_t>(16)};
    o.brush = {r.get<std::uint32_t>(20), r.get<std::int16_t>(24), r.get<std::int16_t>(26)};
    o.drawMode = {r.get<std::int16_t>(28), r.get<std::int16_t>(30), r.get<std::uint32_t>(32)};
    o.clip = read_rect(r, 70);
    // The product is formed in 64 bits; a count of 0 gives an empty run, which is accepted.
    o.pointBytes = variable_part(payload, fileOffset, OUTPUT_RECORD_FIXED_SIZE,
                                 OUTPUT_POINT_SIZE * std::uint64_t{o.pointCount}, "points");
    return o;
}

// Gives the number of 4-byte entries between the info header and the pixel bits. Up to 8 bits per
// pixel, a coloursUsed of 0 means the full palette: 4 bits give 16 entries, or 64 bytes. The
// 64-bit result keeps the caller's multiplication by 4 from overflowing for any 32-bit
// coloursUsed.
std::uint64_t colour_table_entries(const BitmapInfoHeader& info) {
    if (info.bitCount >= 1 && info.bitCount <= 8) {
        return info.coloursUsed != 0 ? info.coloursUsed : std::uint64_t{1} << info.bitCount;
    }
    // With BI_BITFIELDS the three entries are the red, green and blue masks, not palette colours.
    if (info.compression == BI_BITFIELDS && (info.bitCount == 16 || info.bitCount == 32)) return 3;
    return info.coloursUsed;
}

BitmapRecord parse_bitmap_record(const Record& record) {
    const auto payload = record.payload;
    // Field offsets below count from the payload, so base is the file offset just behind the
    // record head.
    const std::size_t base = record.offset + RECORD_HEAD_SIZE;
    detail::require_size(payload, BITMAP_RECORD_FIXED_SIZE, base, "bitmap record");
    const FieldReader r(payload, base);
    BitmapRecord b;
    b.destX = r.get<std::int32_t>(0);
    b.destY = r.get<std::int32_t>(4);
    b.destWidth = r.get<std::int32_t>(8);
    b.destHeight = r.get<std::int32_t>(12);
    b.srcX = r.get<std::int32_t>(16);
    b.srcY = r.get<std::int32_t>(20);
    b.srcWidth = r.get<std::int32_t>(24);
    b.srcHeight = r.get<std::int32_t>(28);
    // Unlike the fields read here, this value counts from the start of the whole record, head
    // included.
    b.pixelBitsOffset = r.get<std::uint32_t>(32);
    b.clip = read_rect(r, 36);
    auto& i = b.info;
    i.size = r.get<std::uint32_t>(52);
    i.width = r.get<std::int32_t>(56);
    i.height = r.get<std::int32_t>(60);
    i.planes = r.get<std::uint16_t>(64);
    i.bitCount = r.get<std::uint16_t>(66);
    i.compression = r.get<std::uint32_t>(68);
    i.sizeImage = r.get<std::uint32_t>(72);
    i.xPelsPerMeter = r.get<std::int32_t>(76);
    i.yPelsPerMeter = r.get<std::int32_t>(80);
    i.coloursUsed = r.get<std::uint32_t>(84);
    i.coloursImportant = r.get<std::uint32_t>(88);
    // Needs bitCount, compression and coloursUsed already read, since they set the table's length.
    b.colourTable = variable_part(payload, base, BITMAP_RECORD_FIXED_SIZE,
                                  4 * colour_table_entries(i), "colour table");

    // The header (geometry, BITMAPINFOHEADER, colour table) ends where the pixel bits begin;
    // bits that overlap it or lie behind the record cannot be what the header describes.
    const std::uint64_t headerEnd =
        RECORD_HEAD_SIZE + BITMAP_RECORD_FIXED_SIZE + b.colourTable.size();
    // An offset equal to the record's size passes and leaves pixelBits empty.
    if (b.pixelBitsOffset < headerEnd || b.pixelBitsOffset > record.bytes.size()) {
        throw SpoolFormatError(base + 32, "pixel bits offset " + std::to_string(b.pixelBitsOffset) +
                                              " lies outside " + std::to_string(headerEnd) + ".." +
                                              std::to_string(record.bytes.size()));
    }
    // The head size is taken off to turn a record offset into a payload offset; the check above
    // keeps the difference from going below zero.
    b.header = payload.first(b.pixelBitsOffset - RECORD_HEAD_SIZE);
    // Runs to the record's end; its length is not compared with sizeImage or the dimensions here.
    b.pixelBits = record.bytes.subspan(b.pixelBitsOffset);
    return b;
}

}  // namespace printconv::spool
