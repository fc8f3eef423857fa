/*
 * Checks the conversions between command-line arguments and stored setting bytes by calling the
 * codec directly, without starting the program. Encoders are compared with byte sequences written
 * out by hand, and the overlay list is also decoded again, whole and cut short. Input that cannot
 * be stored must throw AdminError, whereas damaged stored bytes give an empty result. Tests that
 * convert text set up a TempRoot first, since the code page is looked up there.
 */
#include "tools/brevilo-admin/setting_codec.h"

#include <gtest/gtest.h>

#include "../platform/temp_root.h"
#include "tools/brevilo-admin/admin_args.h"

namespace {

using brevilo_admin::AdminError;
using brevilo_admin::OverlayItem;
using brevilo_test::TempRoot;

TEST(SettingCodec, OverlayListBytesAreExactAndReadBack) {
    TempRoot root;  // the code page comes from the registry
    std::vector<OverlayItem> items{{"a.bmp", {1, -2, 300, 0x7FFF, 1}},
                                   {"\xC3\xBC", {0, 0, 0, 0, 0}}};
    auto stored = brevilo_admin::encode_overlay_list(items);
    EXPECT_EQ(stored.type, platform::ValueType::Binary);
    // Numbers are signed 16-bit, low byte first: -2 is FE FF, 300 is 0x012C and so 2C 01, and
    // 0x7FFF is the largest that fits.
    const std::vector<std::uint8_t> expected{
        2,    0,                                              // count
        'a',  '.', 'b',  'm',  'p',  0,                       // path
        1,    0,   0xFE, 0xFF, 0x2C, 0x01, 0xFF, 0x7F, 1, 0,  // five numbers
        0xFC, 0,                                              // "ü" in Windows-1252
        0,    0,   0,    0,    0,    0,    0,    0,    0, 0};
    EXPECT_EQ(stored.data, expected);

    auto back = brevilo_admin::decode_overlay_list(stored.data);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[1].path, "\xC3\xBC");
    EXPECT_EQ((*back)[0].numbers, items[0].numbers);

    // Every shortening of the bytes is refused, never read past.
    for (std::size_t cut = 0; cut < expected.size(); ++cut) {
        std::vector<std::uint8_t> shorter(expected.begin(), expected.begin() + cut);
        EXPECT_FALSE(brevilo_admin::decode_overlay_list(shorter)) << cut;
    }
}

TEST(SettingCodec, PathLimitIs259Bytes) {
    TempRoot root;
    EXPECT_NO_THROW(brevilo_admin::encode_overlay_list({{std::string(259, 'p'), {}}}));
    EXPECT_THROW(brevilo_admin::encode_overlay_list({{std::string(260, 'p'), {}}}), AdminError);
    // Counted in bytes of the code page, not of the UTF-8 argument: 259 x "ä" fits.
    std::string umlauts;
    for (int i = 0; i < 259; ++i)
        umlauts += "\xC3\xA4";
    // These are 518 bytes as UTF-8 but 259 in Windows-1252, so a check made before the conversion
    // would refuse them.
    EXPECT_NO_THROW(brevilo_admin::encode_overlay_list({{umlauts, {}}}));
}

TEST(SettingCodec, TextNumbersAndHex) {
    TempRoot root;
    auto text = brevilo_admin::encode_text(
        "C:\\Gr\xC3\xBC\xC3\x9F"
        "e");
    EXPECT_EQ(text.type, platform::ValueType::String);
    // The length 9 is given because the constructor would otherwise stop at the NUL, which belongs
    // to the stored text: eight characters and the terminator.
    EXPECT_EQ(std::string(text.data.begin(), text.data.end()), std::string("C:\\Gr\xFC\xDF"
                                                                           "e\0",
                                                                           9));
    EXPECT_THROW(brevilo_admin::encode_text("\xE6\x97\xA5"), AdminError);  // not in Windows-1252

    EXPECT_EQ(brevilo_admin::encode_number(-1).data,
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    // Blanks and colons may separate bytes, and digits may be in either case.
    EXPECT_EQ(brevilo_admin::encode_hex("01 ff:A0").data,
              (std::vector<std::uint8_t>{1, 0xFF, 0xA0}));
    EXPECT_TRUE(brevilo_admin::encode_hex("").data.empty());
    // Refused are a lone digit, a character that is no hex digit, and half a byte after a whole
    // one.
    for (const char* bad : {"1", "0g", "01 2", "x"}) {
        EXPECT_THROW(brevilo_admin::encode_hex(bad), AdminError) << bad;
    }

    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    // An empty value means that parsing must throw. Hex is taken as a 32-bit pattern, so
    // 0xFFFFFFFF gives -1, while decimal 2147483648 is one past the maximum and is refused.
    const Case numbers[] = {{"0", 0},
                            {"-2147483648", INT32_MIN},
                            {"2147483647", INT32_MAX},
                            {"0xFFFFFFFF", -1},
                            {"2147483648", {}},
                            {"", {}},
                            {"1.5", {}},
                            {"12x", {}},
                            {"0x", {}}};
    for (const Case& c : numbers) {
        SCOPED_TRACE(c.text);
        if (c.value) {
            EXPECT_EQ(brevilo_admin::parse_int32(c.text, "number"), *c.value);
        } else {
            EXPECT_THROW(brevilo_admin::parse_int32(c.text, "number"), AdminError);
        }
    }
    // One more than the largest signed 16-bit number, 32767.
    EXPECT_THROW(brevilo_admin::parse_int16("32768", "x"), AdminError);
}

}  // namespace
