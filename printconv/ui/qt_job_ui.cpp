#include "printconv/ui/qt_job_ui.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include "mail/compose/compose_dialog.h"
#include "printconv/job/job_context.h"
#include "printconv/ui/program_icon.h"
#include "printconv/ui/progress_window.h"
#include "printconv/ui/wait_dialog.h"

namespace printconv::ui {

namespace {

class QtJobUi final : public JobUi {
  public:
    explicit QtJobUi(QtUiOptions options) : options_(options) {
        // Every window of the job carries the program's icon, also those that set none of their
        // own: the compose dialog, its file dialog, the mail transports' message boxes.
        QApplication::setWindowIcon(program_icon());
    }

    std::unique_ptr<ProgressWindow> create_progress_window(JobContext& job) override {
        const bool withTray =
            options_.trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable());
        return std::make_unique<QtProgressWindow>(job, withTray);
    }
    std::unique_ptr<WaitDialog> create_wait_dialog() override {
        return std::make_unique<QtWaitDialog>();
    }
    bool run_compose_dialog(JobContext& job) override {
        if (!job.printer) return false;
        return mail::compose::run_compose_dialog(job.jobFields, *job.printer) == 1;
    }

  private:
    QtUiOptions options_;
};

}  // namespace

std::unique_ptr<JobUi> make_qt_ui(QtUiOptions options) {
    return std::make_unique<QtJobUi>(options);
}

}  // namespace printconv::ui
