// Font names: the standard-font table with its style words, PDF names, the Times fall-backs.

#include "printconv/pagexlate/font_selection.h"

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

}  // namespace
