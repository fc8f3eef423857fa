/*
 * Serves a job without a desktop: progress texts are dropped and a compose request is declined.
 * Only the wait dialog keeps state, a closed flag under a mutex, so that run() can block one
 * thread until another calls close().
 */
#include <condition_variable>
#include <mutex>

#include "platform/debug/debug.h"
#include "printconv/job/job_ui.h"

namespace printconv {

namespace {

class HeadlessProgressWindow final : public ProgressWindow {
  public:
    void show_text(std::string_view) override {}
    void dispatch_one_message() override {}
};

class HeadlessWaitDialog final : public WaitDialog {
  public:
    void run() override {
        std::unique_lock lock(mutex_);
        // The flag is tested before sleeping, so a close() that came before run() is not lost, and
        // a spurious wakeup goes back to waiting.
        closedChanged_.wait(lock, [this] { return closed_; });
    }
    void close() override {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        closedChanged_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable closedChanged_;
    bool closed_ = false;
};

class HeadlessUi final : public JobUi {
  public:
    std::unique_ptr<ProgressWindow> create_progress_window(JobContext&) override {
        return std::make_unique<HeadlessProgressWindow>();
    }
    std::unique_ptr<WaitDialog> create_wait_dialog() override {
        return std::make_unique<HeadlessWaitDialog>();
    }
    bool run_compose_dialog(JobContext&) override {
        platform::debug_output(
            "Compose dialog needed but no display: job abandoned as if cancelled\n");
        // On false run_job returns 0 before it prepares the work directory.
        return false;
    }
};

}  // namespace

std::unique_ptr<JobUi> make_headless_ui() {
    return std::make_unique<HeadlessUi>();
}

}  // namespace printconv
