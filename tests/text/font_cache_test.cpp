// The job's font cache: a font is realised once per request, and a request that differs in any
// field that changes the realised font is realised on its own.

#include <gtest/gtest.h>

#include "printconv/pagexlate/font_cache.h"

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

}  // namespace
