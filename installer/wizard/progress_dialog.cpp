#include "installer/wizard/progress_dialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace installer {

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

}  // namespace installer
