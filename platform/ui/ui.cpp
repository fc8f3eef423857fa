#include "platform/ui/ui.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/debug/debug.h"

namespace platform {

namespace {

std::mutex& responder_mutex() {
    static std::mutex m;
    return m;
}

MessageBoxResponder& responder() {
    static MessageBoxResponder r;
    return r;
}

bool set_in_environment(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

std::vector<MessageResult> answers_of(MessageButtons buttons) {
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
    return {ID_OK};
}

QMessageBox::StandardButton qt_button(MessageResult answer) {
    switch (answer) {
        case ID_OK:
            return QMessageBox::Ok;
        case ID_CANCEL:
            return QMessageBox::Cancel;
        case ID_YES:
            return QMessageBox::Yes;
        case ID_NO:
            return QMessageBox::No;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon qt_icon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::None:
            return QMessageBox::NoIcon;
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Stop:
            return QMessageBox::Critical;
        case MessageIcon::Question:
            return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

MessageResult show_with_qt(const MessageBoxRequest& request) {
    QMessageBox box(qt_icon(request.icon), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), QMessageBox::NoButton, request.owner);
    const auto answers = answers_of(request.buttons);
    for (MessageResult a : answers)
        box.addButton(qt_button(a));
    box.setDefaultButton(qt_button(default_answer(request)));
    if (request.owner == nullptr) {
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (MessageResult a : answers) {
        if (qt_button(a) == pressed) return a;
    }
    // Closed with the close box: the escape answer, as the system gives it.
    return answers.size() == 1 ? answers.front() : ID_CANCEL;
}

}  // namespace

bool has_display() {
    return set_in_environment("DISPLAY") || set_in_environment("WAYLAND_DISPLAY") ||
           set_in_environment("QT_QPA_PLATFORM");
}

std::unique_ptr<QApplication> make_application(int& argc, char** argv) {
    if (!has_display()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else if (!set_in_environment("QT_QPA_PLATFORM")) {
        // A display variable that names no reachable server (a stale session) would make Qt
        // abort; a list lets it try the next platform instead.
        ::setenv("QT_QPA_PLATFORM",
                 set_in_environment("WAYLAND_DISPLAY") ? "wayland;xcb;offscreen" : "xcb;offscreen",
                 1);
    }
    auto app = std::make_unique<QApplication>(argc, argv);
    // A window closed is not the end of a job: the job ends the program, not the last window.
    QApplication::setQuitOnLastWindowClosed(false);
    return app;
}

bool shows_windows() {
    return QGuiApplication::instance() != nullptr && QGuiApplication::platformName() != "offscreen";
}

void centre_on_desktop(QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect desktop = screen->geometry();
    const QSize size = window.frameGeometry().size().expandedTo(window.size());
    window.move(desktop.left() + (desktop.width() - size.width()) / 2,
                desktop.top() + (desktop.height() - size.height()) / 2);
}

void pump_messages() {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
}

MessageBoxResponder set_message_box_responder(MessageBoxResponder r) {
    std::lock_guard<std::mutex> lock(responder_mutex());
    return std::exchange(responder(), std::move(r));
}

MessageResult default_answer(const MessageBoxRequest& request) {
    const auto answers = answers_of(request.buttons);
    const auto i = static_cast<std::size_t>(request.defaultButton);
    return i < answers.size() ? answers[i] : answers.front();
}

MessageResult message_box(const MessageBoxRequest& request) {
    MessageBoxResponder r;
    {
        std::lock_guard<std::mutex> lock(responder_mutex());
        r = responder();
    }
    if (r) return r(request);
    if (!has_display() || QApplication::instance() == nullptr ||
        QGuiApplication::platformName() == "offscreen") {
        debug_output(request.caption + ": " + request.text);
        return default_answer(request);
    }
    return show_with_qt(request);
}

}  // namespace platform
