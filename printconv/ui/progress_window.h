#pragma once
// The progress window (dialog 110) with its tray icon, and the ProgressWindow the job driver
// talks to.
//
// The window starts hidden; the tray icon (tip "KORVAL", menu "&Open" / "&Abort", a double click
// opens) is the job's only visible sign. Where the desktop has no system tray the window is shown
// from the start instead, so that the abort button stays within reach. The close box only hides
// the window; "&Abbruch" and "&Abort" set the job's cancel request, which the record walk reads.

#include <QDialog>

#include <chrono>
#include <functional>
#include <memory>

#include "printconv/job/job_ui.h"

class QLabel;
class QMenu;
class QSystemTrayIcon;

namespace printconv::ui {

inline constexpr const char* PROGRESS_CAPTION = "KORVAL";
inline constexpr const char* TEXT_PRINTING = "Druck in arbeit. Bitte warten ... ";
inline constexpr const char* TEXT_ABORT_BUTTON = "&Abbruch";
inline constexpr const char* TRAY_TIP = "KORVAL";
inline constexpr const char* TRAY_MENU_TITLE = "KORVAL";
inline constexpr const char* TRAY_MENU_OPEN = "&Open";
inline constexpr const char* TRAY_MENU_ABORT = "&Abort";

// Object names of the window's parts, after the identifiers of the dialog resource.
inline constexpr const char* ID_PROGRESS_WINDOW = "110";
inline constexpr const char* ID_PROGRESS_TEXT = "1001";
inline constexpr const char* ID_COMMAND_OPEN = "40001";
inline constexpr const char* ID_COMMAND_ABORT = "40002";
inline constexpr const char* ID_TRAY_MENU = "108";

// Pending events are served at most this often during the record walk: often enough for a
// responsive window, rarely enough that the walk does not notice.
inline constexpr std::chrono::milliseconds PUMP_INTERVAL{30};
// The clock is read only every this many records: the cheapest records take a fraction of a
// microsecond, and a clock read each time would cost them several per cent.
inline constexpr int RECORDS_PER_CLOCK_READ = 64;

// Control 1001: one centred line. Changing it only marks it for repainting (a label would lay
// itself out again on every page of the walk).
class ProgressText final : public QWidget {
  public:
    explicit ProgressText(QWidget* parent);
    void set_text(const QString& text);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
};

class ProgressDialog final : public QDialog {
  public:
    // onAbort runs for "&Abbruch" and the tray menu's "&Abort". Without a tray the window is
    // shown at once.
    ProgressDialog(std::function<void()> onAbort, bool withTray);
    ~ProgressDialog() override;

    void set_progress_text(const QString& text);
    QString progress_text() const;
    // Command 40001: show the window and bring it to the foreground.
    void open_window();
    // Command 40002.
    void request_abort();

    QSystemTrayIcon* tray_icon() const { return tray_.get(); }
    QMenu* tray_menu() const { return menu_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape does nothing: only the close box (hide) and the abort commands act.
    void reject() override {}

  private:
    std::function<void()> onAbort_;
    ProgressText* text_ = nullptr;
    QMenu* menu_ = nullptr;
    std::unique_ptr<QSystemTrayIcon> tray_;
};

// The job driver's side: progress texts and the paced event pump of the record walk.
class QtProgressWindow final : public ProgressWindow {
  public:
    QtProgressWindow(JobContext& job, bool withTray);
    ~QtProgressWindow() override;

    void show_text(std::string_view text) override;
    // Serves the pending events when PUMP_INTERVAL has passed since the last time (the first
    // call always does); the time is looked at every RECORDS_PER_CLOCK_READ calls.
    void dispatch_one_message() override;

    ProgressDialog& dialog() { return *dialog_; }

  private:
    std::unique_ptr<ProgressDialog> dialog_;
    std::chrono::steady_clock::time_point lastPump_{};
    int untilClockRead_ = 1;
};

}  // namespace printconv::ui
