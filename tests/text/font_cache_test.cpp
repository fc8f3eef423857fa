// The job's font cache: a font is realised once per request, and a request that differs in any
// field that changes the realised font is realised on its own. The job's kept font selections.

#include <gtest/gtest.h>

#include "printconv/pagexlate/font_cache.h"
#include "printconv/pagexlate/font_selection_cache.h"
#include "text_record_builder.h"

namespace {

platform::LogicalFont arial(std::int32_t height, std::int32_t weight = platform::FW_NORMAL) {
    platform::LogicalFont request;
    request.height = height;
    request.weight = weight;
    request.faceName = "Arial";
    return request;
}

TEST(FontCache, RealisesEachRequestOnce) {
    printconv::FontCache cache;
    const platform::Font* first = cache.realise(arial(50));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache.realise(arial(50)), first);
    EXPECT_EQ(cache.size(), 1u);

    const platform::Font* bigger = cache.realise(arial(100));
    const platform::Font* bold = cache.realise(arial(50, platform::FW_BOLD));
    EXPECT_NE(bigger, first);
    EXPECT_NE(bold, first);
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_GT(bigger->text_metrics().height, first->text_metrics().height);
}

TEST(FontCache, StaysBoundedUnderManySizes) {
    printconv::FontCache cache;
    for (std::int32_t height = 1; height <= 400; ++height)
        cache.realise(arial(height));
    EXPECT_LE(cache.size(), 128u);
    EXPECT_NE(cache.realise(arial(400)), nullptr);
}

// Kept font selections: found only for the same font fields in the same writer, and bounded.
TEST(FontSelectionCache, FindsOnlyTheSameFontAndStaysBounded) {
    printconv::FontSelectionCache selections;
    // Only the writers' identities matter here.
    const auto* writer = reinterpret_cast<const PdfWriter*>(&selections);
    const auto* otherWriter = reinterpret_cast<const PdfWriter*>(&writer);
    text_test::TextBuilder arial("a", "Arial", 110, 10);
    text_test::TextBuilder other("a", "Arimo", 110, 10);
    selections.remember(writer, arial.record(), {3, 0.5f, true, false});
    const auto* kept = selections.find(writer, arial.record());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->slot, 3);
    EXPECT_EQ(kept->horizontalScale, 0.5f);
    EXPECT_TRUE(kept->syntheticItalic);
    EXPECT_EQ(selections.find(writer, other.record()), nullptr);
    // Another writer's slots are not these: its first lookup finds nothing.
    EXPECT_EQ(selections.find(otherWriter, arial.record()), nullptr);
    arial.record().realizedWeight = 700;
    EXPECT_EQ(selections.find(writer, arial.record()), nullptr);

    for (std::int16_t height = 1; height <= 200; ++height) {
        arial.record().cellHeight = height;
        selections.remember(writer, arial.record(), {height, 1.0f, false, false});
    }
    EXPECT_LE(selections.size(), 64u);
    ASSERT_NE(selections.find(writer, arial.record()), nullptr);
    EXPECT_EQ(selections.find(writer, arial.record())->slot, 200);
}

}  // namespace
