#include "printconv/job/settings.h"

#include <gtest/gtest.h>

#include "platform/bytes/bytes.h"
#include "tests/support/printer_fixture.h"

namespace printconv {
namespace {

using Bytes = std::vector<std::uint8_t>;

class SettingsTest : public brevilo_test::PrinterFixture {};

TEST_F(SettingsTest, SizeValueDecidesWhatIsRead) {
    set_text("Betr", "Rechnung");
    EXPECT_EQ(read_setting_text(printer(), "Betr"), "Rechnung");
    EXPECT_EQ(read_setting(printer(), "Betr")->size(), 9u);

    // Size 0 with a value present: missing.
    set_raw("Empf", {'a', 0}, platform::le_bytes<std::uint32_t>(0));
    EXPECT_FALSE(read_setting(printer(), "Empf"));
    // No size value at all: missing.
    ASSERT_TRUE(printer().get_data("Einf") == std::nullopt);
    EXPECT_FALSE(read_setting_text(printer(), "Einf"));
    // A value longer than its size cannot be read in full: missing.
    set_raw("Einf", {'a', 'b', 'c', 0}, platform::le_bytes<std::uint32_t>(2));
    EXPECT_FALSE(read_setting(printer(), "Einf"));
    // A size value longer than 4 bytes does not fit its buffer: missing.
    set_raw("Farb", platform::le_bytes<std::int32_t>(3), Bytes{4, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(read_setting(printer(), "Farb"));
    // An absurd size is a block that cannot be allocated: missing.
    set_raw("Swartz", platform::le_bytes<std::int32_t>(1), platform::le_bytes(0xFFFFFFF0u));
    EXPECT_FALSE(read_setting(printer(), "Swartz"));
}

TEST_F(SettingsTest, ShortValuesFillTheFrontOfAZeroBlock) {
    // A size of 4 over 2 stored bytes reads as a zero-extended number.
    set_raw("PdfSelection", Bytes{0x01, 0x01}, platform::le_bytes<std::uint32_t>(4));
    EXPECT_EQ(read_setting_number(printer(), "PdfSelection"), 0x0101);
    // A text without its NUL ends with the stored bytes.
    set_raw("Betr", Bytes{'A', 'B'});
    EXPECT_EQ(read_setting_text(printer(), "Betr"), "AB");
    // A size value of 2 bytes is a zero-extended count.
    set_raw("Empf", Bytes{'x', 0}, Bytes{2, 0});
    EXPECT_EQ(read_setting_text(printer(), "Empf"), "x");
}

TEST_F(SettingsTest, NumbersNeedExactlyFourBytesExceptMail) {
    set_number("Versenden", -1);
    EXPECT_EQ(read_setting_number(printer(), "Versenden"), -1);
    set_raw("TifDatei", Bytes{1, 0});
    EXPECT_EQ(read_setting_number(printer(), "TifDatei"), std::nullopt);
    EXPECT_EQ(read_setting_number(printer(), "TifDatei", 7), 7);
    set_raw("JpegDatei", Bytes{1, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(read_setting_number(printer(), "JpegDatei", 7), 7);

    EXPECT_EQ(read_mail_setting(printer()), 1);  // missing
    set_raw("Mail", Bytes{0, 0});
    EXPECT_EQ(read_mail_setting(printer()), 1);  // too short: the default
    set_raw("Mail", Bytes{0, 0, 0, 0, 9, 9});
    EXPECT_EQ(read_mail_setting(printer()), 0);  // first four bytes of a longer value
    set_number("Mail", 2);
    EXPECT_EQ(read_mail_setting(printer()), 2);
}

Bytes list_bytes(std::int16_t count,
                 const std::vector<std::pair<std::string, std::int16_t>>& items) {
    Bytes out = platform::le_bytes(count);
    for (const auto& [path, first] : items) {
        out.insert(out.end(), path.begin(), path.end());
        out.push_back(0);
        for (std::int16_t i = 0; i < 5; ++i)
            platform::append_le(out, static_cast<std::int16_t>(first + i));
    }
    return out;
}

TEST(SettingList, ParsesAndRefuses) {
    EXPECT_FALSE(parse_setting_list(Bytes{}));
    EXPECT_FALSE(parse_setting_list(Bytes{1}));
    EXPECT_EQ(parse_setting_list(list_bytes(0, {{"a.bmp", 1}}))->count(), 0u);
    EXPECT_EQ(parse_setting_list(list_bytes(-3, {{"a.bmp", 1}}))->count(), 0u);

    auto two = parse_setting_list(list_bytes(2, {{"/srv/logo.bmp", 10}, {"b.bmp", -2}}));
    ASSERT_EQ(two->count(), 2u);
    const SettingListItem* first = setting_list_item(*two, 0);
    EXPECT_EQ(first->path, "/srv/logo.bmp");
    EXPECT_EQ(first->x, 10);
    EXPECT_EQ(first->y, 11);
    EXPECT_EQ(first->width, 12);
    EXPECT_EQ(first->height, 13);
    EXPECT_EQ(first->keepAspect, 14);
    EXPECT_EQ(first->image, -1);
    EXPECT_EQ(setting_list_item(*two, 1)->x, -2);
    EXPECT_EQ(setting_list_item(*two, 2), nullptr);
    EXPECT_EQ(setting_list_item(*two, -1), nullptr);

    // The count promises more items than are stored: those that are stored are kept.
    EXPECT_EQ(parse_setting_list(list_bytes(5, {{"a", 0}, {"b", 0}}))->count(), 2u);
    // An item cut off in its numbers is refused.
    Bytes cut = list_bytes(2, {{"a", 0}, {"b", 0}});
    cut.pop_back();
    EXPECT_EQ(parse_setting_list(cut)->count(), 1u);
    // An item cut off in its path is refused.
    Bytes unterminated = list_bytes(1, {});
    unterminated.insert(unterminated.end(), {'a', 'b', 'c'});
    EXPECT_EQ(parse_setting_list(unterminated)->count(), 0u);

    // A path of 260 bytes is dropped, its neighbours stay; 259 bytes are accepted.
    auto lengths = parse_setting_list(
        list_bytes(3, {{std::string(259, 'p'), 1}, {std::string(260, 'q'), 2}, {"last", 3}}));
    ASSERT_EQ(lengths->count(), 2u);
    EXPECT_EQ(setting_list_item(*lengths, 0)->path.size(), 259u);
    EXPECT_EQ(setting_list_item(*lengths, 1)->path, "last");
}

TEST_F(SettingsTest, ListThroughThePrinter) {
    EXPECT_FALSE(read_setting_list(printer(), "AuxiliarImages"));
    set_raw("AuxiliarImages", Bytes{5});
    EXPECT_FALSE(read_setting_list(printer(), "AuxiliarImages"));
    set_raw("AuxiliarImages", list_bytes(1, {{"logo.bmp", 4}}));
    auto list = read_setting_list(printer(), "AuxiliarImages");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 1u);
    EXPECT_EQ(list->items[0].path, "logo.bmp");
}

}  // namespace
}  // namespace printconv
