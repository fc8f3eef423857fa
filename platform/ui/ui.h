#pragma once
// Message boxes, message pumping and the display check.
//
// The display check and the answering of boxes need no Qt (brevilo_platform); the application,
// the window helpers and boxes on a screen do (brevilo_platform_ui), and only a program that
// shows windows loads that part. Without a display (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM)
// the programs run headless: Qt uses its offscreen platform, nothing is shown, and a message box is
// answered with its default button while its text goes to the debug output. Tests replace the
// answering party with a responder, so no test ever blocks on a box.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QApplication;
class QFileDialog;
class QString;
class QWidget;

namespace platform {

// True when a desktop session is there to show windows in.
bool has_display();

// The Qt application of a program. Without a display it is made on the offscreen platform; with
// one whose server cannot be reached it falls back to offscreen instead of aborting the program.
// Qt takes its own options out of argv: pass only what Qt may read (the program name).
std::unique_ptr<QApplication> make_application(int& argc, char** argv);

// The language of the programs' texts. Qt's own texts (file dialogs, standard buttons of the
// message boxes) are shown in it too, whatever the session's locale.
inline constexpr const char* PROGRAM_LANGUAGE = "de";

// Loads Qt's own translations for the program's language ("qtbase_de" from Qt's translations
// folder) into the application; make_application does it. False when they are not installed:
// Qt's texts then stay English.
bool install_qt_translations();

// Sizes a file dialog so that its detail columns (size, type, date) show their texts whole in
// the program's language. Does nothing to a dialog the desktop shows natively.
void give_file_dialog_room(QFileDialog& dialog);

// The open-file dialog: a full path, or empty when cancelled. No title, no start folder.
QString choose_open_file(QWidget* owner, const QString& filter);

// True when an application exists and its windows reach a screen (not the offscreen platform).
bool shows_windows();

// Serves the window system's pending events of this thread once, without waiting.
void pump_messages();

// Moves a top-level window to the middle of the desktop it is on (integer division, as the
// system's dialogs centre themselves).
void centre_on_desktop(QWidget& window);

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageIcon { None, Information, Warning, Stop, Question };

// The answers, with the system's numbers.
enum MessageResult { ID_OK = 1, ID_CANCEL = 2, ID_YES = 6, ID_NO = 7 };

struct MessageBoxRequest {
    std::string text;     // UTF-8
    std::string caption;  // UTF-8
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
    // Index of the default button among `buttons` (0 = the first).
    int defaultButton = 0;
    // The owning window, or nullptr for a box without owner (brought to the foreground).
    QWidget* owner = nullptr;
};

// The answers of a box's buttons, in the order they are shown.
std::vector<MessageResult> message_answers(MessageButtons buttons);

// Shows a box on a screen and returns the button pressed, or nullopt when no window can be
// shown now. make_application installs Qt's.
using MessageBoxShower = std::optional<MessageResult> (*)(const MessageBoxRequest&);
void set_message_box_shower(MessageBoxShower shower);

// Answers a box instead of showing it; tests install one.
using MessageBoxResponder = std::function<MessageResult(const MessageBoxRequest&)>;

// Installs a responder (an empty one restores the default: shown with a display, answered with
// its default button without). Returns the previous one.
MessageBoxResponder set_message_box_responder(MessageBoxResponder responder);

// Shows the box and returns the button pressed.
MessageResult message_box(const MessageBoxRequest& request);

// The answer of a box's default button.
MessageResult default_answer(const MessageBoxRequest& request);

}  // namespace platform
