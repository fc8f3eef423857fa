#include "installer/wizard/progress_dialog.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

namespace installer {

namespace {

// How long the dialog waits for the window system to put it on the screen.
constexpr qint64 EXPOSE_WAIT_MS = 1000;

}  // namespace

ProgressDialog::ProgressDialog() {
    setObjectName("dialog105");
    setWindowTitle("KORVAL Brevilo");
    // A caption and nothing to click: the work cannot be interrupted from here.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    for (const char* line : {"Die Installation von KORVAL ist in Arbeit ",
                             "bitte haben Sie einen Augenblick Geduld."}) {
        auto* label = new QLabel(line, this);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    layout->addStretch(1);
    // 190 x 90 dialog units.
    setFixedSize(285, 146);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void ProgressDialog::show_drawn() {
    show();
    QWindow* window = windowHandle();
    QElapsedTimer waited;
    waited.start();
    while (window != nullptr && !window->isExposed() && waited.elapsed() < EXPOSE_WAIT_MS) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!window->isExposed()) QThread::msleep(5);
    }
    // Drawn now rather than at the next event pump, and handed to the window system before the
    // work begins.
    repaint();
    QCoreApplication::processEvents();
    QGuiApplication::sync();
}

}  // namespace installer
