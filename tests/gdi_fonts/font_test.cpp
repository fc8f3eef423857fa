// Realising logical fonts through the installed fonts: aliases, sizes, styles, metrics, data.

#include "platform/gdi/font.h"

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <fstream>
#include <iterator>

#include "printconv/pagexlate/truetype/truetype_font.h"

namespace {

using platform::Font;
using platform::LogicalFont;

LogicalFont request(const std::string& face, int height, int weight = 400, bool italic = false) {
    LogicalFont font;
    font.faceName = face;
    font.height = height;
    font.weight = weight;
    font.italic = italic;
    return font;
}

std::unique_ptr<Font> realise(const LogicalFont& logical) {
    auto font = Font::create(logical);
    if (!font) ADD_FAILURE() << "no font for " << logical.faceName;
    return font;
}

TEST(GdiFont, AliasesGiveTheMetricCompatibleFaceWithItsRealStyle) {
    struct Case {
        const char* face;
        int weight;
        bool italic;
        const char* family;
        bool realBold;
        bool realItalic;
    };
    const Case cases[] = {
        {"Arial", 400, false, "Liberation Sans", false, false},
        {"Arial", 700, false, "Liberation Sans", true, false},
        {"Arial", 700, true, "Liberation Sans", true, true},
        {"Times New Roman", 400, true, "Liberation Serif", false, true},
        {"Courier New", 400, false, "Liberation Mono", false, false},
        {"DejaVu Sans", 400, false, "DejaVu Sans", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.weight));
        auto font = realise(request(c.face, 100, c.weight, c.italic));
        ASSERT_TRUE(font);
        EXPECT_EQ(font->family(), c.family);
        EXPECT_TRUE(font->is_truetype());
        auto outline = font->outline_metrics();
        ASSERT_TRUE(outline);
        EXPECT_EQ((outline->fsSelection & platform::FS_SELECTION_BOLD) != 0, c.realBold);
        EXPECT_EQ((outline->fsSelection & platform::FS_SELECTION_ITALIC) != 0, c.realItalic);
    }
}

TEST(GdiFont, UnknownFaceStillRealisesSomeFont) {
    auto font = realise(request("No Such Face Anywhere", 50));
    ASSERT_TRUE(font);
    EXPECT_GT(font->text_metrics().height, 0);
}

TEST(GdiFont, PositiveHeightIsTheCellNegativeTheEm) {
    auto cell = realise(request("Arial", 100));
    ASSERT_TRUE(cell);
    const auto metrics = cell->text_metrics();
    EXPECT_EQ(metrics.height, 100);
    EXPECT_EQ(metrics.ascent + metrics.descent, 100);
    // Liberation Sans: win ascent 1854, descent 434 units of 2048: the em is 89.5 pixels.
    EXPECT_NEAR(cell->em_pixels(), 100.0 * 2048 / (1854 + 434), 1e-9);
    EXPECT_EQ(metrics.ascent, 81);
    EXPECT_EQ(metrics.internalLeading, 100 - 90);

    auto em = realise(request("Arial", -2048));
    ASSERT_TRUE(em);
    EXPECT_DOUBLE_EQ(em->em_pixels(), 2048.0);
    EXPECT_EQ(em->text_metrics().ascent, 1854);
    EXPECT_EQ(em->text_metrics().descent, 434);
}

TEST(GdiFont, AdvancesAndAverageWidthAgreeWithTheFontFile) {
    // At an em of unitsPerEm pixels a pixel is a font unit, so the file's numbers show directly.
    auto font = realise(request("DejaVu Sans", -2048));
    ASSERT_TRUE(font);
    auto data = font->font_data();
    ASSERT_TRUE(data);
    std::ifstream in(font->file(), std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    EXPECT_EQ(*data, file);

    auto parsed = printconv::parse_truetype(*data);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->unitsPerEm, 2048);
    for (char16_t c : {u'A', u'i', u'W', u' ', u'\u00e4', u'\u20ac'}) {
        SCOPED_TRACE(static_cast<int>(c));
        const auto glyph = printconv::glyph_for_code(*parsed, c);
        EXPECT_EQ(font->char_extent(c), printconv::advance_of(*parsed, glyph));
    }
    auto os2 = printconv::find_table(*parsed, "OS/2");
    ASSERT_TRUE(os2);
    const auto table = printconv::table_bytes(*parsed, *os2);
    const int xAvgCharWidth = static_cast<std::int16_t>(table[2] << 8 | table[3]);
    EXPECT_EQ(font->outline_metrics()->aveCharWidth, xAvgCharWidth);
    EXPECT_EQ(font->outline_metrics()->emSquare, 2048u);
}

TEST(GdiFont, FaceEnumerationUsesNoAliasesAndExactNames) {
    EXPECT_EQ(platform::face_is_truetype("Liberation Sans"), true);
    EXPECT_EQ(platform::face_is_truetype("liberation serif"), true);
    EXPECT_EQ(platform::face_is_truetype("DejaVu Sans Condensed"), true);
    // An alias is not an installed face, and fontconfig's loose matching of blanks is refused.
    EXPECT_EQ(platform::face_is_truetype("Arial"), std::nullopt);
    EXPECT_EQ(platform::face_is_truetype("LiberationSans"), std::nullopt);
    EXPECT_EQ(platform::face_is_truetype(""), std::nullopt);
}

TEST(GdiFont, FaceNamesComeInTheSystemCodePage) {
    // "Liberation Sans" with a Latin-1 letter that no installed face has: converted, not garbled
    // into another face's name.
    EXPECT_EQ(platform::face_is_truetype("Liberation Sans \xE4"), std::nullopt);
    auto font = realise(request("Liberation Sans \xE4", 40));
    ASSERT_TRUE(font);
}

}  // namespace

namespace {

// fontconfig keeps its configuration and caches for the life of the process; releasing them at
// the end lets the leak checker see only what the code under test keeps.
class FontconfigRelease : public ::testing::Environment {
  public:
    void TearDown() override { FcFini(); }
};
const auto* const fontconfigRelease =
    ::testing::AddGlobalTestEnvironment(new FontconfigRelease);  // gtest takes ownership

}  // namespace
