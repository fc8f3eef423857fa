#pragma once
// The wait dialog "WAITDLG", shown while another process holds the delivery lock.
//
// The lock's waiter thread ends the wait with close() when it has the lock (or gave up); the
// user ends it with "Stop" (or the close box, or Escape), after which the waiter stops and no
// lock is taken. Both windows live on the job's one user-interface thread; close() only posts.

#include <QDialog>

#include <atomic>

#include "printconv/job/job_ui.h"

namespace printconv::ui {

inline constexpr const char* WAIT_CAPTION = "Bitte warten";
inline constexpr const char* WAIT_STOP = "Stop";
inline constexpr const char* ID_WAIT_DIALOG = "WAITDLG";
inline constexpr const char* ID_WAIT_STOP = "2";  // the cancel identifier

class WaitWindow final : public QDialog {
  public:
    WaitWindow();
};

class QtWaitDialog final : public WaitDialog {
  public:
    QtWaitDialog();
    ~QtWaitDialog() override;

    // Shows the dialog and serves events until close() or the user's "Stop".
    void run() override;
    // Any thread, also before run().
    void close() override;

    WaitWindow& window() { return window_; }

  private:
    WaitWindow window_;
    std::atomic<bool> closed_{false};
};

}  // namespace printconv::ui
