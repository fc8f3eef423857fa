#include "printconv/ui/wait_dialog.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/ui.h"
#include "printconv/ui/program_icon.h"

namespace printconv::ui {

WaitWindow::WaitWindow()
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(ID_WAIT_DIALOG);
    setWindowTitle(QString::fromUtf8(WAIT_CAPTION));
    setWindowIcon(program_icon());

    // The template's icon control names an icon the program does not have: it stays empty.
    auto* icon = new QLabel(this);
    icon->setFixedSize(32, 32);
    auto* text = new QLabel(QString::fromUtf8(TEXT_LOCK_WAIT.data(), TEXT_LOCK_WAIT.size()), this);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(text, 1);

    auto* stop = new QPushButton(QString::fromUtf8(WAIT_STOP), this);
    stop->setObjectName(ID_WAIT_STOP);
    connect(stop, &QPushButton::clicked, this, &QDialog::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(stop);
    bottom->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addLayout(bottom);
    // About the size of the 186 x 74 dialog units of the original template.
    setFixedSize(QSize(300, 120).expandedTo(sizeHint()));
}

QtWaitDialog::QtWaitDialog() = default;

QtWaitDialog::~QtWaitDialog() = default;

void QtWaitDialog::run() {
    if (closed_) return;
    QEventLoop loop;
    QObject::connect(&window_, &QDialog::finished, &loop, &QEventLoop::quit);
    platform::centre_on_desktop(window_);
    window_.show();
    window_.raise();
    window_.activateWindow();
    // A close() between the check above and here has posted its request: the loop serves it.
    loop.exec();
    window_.hide();
}

void QtWaitDialog::close() {
    closed_ = true;
    QMetaObject::invokeMethod(
        &window_, [w = &window_] { w->reject(); }, Qt::QueuedConnection);
}

}  // namespace printconv::ui
