#pragma once
// Message boxes and the display check, in Qt.
//
// Every message box goes through one responder. The default responder shows a QMessageBox when a
// display is there; without one (or without a QApplication) it answers with the default button
// and writes the text to the debug output. Tests install their own responder, so no test waits
// for a click.

#include <functional>
#include <string>

class QWidget;

namespace platform {

enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageResult { Ok, Cancel, Yes, No };

struct MessageBoxRequest {
    QWidget* owner = nullptr;  // no owner: a top-level box
    std::string text;          // UTF-8
    std::string caption;       // UTF-8
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
    MessageResult defaultButton = MessageResult::Ok;
};

using MessageResponder = std::function<MessageResult(const MessageBoxRequest&)>;

// Shows the box through the responder and returns the button chosen.
MessageResult message_box(const MessageBoxRequest& request);

// Installs a responder; an empty one restores the default. Returns the previous one.
MessageResponder set_message_responder(MessageResponder responder);

// Whether windows can be shown: DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set.
bool has_display();

// Before the QApplication is made: without a display, Qt is pointed at its offscreen platform so
// that nothing needs a screen and nothing is shown.
void prepare_qt_platform();

}  // namespace platform
