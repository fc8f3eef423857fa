// The message box's answering parties and the display check: no Qt here, so that a program
// which shows no window links none. The windowed part installs the shower when it makes the
// application.

#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/debug/debug.h"
#include "platform/ui/ui.h"

namespace platform {

namespace {

// Answers a message box from the first party able to: an installed responder, then the shower if a
// display variable is set, then the request's default button. The two hooks share one
// mutex-guarded, process-wide record. The last resort also writes the caption and text to the
// debug output.
struct Answerers {
    std::mutex mutex;
    MessageBoxResponder responder;
    MessageBoxShower shower = nullptr;
};

Answerers& answerers() {
    static Answerers a;
    return a;
}

bool set_in_environment(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to an empty string counts as unset.
    return v != nullptr && *v != '\0';
}

}  // namespace

bool has_display() {
    return set_in_environment("DISPLAY") || set_in_environment("WAYLAND_DISPLAY") ||
           set_in_environment("QT_QPA_PLATFORM");
}

std::vector<MessageResult> message_answers(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
            return {ID_OK};
        case MessageButtons::OkCancel:
            return {ID_OK, ID_CANCEL};
        case MessageButtons::YesNo:
            return {ID_YES, ID_NO};
        case MessageButtons::YesNoCancel:
            return {ID_YES, ID_NO, ID_CANCEL};
    }
    // Reached only by a value outside the enumerators; default_answer needs a non-empty list for
    // front().
    return {ID_OK};
}

MessageBoxResponder set_message_box_responder(MessageBoxResponder r) {
    std::lock_guard<std::mutex> lock(answerers().mutex);
    return std::exchange(answerers().responder, std::move(r));
}

void set_message_box_shower(MessageBoxShower shower) {
    std::lock_guard<std::mutex> lock(answerers().mutex);
    answerers().shower = shower;
}

MessageResult default_answer(const MessageBoxRequest& request) {
    const auto answers = message_answers(request.buttons);
    const auto i = static_cast<std::size_t>(request.defaultButton);
    // Zero-based: with YesNo, 1 gives ID_NO, while 2 is out of range and gives ID_YES.
    return i < answers.size() ? answers[i] : answers.front();
}

MessageResult message_box(const MessageBoxRequest& request) {
    MessageBoxResponder r;
    MessageBoxShower shower = nullptr;
    {
        // Copy the hooks, then unlock before calling them: a responder that opens another box
        // would otherwise deadlock on this non-recursive mutex.
        std::lock_guard<std::mutex> lock(answerers().mutex);
        r = answerers().responder;
        shower = answerers().shower;
    }
    if (r) return r(request);
    if (has_display() && shower != nullptr) {
        // An empty result means nothing was shown, so the default answer below applies.
        if (auto answer = shower(request)) return *answer;
    }
    debug_output(request.caption + ": " + request.text);
    return default_answer(request);
}

}  // namespace platform
