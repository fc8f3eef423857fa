// Number text: the table of worked values, the same table under a comma-decimal locale, and a
// sweep against the C library's own "%.4g" rule.

#include <gtest/gtest.h>

#include <locale.h>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "pdfwriter/pdf.h"

namespace {

struct Case {
    float value;
    const char* text;
};

const Case CASES[] = {
    {0.5f, "0.5"},
    {72.0f, "72"},
    {595.2756f, "595.3"},
    {1234.56f, "1235"},
    {0.00005f, "0.00005"},
    {14400.0f, "14400.00"},
    {100000.0f, "100000"},
    {0.00001f, "0"},
    {0.000015f, "0"},  // the float lies just below the 0.000015 threshold
    {0.0000151f, "0.00002"},
    {32767.0f, "32767.00"},
    {1e-5f, "0"},
    {-0.00002f, "-0.00002"},
    {1.000005f, "1"},
    {0.0f, "0"},
    {-0.0f, "0"},
    {9999.5f, "9999.50"},  // rounds to 1.000e+04: exponent form
    {9999.4f, "9999"},
    {0.00009999f, "0.00010"},  // 9.999e-05: exponent form
    {0.0001f, "0.0001"},
    {12.125f, "12.12"},  // an exact tie rounds to even
    {-1234.5f, "-1234"},
    {99.995f, "100"},
    {32767.5f, "32768"},
    {32768.0f, "32768"},
    {1e20f, "100000002004087734272"},
    {3.4e38f, "339999995214436424907732413799364296704"},
    {-612.0f, "-612"},
    {0.012345f, "0.01235"},
};

std::string format(float value) {
    char buffer[PDF_REAL_BUFFER];
    return pdf_format_real(buffer, value);
}

// The rule written out with the C library, in the C locale.
std::string reference(float value) {
    double x = value;
    double ax = std::fabs(x);
    if (ax < 1.5e-05) return "0";
    char text[64];
    std::snprintf(text, sizeof text, "%.4g", x);
    if (std::strchr(text, 'e') != nullptr) {
        const char* form = ax < 1 ? "%1.5f" : ax <= 32767 ? "%1.2f" : "%1.0f";
        std::snprintf(text, sizeof text, form, x);
    }
    return text;
}

void expect_table() {
    for (const Case& c : CASES)
        EXPECT_EQ(format(c.value), c.text) << "value " << c.value;
}

TEST(PdfFormatReal, WorkedValues) {
    expect_table();
}

TEST(PdfFormatReal, WorkedValuesUnderCommaDecimalLocale) {
    locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    if (german == static_cast<locale_t>(0)) {
        GTEST_SKIP() << "de_DE.UTF-8 is not available (scripts/test-locales generates it)";
    }
    std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    locale_t previous = uselocale(german);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    EXPECT_STREQ(probe, "0,5") << "the locale should print a decimal comma";
    expect_table();
    uselocale(previous);
    std::setlocale(LC_ALL, saved.c_str());
    freelocale(german);
}

TEST(PdfFormatReal, NotANumberAndInfinityWriteZero) {
    EXPECT_EQ(format(std::numeric_limits<float>::quiet_NaN()), "0");
    EXPECT_EQ(format(std::numeric_limits<float>::infinity()), "0");
    EXPECT_EQ(format(-std::numeric_limits<float>::infinity()), "0");
}

// Every binade from below the threshold to the largest float, at random and at the decimal
// boundaries where rounding changes the form.
TEST(PdfFormatReal, AgreesWithTheCLibraryRule) {
    std::mt19937 random(20240501);
    std::uniform_int_distribution<std::uint32_t> bits(0, 0x7F7FFFFFu);
    int checked = 0;
    for (int i = 0; i < 300000; ++i) {
        std::uint32_t pattern = bits(random);
        float value;
        std::memcpy(&value, &pattern, sizeof value);
        if ((i & 1) != 0) value = -value;
        ASSERT_EQ(format(value), reference(value)) << "bits " << pattern;
        ++checked;
    }
    // Dense around every power of ten and the 32767 limit, where the form switches.
    for (double edge : {1.5e-5, 1e-4, 1e-3, 1e-2, 0.1, 1.0, 10.0, 100.0, 1000.0, 9999.5, 10000.0,
                        32767.0, 100000.0}) {
        float value = static_cast<float>(edge);
        for (int step = 0; step < 2000; ++step)
            value = std::nextafter(value, 0.0f);
        for (int step = 0; step < 4000; ++step) {
            ASSERT_EQ(format(value), reference(value)) << "value " << value;
            value = std::nextafter(value, 1e30f);
            ++checked;
        }
    }
    // Decimal ties with few digits: n / 2^k for small n and k.
    for (int n = 1; n < 40000; ++n) {
        for (int k = 0; k <= 12; ++k) {
            float value = std::ldexp(static_cast<float>(n), -k);
            ASSERT_EQ(format(value), reference(value)) << "value " << value;
        }
    }
    EXPECT_GT(checked, 300000);
}

}  // namespace
