/*
 * Finds the codes on which the system code page and Windows-1252 disagree and gives the PDF writer
 * a glyph name for each. describe_code_page fetches the system characters, code_page_glyph_names
 * compares them with the windows_1252 table and picks the names, and listed_name serves characters
 * that WinAnsiEncoding does not name. The Windows-1252 table is built on first use and kept for
 * later calls.
 */
#include "printconv/pagexlate/code_page_encoding.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "pdfwriter/fonts.h"
#include "platform/codepage/codepage.h"
#include "printconv/pagexlate/font_slot.h"

namespace printconv {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

struct GlyphName {
    std::uint16_t character;
    const char* name;
};
// Sorted by character.
constexpr GlyphName GLYPH_NAMES[] = {
#include "printconv/pagexlate/glyph_names.inc"
};

// The glyph list's name of the character, or null.
const char* listed_name(std::uint16_t character) {
    const auto* end = std::end(GLYPH_NAMES);
    // The search yields the first entry not below the character, which may be a neighbour or the
    // end, hence the equality test after it.
    const auto* found = std::lower_bound(
        std::begin(GLYPH_NAMES), end, character,
        [](const GlyphName& entry, std::uint16_t wanted) { return entry.character < wanted; });
    return found != end && found->character == character ? found->name : nullptr;
}

// The one character of a UTF-8 text, or nothing.
std::optional<std::uint16_t> single_character(std::string_view utf8) {
    const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
    char32_t c;
    std::size_t length;
    if (utf8.size() == 1 && b[0] < 0x80) {
        c = b[0];
        length = 1;
    } else if (utf8.size() == 2 && (b[0] & 0xE0) == 0xC0) {
        // The bytes D0 96 give 0x10 << 6 | 0x16, which is U+0416.
        c = (char32_t{b[0]} & 0x1F) << 6 | (b[1] & 0x3F);
        length = 2;
    } else if (utf8.size() == 3 && (b[0] & 0xF0) == 0xE0) {
        c = (char32_t{b[0]} & 0x0F) << 12 | (char32_t{b[1]} & 0x3F) << 6 | (b[2] & 0x3F);
        length = 3;
    } else {
        return std::nullopt;
    }
    if (length != utf8.size() || c == REPLACEMENT) return std::nullopt;
    // Three bytes carry at most 16 bits, so the cast loses nothing.
    return static_cast<std::uint16_t>(c);
}

// The characters of Windows-1252, the code page WinAnsiEncoding stands for.
const CodeToUnicode& windows_1252() {
    static const CodeToUnicode table = [] {
        CodeToUnicode characters{};
        for (int code = 0; code < 256; ++code) {
            const std::string byte(1, static_cast<char>(code));
            characters[code] = single_character(platform::convert_to_utf8(byte, "WINDOWS-1252"));
        }
        return characters;
    }();
    return table;
}

}  // namespace

std::array<std::string, 256> code_page_glyph_names(const CodeToUnicode& systemCharacters) {
    const CodeToUnicode& winAnsi = windows_1252();
    std::array<std::string, 256> names;
    for (int code = 0; code < 256; ++code) {
        const auto character = systemCharacters[code];
        if (!character || winAnsi[code] == character) continue;
        // The first WinAnsiEncoding code holding the character supplies the name: the euro sign,
        // 0x88 in Windows-1251, is found at 0x80.
        for (int other = 0; other < 256 && names[code].empty(); ++other) {
            const char* name = PDF_encoding_glyph_name(pdfwriter::ENCODING_WINANSI, other);
            if (winAnsi[other] == character && name != nullptr) names[code] = name;
        }
        if (names[code].empty()) {
            if (const char* listed = listed_name(*character)) {
                names[code] = listed;
                continue;
            }
            // Exactly fits "uni", four hex digits and the terminator; a 16-bit character never
            // needs a fifth digit.
            char name[8];
            std::snprintf(name, sizeof name, "uni%04X", static_cast<unsigned>(*character));
            names[code] = name;
        }
    }
    return names;
}

void describe_code_page(PdfWriter* pdf) {
    if (PDF_has_text_code_page(pdf)) return;
    const std::array<std::string, 256> names = code_page_glyph_names(system_code_page_characters());
    // These pointers borrow from the strings in names, which therefore has to stay alive and
    // unchanged until the writer has been called.
    const char* table[256];
    for (int code = 0; code < 256; ++code)
        table[code] = names[code].empty() ? nullptr : names[code].c_str();
    PDF_set_text_code_page(pdf, table);
}

}  // namespace printconv
