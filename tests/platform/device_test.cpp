/*
 * Checks the size, pixel count and resolution that printer and screen contexts report. The fixture
 * registers one printer; the printer tests open it with a DeviceMode, whose mask decides which
 * fields count, and compare the figures. The screen test takes its figures from the "Screen"
 * profile section instead.
 */
#include "platform/gdi/device.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"
#include "temp_root.h"

namespace {

using brevilo_test::TempRoot;
using platform::DeviceCap;
using platform::DeviceContext;
using platform::DeviceMode;

// Sizes are in millimetres, resolutions in pixels. The initialisers in caps_of and in the tables
// go by position, so the field order must stay.
struct Caps {
    int horzSize, vertSize, horzRes, vertRes;
};

Caps caps_of(const DeviceContext& dc) {
    return {dc.caps(DeviceCap::HORZSIZE), dc.caps(DeviceCap::VERTSIZE), dc.caps(DeviceCap::HORZRES),
            dc.caps(DeviceCap::VERTRES)};
}

// Names all three fields in the mask; a value set without its bit would be ignored.
DeviceMode mode(std::int16_t paper, std::int16_t orientation, std::int16_t dpi) {
    DeviceMode m;
    m.fields = platform::DM_ORIENTATION | platform::DM_PAPERSIZE | platform::DM_PRINTQUALITY;
    m.paperSize = paper;
    m.orientation = orientation;
    m.printQuality = dpi;
    return m;
}

class Device : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::DriverInfo3 driver;
        driver.name = "KORVAL BV Deu";
        ASSERT_TRUE(platform::add_printer_driver(driver));
        platform::PrinterInfo2 info;
        info.printerName = "KORVAL Brevilo";
        info.driverName = driver.name;
        ASSERT_TRUE(platform::add_printer(info));
    }
    TempRoot root;
};

TEST_F(Device, A4At600DpiPortraitAndLandscape) {
    auto dc = DeviceContext::create_printer(
        "KORVAL Brevilo", mode(platform::DMPAPER_A4, platform::DMORIENT_PORTRAIT, 600));
    ASSERT_TRUE(dc);
    Caps portrait = caps_of(*dc);
    EXPECT_EQ(portrait.horzSize, 210);
    EXPECT_EQ(portrait.vertSize, 297);
    // Whole pixels on the paper: 4960.6 and 7015.7 are cut, not rounded.
    EXPECT_EQ(portrait.horzRes, 4960);
    EXPECT_EQ(portrait.vertRes, 7015);
    EXPECT_EQ(dc->caps(DeviceCap::LOGPIXELSX), 600);
    EXPECT_EQ(dc->caps(DeviceCap::LOGPIXELSY), 600);

    // A reset takes only the fields its mask names.
    DeviceMode landscape;
    landscape.fields = platform::DM_ORIENTATION;
    landscape.orientation = platform::DMORIENT_LANDSCAPE;
    landscape.paperSize = platform::DMPAPER_LETTER;  // not in the mask: ignored
    landscape.printQuality = 72;
    ASSERT_TRUE(dc->reset(landscape));
    Caps turned = caps_of(*dc);
    // Landscape swaps width and height in both units. The pixel counts also show that 600 dpi and
    // A4 were kept, not the 72 dpi and Letter set above.
    EXPECT_EQ(turned.horzSize, 297);
    EXPECT_EQ(turned.vertSize, 210);
    EXPECT_EQ(turned.horzRes, 7015);
    EXPECT_EQ(turned.vertRes, 4960);
}

TEST_F(Device, PaperCodesAt600Dpi) {
    struct Case {
        std::int16_t code;
        Caps expected;
    };
    // Millimetres are rounded while pixels are cut: Letter is 215.9 mm wide and gives 216, B4 at
    // 257 mm comes to 6070.9 pixels and gives 6070.
    const Case cases[] = {
        {platform::DMPAPER_LETTER, {216, 279, 5100, 6600}},
        {platform::DMPAPER_LEGAL, {216, 356, 5100, 8400}},
        {platform::DMPAPER_EXECUTIVE, {184, 267, 4350, 6300}},
        {platform::DMPAPER_A3, {297, 420, 7015, 9921}},
        {platform::DMPAPER_A4, {210, 297, 4960, 7015}},
        {platform::DMPAPER_A5, {148, 210, 3496, 4960}},
        {platform::DMPAPER_B4, {257, 364, 6070, 8598}},
        {platform::DMPAPER_B5, {182, 257, 4299, 6070}},
        {999, {210, 297, 4960, 7015}},  // unknown paper: A4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto dc = DeviceContext::create_printer("KORVAL Brevilo",
                                                mode(c.code, platform::DMORIENT_PORTRAIT, 600));
        ASSERT_TRUE(dc);
        Caps got = caps_of(*dc);
        EXPECT_EQ(got.horzSize, c.expected.horzSize);
        EXPECT_EQ(got.vertSize, c.expected.vertSize);
        EXPECT_EQ(got.horzRes, c.expected.horzRes);
        EXPECT_EQ(got.vertRes, c.expected.vertRes);
    }
    // The lookup itself finds nothing for an unknown code; falling back to A4 is left to the
    // device context.
    EXPECT_FALSE(platform::paper_size(999));
    // The pixel width does not come from this rounded figure: 1842 tenths at 600 dpi would give
    // 4351, while the table expects 4350, which is 7.25 inches times 600.
    EXPECT_EQ(platform::paper_size(platform::DMPAPER_EXECUTIVE)->widthTenthMm, 1842);
}

TEST_F(Device, MissingFieldsAndPrintersTakeDefaults) {
    auto dc = DeviceContext::create_printer("KORVAL Brevilo", DeviceMode{});  // empty mask
    ASSERT_TRUE(dc);
    EXPECT_EQ(dc->caps(DeviceCap::LOGPIXELSX), 300);
    EXPECT_EQ(dc->caps(DeviceCap::HORZRES), 2480);  // A4 portrait at 300 dpi
    // Printer names are matched with their case, so this one is not found.
    EXPECT_FALSE(DeviceContext::create_printer("korval brevilo", DeviceMode{}));
}

TEST_F(Device, ScreenComesFromTheProfile) {
    auto screen = DeviceContext::create_screen();
    EXPECT_FALSE(screen->is_printer());
    EXPECT_FALSE(screen->reset(DeviceMode{}));
    Caps defaults = caps_of(*screen);
    EXPECT_EQ(defaults.horzRes, 1024);
    EXPECT_EQ(defaults.vertRes, 768);
    // The size does not follow from the resolution: 1024 pixels at 96 dpi would be about 271 mm.
    EXPECT_EQ(defaults.horzSize, 320);
    EXPECT_EQ(defaults.vertSize, 240);
    EXPECT_EQ(screen->caps(DeviceCap::LOGPIXELSY), 96);

    ASSERT_TRUE(platform::set_profile_string("Screen", "Width", "1920"));
    ASSERT_TRUE(platform::set_profile_string("Screen", "Dpi", "abc"));  // malformed: default
    // A new context is opened after the profile changed, so nothing here depends on an open one
    // noticing it. The malformed Dpi does not keep Width from being used.
    screen = DeviceContext::create_screen();
    EXPECT_EQ(screen->caps(DeviceCap::HORZRES), 1920);
    EXPECT_EQ(screen->caps(DeviceCap::LOGPIXELSX), 96);
}

}  // namespace
