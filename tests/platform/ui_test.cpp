// Message boxes: a responder answers in tests; without a display the default button answers and
// the text goes to the debug output.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/ui.h"

namespace {

// Unsets the variables for the whole process and has no destructor to put them back, so tests that
// run later in the same binary see them unset too.
struct Headless {
    Headless() {
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(v);
    }
};

TEST(MessageBox, DefaultAnswersFollowTheButtonsAndTheDefaultIndex) {
    struct Case {
        platform::MessageButtons buttons;
        int defaultButton;
        platform::MessageResult expected;
    };
    // The index counts from zero in the order the buttons are named: 1 is No for YesNo, 2 is
    // Cancel for YesNoCancel.
    const Case cases[] = {
        {platform::MessageButtons::Ok, 0, platform::ID_OK},
        {platform::MessageButtons::Ok, 5, platform::ID_OK},  // out of range: the first
        {platform::MessageButtons::OkCancel, 1, platform::ID_CANCEL},
        {platform::MessageButtons::YesNo, 0, platform::ID_YES},
        {platform::MessageButtons::YesNo, 1, platform::ID_NO},
        {platform::MessageButtons::YesNoCancel, 2, platform::ID_CANCEL},
    };
    for (const auto& c : cases) {
        platform::MessageBoxRequest r;
        r.buttons = c.buttons;
        r.defaultButton = c.defaultButton;
        EXPECT_EQ(platform::default_answer(r), c.expected);
    }
}

TEST(MessageBox, HeadlessAnswersWithTheDefaultAndWritesTheText) {
    Headless headless;
    EXPECT_FALSE(platform::has_display());
    // Default index 1 makes the expected answer No, which tells it apart from simply taking the
    // first button.
    platform::MessageBoxRequest r{"Die Installation ist fehlgeschlagen.", "KORVAL Brevilo",
                                  platform::MessageButtons::YesNo, platform::MessageIcon::Warning,
                                  1, nullptr};
    // Capturing has to start before the call; GetCapturedStderr ends it and hands back the text.
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::message_box(r), platform::ID_NO);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Die Installation ist fehlgeschlagen."),
              std::string::npos);
}

TEST(MessageBox, AResponderSeesTheRequestAndAnswersIt) {
    std::string seen;
    auto previous = platform::set_message_box_responder([&](const platform::MessageBoxRequest& r) {
        seen = r.caption + "|" + r.text;
        return platform::ID_CANCEL;
    });
    // Index 0 is the OK button, so Cancel can only come from the responder.
    EXPECT_EQ(platform::message_box({"Text", "Caption", platform::MessageButtons::OkCancel,
                                     platform::MessageIcon::None, 0, nullptr}),
              platform::ID_CANCEL);
    EXPECT_EQ(seen, "Caption|Text");
    // The lambda holds a reference to the local seen, so it must be replaced before this test
    // returns.
    platform::set_message_box_responder(previous);
}

}  // namespace
