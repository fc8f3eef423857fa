#include "platform/codepage/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <stdexcept>

#include "platform/registry/registry.h"
#include "temp_root.h"

namespace {

using brevilo_test::TempRoot;

TEST(Codepage, GruesseEuroRoundTripsThroughWindows1252) {
    TempRoot root;
    EXPECT_EQ(platform::system_code_page(), "WINDOWS-1252");
    const std::string utf8 =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC";  // "Grüße €"
    const std::string system = platform::utf8_to_system(utf8);
    EXPECT_EQ(system,
              "Gr\xFC\xDF"
              "e \x80");
    EXPECT_EQ(platform::system_to_utf8(system), utf8);
    const std::u16string wide = platform::system_to_utf16(system);
    EXPECT_EQ(wide, u"Gr\u00FC\u00DFe \u20AC");
    EXPECT_EQ(platform::utf16_to_system(wide), system);
}

TEST(Codepage, WhatCannotConvertIsMarkedNotDropped) {
    TempRoot root;
    struct Case {
        const char* what;
        std::string input;
        std::string expected;
        bool toSystem;
    };
    const Case cases[] = {
        {"unmappable character", "a\xE6\x97\xA5z", "a?z", true},
        {"only what the code page lacks replaced", "J\xC3\xB5geva \xE6\x97\xA5", "J\xF5geva ?",
         true},
        {"truncated UTF-8 at end", "ab\xC3", "ab?", true},
        {"stray continuation byte", "a\x80z", "a?z", true},
        {"undefined 1252 byte", "a\x81z", "a\xEF\xBF\xBDz", false},
        {"empty", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(
            c.toSystem ? platform::utf8_to_system(c.input) : platform::system_to_utf8(c.input),
            c.expected);
    }
    // A lone surrogate and a character outside the code page each become one '?'.
    EXPECT_EQ(platform::utf16_to_system(std::u16string{u'a', char16_t(0xD800), u'b'}), "a?b");
    EXPECT_EQ(platform::utf16_to_system(u"x\U0001F600y"), "x?y");
}

// Windows-1252 into Unicode goes by a table of our own, not through iconv: for every byte, and
// under each name of the code page, the result must be what iconv gives (the replacement
// character for the bytes iconv does not convert).
TEST(Codepage, Windows1252IntoUnicodeAgreesWithIconvForEveryByte) {
    TempRoot root;
    iconv_t toUtf8 = ::iconv_open("UTF-8", "WINDOWS-1252");
    ASSERT_NE(toUtf8, reinterpret_cast<iconv_t>(-1));
    std::string all;
    std::string expectedAll;
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        char in = static_cast<char>(code);
        char out[8];
        char* inPtr = &in;
        char* outPtr = out;
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof out;
        ::iconv(toUtf8, nullptr, nullptr, nullptr, nullptr);
        const bool converted =
            ::iconv(toUtf8, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
        const std::string expected =
            converted ? std::string(out, static_cast<std::size_t>(outPtr - out)) : "\xEF\xBF\xBD";
        const std::string byte(1, in);
        EXPECT_EQ(platform::system_to_utf8(byte), expected);
        EXPECT_EQ(platform::convert_to_utf8(byte, "cp1252"), expected);
        // The same character as one UTF-16 unit (every one of them is in the first plane).
        const auto unit = [](const std::string& u) -> char16_t {
            const auto b = [&u](std::size_t i) { return static_cast<unsigned char>(u[i]); };
            if (u.size() == 1) return b(0);
            if (u.size() == 2) return static_cast<char16_t>((b(0) & 0x1F) << 6 | (b(1) & 0x3F));
            return static_cast<char16_t>((b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F));
        };
        EXPECT_EQ(platform::system_to_utf16(byte), std::u16string(1, unit(expected)));
        all += in;
        expectedAll += expected;
    }
    ::iconv_close(toUtf8);
    EXPECT_EQ(platform::system_to_utf8(all), expectedAll);
    EXPECT_EQ(platform::system_to_utf16(all).size(), 256u);
}

TEST(Codepage, RegistryChoosesTheCodePage) {
    TempRoot root;
    ASSERT_TRUE(platform::set_profile_string("System", "CodePage", "ISO-8859-15"));
    EXPECT_EQ(platform::system_code_page(), "ISO-8859-15");
    EXPECT_EQ(platform::utf8_to_system("\xE2\x82\xAC"), "\xA4");
    // A name iconv does not know keeps the default rather than breaking every conversion.
    ASSERT_TRUE(platform::set_profile_string("System", "CodePage", "NO-SUCH-CODESET"));
    EXPECT_EQ(platform::system_code_page(), "WINDOWS-1252");
}

TEST(Codepage, UnknownExplicitCodeSetThrows) {
    EXPECT_THROW(platform::convert_to_utf8("x", "NO-SUCH-CODESET"), std::invalid_argument);
}

TEST(Codepage, LongInputCrossesTheConversionBuffer) {
    TempRoot root;
    std::string utf8;
    for (int i = 0; i < 3000; ++i)
        utf8 += "\xC3\xA4";  // "ä" x 3000
    std::string system = platform::utf8_to_system(utf8);
    EXPECT_EQ(system, std::string(3000, '\xE4'));
    EXPECT_EQ(platform::system_to_utf8(system), utf8);
}

}  // namespace
