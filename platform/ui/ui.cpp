#include "platform/ui/ui.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTranslator>
#include <QTreeView>

#include <cstdlib>
#include <optional>
#include <vector>

namespace platform {

namespace {

bool set_in_environment(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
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
    const auto answers = message_answers(request.buttons);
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

// Boxes reach the screen only through an application whose windows are shown.
std::optional<MessageResult> show_on_screen(const MessageBoxRequest& request) {
    if (!shows_windows()) return std::nullopt;
    return show_with_qt(request);
}

}  // namespace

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
    install_qt_translations();
    set_message_box_shower(&show_on_screen);
    return app;
}

bool install_qt_translations() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return false;
    // Once per application; the translator lives as long as the application does.
    if (app->findChild<QTranslator*>(QStringLiteral("qtbase translations")) != nullptr) return true;
    auto* translator = new QTranslator(app);
    translator->setObjectName(QStringLiteral("qtbase translations"));
    if (!translator->load(QStringLiteral("qtbase_") + QLatin1String(PROGRAM_LANGUAGE),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

void give_file_dialog_room(QFileDialog& dialog) {
    // Wide enough for a name column beside size, type and date in German ("PNG-Datei",
    // "21,4 KiB", "18.12.26 07:15"), tall enough for a dozen rows.
    const QFontMetrics metrics(dialog.font());
    QSize room(metrics.horizontalAdvance(QLatin1Char('x')) * 110, metrics.height() * 30);
    if (const QScreen* screen = dialog.screen()) {
        room = room.boundedTo(screen->availableGeometry().size() * 9 / 10);
    }
    dialog.resize(dialog.size().expandedTo(room));
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr) return;  // shown natively by the desktop
    // The name takes what the other columns leave; they take what their texts need.
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

QString choose_open_file(QWidget* owner, const QString& filter) {
    QFileDialog dialog(owner, QString(), QString(), filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setViewMode(QFileDialog::Detail);
    give_file_dialog_room(dialog);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles().value(0);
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

}  // namespace platform
