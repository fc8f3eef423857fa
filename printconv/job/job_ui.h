#pragma once
// The job's user interface, as the converter sees it: the progress window with its tray icon,
// the wait dialog of the delivery lock and the compose dialog. The job code only talks to these
// interfaces; a windowed front end plugs in its own implementation, and without a display the
// headless one answers for it.

#include <memory>
#include <string_view>

namespace printconv {

struct JobContext;

// Progress texts.
inline constexpr std::string_view TEXT_PREPARING = "Vorbereiten ...";
inline constexpr const char* TEXT_CURRENT_PAGE_FORMAT = "Aktuelle Seite: %d";
inline constexpr std::string_view TEXT_FINISHING = "Beenden ...";
inline constexpr std::string_view TEXT_LOCK_WAIT = "Datei ist gesperrt. Bitte warten.";

class ProgressWindow {
  public:
    virtual ~ProgressWindow() = default;
    virtual void show_text(std::string_view text) = 0;
    // Called once per record of the walk: serves the window's pending events (a windowed
    // implementation paces this by time), so the window and the tray icon respond. Its only
    // effect on the job is JobContext::cancelRequested.
    virtual void dispatch_one_message() = 0;
};

// The wait dialog shown while another process holds the delivery lock.
class WaitDialog {
  public:
    virtual ~WaitDialog() = default;
    // Runs the dialog's message loop until close() is called or the user presses "Stop".
    virtual void run() = 0;
    // Ends run(); may be called from any thread, also before run() started.
    virtual void close() = 0;
};

class JobUi {
  public:
    virtual ~JobUi() = default;
    // The progress window starts hidden; the tray icon is its only visible part.
    virtual std::unique_ptr<ProgressWindow> create_progress_window(JobContext& job) = 0;
    virtual std::unique_ptr<WaitDialog> create_wait_dialog() = 0;
    // Lets the user complete the job fields; false when cancelled.
    virtual bool run_compose_dialog(JobContext& job) = 0;
};

// No display: nothing is shown, the wait dialog just waits, and a compose dialog that would be
// needed cannot be answered, so it reports "cancelled" with one debug line.
std::unique_ptr<JobUi> make_headless_ui();

}  // namespace printconv
