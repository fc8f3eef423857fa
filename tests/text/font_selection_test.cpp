// Font names: the standard-font table with its style words, PDF names, the Times fall-backs, and
// the glyph names of the system code page's characters.

#include "printconv/pagexlate/font_selection.h"

#include "platform/registry/registry.h"
#include "printconv/pagexlate/code_page_encoding.h"
#include "printconv/pagexlate/font_slot.h"
#include "tests/platform/temp_root.h"

#include <gtest/gtest.h>

namespace {

using printconv::is_standard_font;
using printconv::pdf_font_name;
using printconv::standard_font_name;

TEST(FontNames, StandardFacesWithTheirStyleWords) {
    struct Case {
        const char* face;
        bool bold;
        bool italic;
        const char* lookup;
        bool standard;
    };
    const Case cases[] = {
        {"Arial", true, false, "Arial Bold", true},
        {"Arial", true, true, "Arial Bold Italic", true},
        {"Courier New", false, true, "Courier New Italic", true},
        {"Symbol", false, false, "Symbol", true},
        {"Symbol", true, false, "Symbol Bold", false},
        {"Monotype Sorts", false, false, "Monotype Sorts", true},
        {"arial", false, false, "arial", false},  // case counts
        {"Helvetica", false, false, "Helvetica", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lookup);
        EXPECT_EQ(standard_font_name(c.face, c.bold, c.italic), c.lookup);
        EXPECT_EQ(is_standard_font(standard_font_name(c.face, c.bold, c.italic)), c.standard);
    }
}

TEST(FontNames, PdfNamesKeepPrintableAsciiAndTheRealStyle) {
    struct Case {
        std::string face;
        bool bold;
        bool italic;
        const char* name;
    };
    const Case cases[] = {
        {"Times New Roman", true, false, "TimesNewRoman,Bold"},
        {"Arial", true, true, "Arial,BoldItalic"},
        {"Arial", false, true, "Arial,Italic"},
        // Blanks and accented letters (system code page bytes) go.
        {"C\xE4sar Sans \xA9", false, false, "CsarSans"},
        {"Ma\xDF (neu)", false, false, "Ma(neu)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pdf_font_name(c.face, c.bold, c.italic), c.name);
    }
}

TEST(FontNames, SuffixesOnlyWhereTheyFit) {
    const std::string face120(120, 'x');
    // 120 + 12 reaches 128: " Italic" is taken instead, then " Bold".
    EXPECT_EQ(standard_font_name(face120, true, true), face120 + " Italic");
    const std::string face122(122, 'x');
    EXPECT_EQ(standard_font_name(face122, true, true), face122 + " Bold");
    const std::string face124(124, 'x');
    EXPECT_EQ(standard_font_name(face124, true, true), face124);
    EXPECT_EQ(pdf_font_name(face120, true, true), face120 + ",Italic");
}

TEST(FontNames, TimesFallbacks) {
    EXPECT_STREQ(printconv::times_font_name(false, false), "Times-Roman");
    EXPECT_STREQ(printconv::times_font_name(true, false), "Times-Bold");
    EXPECT_STREQ(printconv::times_font_name(false, true), "Times-Italic");
    EXPECT_STREQ(printconv::times_font_name(true, true), "Times-BoldItalic");
}

TEST(FontNames, GlyphNamesOfTheCodePage) {
    struct Case {
        int code;
        std::uint16_t character;
        const char* name;  // empty: as Windows-1252 has it
    };
    const Case cases[] = {
        {0x41, 0x0041, ""},           // A, as everywhere
        {0x8A, 0x0160, ""},           // S caron where Windows-1252 has it too
        {0x88, 0x20AC, "Euro"},       // the euro sign moved: WinAnsiEncoding's name
        {0xC0, 0x0410, "afii10017"},  // Cyrillic A: the glyph list's name
        {0xA3, 0x0141, "Lslash"},     // L with stroke
        {0xB9, 0x2116, "afii61352"},  // numero sign
        {0x81, 0x0403, "afii10052"},  // a code Windows-1252 leaves empty
        {0xFE, 0x4E00, "uni4E00"},    // not in the glyph list
    };
    printconv::CodeToUnicode characters{};
    for (const Case& c : cases)
        characters[c.code] = c.character;
    const auto names = printconv::code_page_glyph_names(characters);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(names[c.code], c.name);
    }
    // A code the code page does not define gets no name.
    EXPECT_EQ(names[0x42], "");
}

// Each code of the system code page keeps its own character, also where the converter composes
// letters with points: in Windows-1255 TAV is 0xFA, and 0xFB, 0xFC are undefined.
TEST(CodePageCharacters, HebrewKeepsEachLetterOnItsOwnCode) {
    brevilo_test::TempRoot root;
    ASSERT_TRUE(platform::set_profile_string("System", "CodePage", "WINDOWS-1255"));
    const printconv::CodeToUnicode characters = printconv::system_code_page_characters();
    EXPECT_EQ(characters[0xE0], 0x05D0);  // ALEF
    EXPECT_EQ(characters[0xFA], 0x05EA);  // TAV
    EXPECT_EQ(characters[0xFB], std::nullopt);
    EXPECT_EQ(characters[0xFC], std::nullopt);
    EXPECT_EQ(characters[0xFD], 0x200E);  // left-to-right mark
    EXPECT_EQ(characters[0xC0], 0x05B0);  // SHEVA, a point
}

}  // namespace
