#include "platform/ui/ui.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/debug/debug.h"

namespace platform {
namespace {

std::mutex& responder_mutex() {
    static std::mutex mutex;
    return mutex;
}

MessageResponder& installed_responder() {
    static MessageResponder responder;
    return responder;
}

bool env_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

QMessageBox::StandardButton standard_button(MessageResult result) {
    switch (result) {
        case MessageResult::Ok:
            return QMessageBox::Ok;
        case MessageResult::Cancel:
            return QMessageBox::Cancel;
        case MessageResult::Yes:
            return QMessageBox::Yes;
        case MessageResult::No:
            return QMessageBox::No;
    }
    return QMessageBox::Ok;
}

MessageResult shown_box(const MessageBoxRequest& request) {
    QMessageBox box(request.owner);
    box.setWindowTitle(QString::fromStdString(request.caption));
    box.setText(QString::fromStdString(request.text));
    switch (request.icon) {
        case MessageIcon::None:
            break;
        case MessageIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
    }
    switch (request.buttons) {
        case MessageButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MessageButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MessageButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
    }
    box.setDefaultButton(standard_button(request.defaultButton));
    switch (box.exec()) {
        case QMessageBox::Cancel:
            return MessageResult::Cancel;
        case QMessageBox::Yes:
            return MessageResult::Yes;
        case QMessageBox::No:
            return MessageResult::No;
        case QMessageBox::Ok:
            return MessageResult::Ok;
        default:
            // Closed by the window manager: the box's escape answer.
            return request.buttons == MessageButtons::Ok ? MessageResult::Ok
                   : request.buttons == MessageButtons::OkCancel ? MessageResult::Cancel
                                                                 : MessageResult::No;
    }
}

MessageResult default_responder(const MessageBoxRequest& request) {
    const bool widgets = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    if (!widgets || QApplication::platformName() == QLatin1String("offscreen") || !has_display()) {
        debug_output(request.caption + ": " + request.text);
        return request.defaultButton;
    }
    return shown_box(request);
}

}  // namespace

MessageResult message_box(const MessageBoxRequest& request) {
    MessageResponder responder;
    {
        std::lock_guard lock(responder_mutex());
        responder = installed_responder();
    }
    return responder ? responder(request) : default_responder(request);
}

MessageResponder set_message_responder(MessageResponder responder) {
    std::lock_guard lock(responder_mutex());
    return std::exchange(installed_responder(), std::move(responder));
}

bool has_display() {
    return env_set("DISPLAY") || env_set("WAYLAND_DISPLAY") || env_set("QT_QPA_PLATFORM");
}

void prepare_qt_platform() {
    if (!has_display()) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

}  // namespace platform
