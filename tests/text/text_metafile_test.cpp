// Text records replayed into a page metafile, read back with the metafile reader: the logical
// font, the characters centred in their cells, the clip and the background rectangle.

#include <gtest/gtest.h>

#include "../platform/temp_root.h"
#include "platform/codepage/codepage.h"
#include "platform/emf/emf_reader.h"
#include "platform/emf/metafile_dc.h"
#include "platform/gdi/font.h"
#include "platform/registry/registry.h"
#include "printconv/pagexlate/metafile_characters.h"
#include "printconv/pagexlate/text_output.h"
#include "text_record_builder.h"

namespace {

namespace emf = platform::emf;
using text_test::TextBuilder;

class TextMetafile : public ::testing::Test {
  protected:
    TextMetafile() {
        emf::MetafileSetup setup;
        setup.reference = {{2480, 3508}, {210, 297}};
        dc = emf::MetafileDC::create_in_memory(setup);
        dc->set_viewport_org({100, 50});
    }

    std::vector<emf::EmfRecord> finish() {
        EXPECT_TRUE(dc->close());
        std::string error;
        auto parsed = emf::EnhMetafile::parse(dc->take_bytes(), &error);
        EXPECT_TRUE(parsed) << error;
        if (!parsed) return {};
        metafile = std::make_unique<emf::EnhMetafile>(std::move(*parsed));
        return metafile->records();
    }

    template <typename View>
    std::vector<View> all(const std::vector<emf::EmfRecord>& records) {
        std::vector<View> views;
        for (const auto& record : records) {
            if (const auto* view = std::get_if<View>(&record.view)) views.push_back(*view);
        }
        return views;
    }

    void draw(TextBuilder& text) {
        printconv::draw_text_metafile(*dc, cache, text.record(), [this] { return ttfEmbeding; });
    }

    std::unique_ptr<emf::MetafileDC> dc;
    std::unique_ptr<emf::EnhMetafile> metafile;
    printconv::MetafileObjectCache cache;
    std::int32_t ttfEmbeding = 0;
};

// The metafile's text characters, looked up a byte at a time, are the units a conversion of the
// whole text gives: in the default single-byte code page (its undefined codes too) and in
// multi-byte code sets, whose lead bytes convert only with what follows them.
TEST(MetafileCharacters, SameUnitsAsAConversionOfTheWholeText) {
    brevilo_test::TempRoot root;
    std::string everyByte;
    for (int code = 0; code < 256; ++code)
        everyByte += static_cast<char>(code);
    const std::vector<std::string> texts = {"Rechnung 4711",
                                            "Gr\xFC\xDF"
                                            "e \x80 5,00",
                                            "\x81\x8D\x8F\x90\x9D",
                                            "\xC3\xA4\xC3",
                                            "\x82\xA0\x82",
                                            "",
                                            everyByte};
    for (const char* codePage : {"", "UTF-8", "SHIFT_JIS", "ISO-8859-5"}) {
        SCOPED_TRACE(codePage);
        if (*codePage != '\0') {
            ASSERT_TRUE(platform::set_profile_string("System", "CodePage", codePage));
        }
        printconv::MetafileCharacters characters;  // one per job, and so per code page
        for (int round = 0; round < 2; ++round) {  // the bytes asked before, and again
            for (const std::string& text : texts) {
                const std::span<const std::uint8_t> bytes(
                    reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
                EXPECT_EQ(characters.to_utf16(bytes), platform::system_to_utf16(text)) << text;
            }
        }
    }
}

TEST_F(TextMetafile, InstalledFaceCharacterByCharacterAtItsCells) {
    TextBuilder text("iW", "DejaVu Sans", 110, 10);
    text.at(20, 30).advances({40, 60});
    text.record().clip = {0, 0, 499, 299};
    text.record().outPrecision = 3;
    text.record().pitchAndFamily = 34;
    draw(text);
    // The same font again: no second font object.
    TextBuilder again("x", "DejaVu Sans", 110, 10);
    again.record().outPrecision = 3;
    again.record().pitchAndFamily = 34;
    draw(again);
    const auto records = finish();

    const auto fonts = all<emf::CreateFontRecord>(records);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0].font.faceName, "DejaVu Sans");
    EXPECT_EQ(fonts[0].font.height, -100);  // the character height
    EXPECT_EQ(fonts[0].font.quality, 2);
    EXPECT_EQ(fonts[0].font.outPrecision, 3);
    EXPECT_EQ(fonts[0].font.pitchAndFamily, 34);

    // Upright text is one call: the first character's place, then a step from each place to
    // the next; each character stands at its cell's origin, as the PDF places it, and the last
    // step is the last character's advance.
    const auto texts = all<emf::ExtTextOutRecord>(records);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, u"iW");
    EXPECT_EQ(texts[0].reference, (emf::Point{20, 30}));
    EXPECT_EQ(texts[0].dx, (std::vector<std::int32_t>{40, 60}));
    EXPECT_EQ(texts[1].reference, (emf::Point{0, 0}));

    // The clip in device coordinates (viewport origin added), right and bottom exclusive.
    const auto clips = all<emf::ClipRegionRecord>(records);
    ASSERT_FALSE(clips.empty());
    ASSERT_EQ(clips[0].rects.size(), 1u);
    EXPECT_EQ(clips[0].rects[0], (emf::Rect{100, 50, 600, 350}));
}

TEST_F(TextMetafile, FacesNotInstalledOrReplacedBecomeTimesNewRoman) {
    TextBuilder alias("a", "Arial", 110, 10);  // only an alias here, not an installed face
    draw(alias);
    ttfEmbeding = printconv::TTF_REPLACE_BY_TIMES;
    TextBuilder replaced("b", "DejaVu Sans", 120, 10);
    draw(replaced);
    const auto fonts = all<emf::CreateFontRecord>(finish());
    ASSERT_EQ(fonts.size(), 2u);
    for (const auto& font : fonts) {
        EXPECT_EQ(font.font.faceName, "Times New Roman");
        EXPECT_EQ(font.font.quality, 0);
    }
    EXPECT_EQ(fonts[0].font.height, 110);  // the cell height
    EXPECT_EQ(fonts[1].font.height, 120);
}

TEST_F(TextMetafile, OpaqueBackgroundClearsThePenAndBrushKeys) {
    TextBuilder text("a", "DejaVu Sans", 110, 10);
    text.record().options = printconv::spool::ETO_OPAQUE;
    text.record().opaque = {10, 10, 49, 29};
    text.record().backgroundColour = 0x00D9D9D9;
    draw(text);
    EXPECT_NE(cache.penKey.style, printconv::spool::PS_SOLID);
    EXPECT_NE(cache.brushKey.style, printconv::spool::BS_SOLID);
    const auto records = finish();
    const auto brushes = all<emf::CreateBrushRecord>(records);
    ASSERT_EQ(brushes.size(), 1u);
    EXPECT_EQ(brushes[0].brush.color, 0x00D9D9D9u);
    const auto boxes = all<emf::BoxRecord>(records);
    bool rectangle = false;
    for (const auto& box : boxes)
        rectangle |= box.box == emf::Rect{10, 10, 50, 30};
    EXPECT_TRUE(rectangle);
}

}  // namespace
