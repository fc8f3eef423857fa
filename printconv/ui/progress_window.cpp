/*
 * Shows a job's progress and lets the user abort it. Texts pass from QtProgressWindow through the
 * dialog to ProgressText, which only schedules a repaint; the painting waits until events are
 * served. The abort button and the tray menu both end in request_abort(), whose callback sets the
 * job's cancel flag. Clicks are likewise seen only when events are pumped, so the job has to keep
 * calling dispatch_one_message().
 */
#include "printconv/ui/progress_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "platform/ui/ui.h"
#include "printconv/job/job_context.h"
#include "printconv/ui/program_icon.h"

namespace printconv::ui {

ProgressText::ProgressText(QWidget* parent) : QWidget(parent) {
    // The height is fixed at that of sizeHint(); the width grows with the layout.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressText::set_text(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update();
}

QSize ProgressText::sizeHint() const {
    return QSize(fontMetrics().averageCharWidth() * 30, fontMetrics().height() + 2);
}

void ProgressText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

ProgressDialog::ProgressDialog(std::function<void()> onAbort, bool withTray)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      onAbort_(std::move(onAbort)) {
    setObjectName(ID_PROGRESS_WINDOW);
    setWindowTitle(PROGRESS_CAPTION);
    setWindowIcon(program_icon());

    auto* icon = new QLabel(this);
    icon->setPixmap(program_icon().pixmap(32, 32));
    auto* printing = new QLabel(QString::fromUtf8(TEXT_PRINTING), this);
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addSpacing(24);
    top->addWidget(printing, 1);

    text_ = new ProgressText(this);
    text_->setObjectName(ID_PROGRESS_TEXT);
    text_->set_text(QString::fromUtf8(TEXT_PREPARING.data(), TEXT_PREPARING.size()));

    auto* abort = new QPushButton(QString::fromUtf8(TEXT_ABORT_BUTTON), this);
    abort->setObjectName(ID_COMMAND_ABORT);
    // Buttons in a QDialog are auto-default, so without this Enter could abort the job.
    abort->setAutoDefault(false);
    connect(abort, &QPushButton::clicked, this, [this] { request_abort(); });
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(abort);
    bottom->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addWidget(text_);
    layout->addSpacing(8);
    layout->addLayout(bottom);
    // About the size of the 186 x 86 dialog units of the original template.
    setFixedSize(QSize(300, 150).expandedTo(sizeHint()));
    // Centred only now that the size is final.
    platform::centre_on_desktop(*this);

    menu_ = new QMenu(QString::fromUtf8(TRAY_MENU_TITLE), this);
    menu_->setObjectName(ID_TRAY_MENU);
    QAction* open = menu_->addAction(QString::fromUtf8(TRAY_MENU_OPEN));
    open->setObjectName(ID_COMMAND_OPEN);
    connect(open, &QAction::triggered, this, [this] { open_window(); });
    QAction* abortAction = menu_->addAction(QString::fromUtf8(TRAY_MENU_ABORT));
    abortAction->setObjectName(ID_COMMAND_ABORT);
    connect(abortAction, &QAction::triggered, this, [this] { request_abort(); });
    menu_->setDefaultAction(open);

    if (withTray) {
        tray_ = std::make_unique<QSystemTrayIcon>(program_icon());
        tray_->setToolTip(QString::fromUtf8(TRAY_TIP));
        // The tray icon does not take ownership of the menu. The dialog owns it as a child and
        // deletes it after its own members, so tray_ is gone first.
        tray_->setContextMenu(menu_);
        // A double click runs the menu's first item, which opens the window.
        connect(tray_.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    // Relies on "&Open" being added first: an entry placed before it would take
                    // over the double click.
                    if (reason == QSystemTrayIcon::DoubleClick) menu_->actions().front()->trigger();
                });
        tray_->show();
    } else {
        show();
    }
}

// The tray icon goes with the window.
ProgressDialog::~ProgressDialog() {
    if (tray_) tray_->hide();
}

void ProgressDialog::set_progress_text(const QString& text) {
    text_->set_text(text);
}

QString ProgressDialog::progress_text() const {
    return text_->text();
}

void ProgressDialog::open_window() {
    show();
    raise();
    activateWindow();
}

void ProgressDialog::request_abort() {
    // Calling an empty std::function would throw.
    if (onAbort_) onAbort_();
}

void ProgressDialog::closeEvent(QCloseEvent* event) {
    hide();
    // Ignoring the event keeps the dialog from being closed, so the job runs on and open_window()
    // can show it again.
    event->ignore();
}

// The abort callback keeps a reference to the job, so the job must outlive this window.
QtProgressWindow::QtProgressWindow(JobContext& job, bool withTray)
    : dialog_(std::make_unique<ProgressDialog>([&job] { job.cancelRequested = true; }, withTray)) {}

QtProgressWindow::~QtProgressWindow() = default;

void QtProgressWindow::show_text(std::string_view text) {
    // The length is passed along because a string_view need not end in a NUL.
    dialog_->set_progress_text(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void QtProgressWindow::dispatch_one_message() {
    // The counter starts at 1, so call 1 reads the clock; the next 63 calls return here and call
    // 65 reads it again.
    if (--untilClockRead_ > 0) return;
    untilClockRead_ = RECORDS_PER_CLOCK_READ;
    const auto now = std::chrono::steady_clock::now();
    // An early return leaves lastPump_ alone, so short gaps add up: with clock reads 12, 24 and 36
    // ms after a pump, the third one pumps.
    if (now - lastPump_ < PUMP_INTERVAL) return;
    lastPump_ = now;
    platform::pump_messages();
}

}  // namespace printconv::ui
