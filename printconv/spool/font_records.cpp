/*
 * Translates font records between spool bytes and FontRecord. Parsing checks the fixed part, then
 * moves one position through the program and the entries. The returned program still points into
 * the record's bytes, which must outlive it, while face name and characters are copies. Encoding
 * yields the payload only, leaving the record head to SpoolWriter::addRecord.
 */
#include "printconv/spool/font_records.h"

#include <algorithm>

#include "platform/bytes/bytes.h"
#include "printconv/spool/field_reader.h"
#include "printconv/spool/spool_format.h"

namespace printconv::spool {

using detail::FieldReader;
using platform::append_le;

FontRecord parse_font_record(const Record& record) {
    detail::require_size(record.bytes, RECORD_HEAD_SIZE + FONT_RECORD_FIXED_SIZE, record.offset,
                         "font record");
    const FieldReader r(record.bytes, record.offset);
    FontRecord font;
    font.faceName = std::string(r.text(RECORD_HEAD_SIZE, TEXT_FACE_NAME_SIZE));
    if (font.faceName.empty()) throw SpoolFormatError(record.offset, "font record without a face");
    font.format = r.get<std::uint32_t>(RECORD_HEAD_SIZE + 32);
    const std::uint32_t programSize = r.get<std::uint32_t>(RECORD_HEAD_SIZE + 36);
    const std::uint32_t entries = r.get<std::uint32_t>(RECORD_HEAD_SIZE + 40);
    std::size_t at = RECORD_HEAD_SIZE + FONT_RECORD_FIXED_SIZE;
    // span() throws when the program would pass the record's end, so the position after it stays
    // inside the record.
    font.program = r.span(at, programSize);
    at += programSize;
    // The entry count needs no check of its own: an accepted entry takes at least 4 bytes, and
    // get() throws once the record runs out.
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint8_t code = r.get<std::uint8_t>(at);
        const std::uint8_t units = r.get<std::uint8_t>(at + 1);
        if (units == 0 || units > FONT_TEXT_MAX_UNITS)
            throw SpoolFormatError(record.offset + at, "font record character of " +
                                                           std::to_string(units) + " units");
        std::u16string text;
        for (std::uint8_t u = 0; u < units; ++u)
            text.push_back(static_cast<char16_t>(r.get<std::uint16_t>(at + 2 + 2u * u)));
        // A code that occurs twice keeps its last text.
        font.characters[code] = std::move(text);
        // An entry of 3 units takes 2 + 6 = 8 bytes.
        at += 2 + 2u * units;
    }
    return font;
}

std::vector<std::uint8_t> encode_font_record(const FontRecord& font) {
    std::vector<std::uint8_t> out;
    std::string face = font.faceName.substr(0, TEXT_FACE_NAME_SIZE - 1);
    out.insert(out.end(), face.begin(), face.end());
    out.resize(TEXT_FACE_NAME_SIZE, 0);
    append_le(out, font.format);
    append_le(out, static_cast<std::uint32_t>(font.program.size()));
    // The count leaves out empty texts, as the loop below does; if the two differed, the parser
    // would expect the wrong number of entries.
    const auto entries = static_cast<std::uint32_t>(
        std::count_if(font.characters.begin(), font.characters.end(),
                      [](const std::u16string& text) { return !text.empty(); }));
    append_le(out, entries);
    out.insert(out.end(), font.program.begin(), font.program.end());
    for (std::size_t code = 0; code < font.characters.size(); ++code) {
        const std::u16string& text = font.characters[code];
        if (text.empty()) continue;
        const std::size_t units = std::min(text.size(), FONT_TEXT_MAX_UNITS);
        out.push_back(static_cast<std::uint8_t>(code));
        out.push_back(static_cast<std::uint8_t>(units));
        for (std::size_t u = 0; u < units; ++u)
            append_le(out, static_cast<std::uint16_t>(text[u]));
    }
    return out;
}

}  // namespace printconv::spool
