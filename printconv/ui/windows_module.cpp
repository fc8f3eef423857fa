// The entry of printconv's windows module.

#include "printconv/ui/windows_module.h"

#include <QApplication>

#include "platform/ui/ui.h"
#include "printconv/ui/qt_job_ui.h"

namespace printconv::ui {

namespace {

// Owns the QApplication, which widgets cannot do without: destroy the job UI before this object.
class QtWindows final : public Windows {
  public:
    QtWindows(int& argc, char** argv) : application_(platform::make_application(argc, argv)) {}
    std::unique_ptr<JobUi> make_job_ui() override {
        if (platform::shows_windows()) return make_qt_ui();
        return make_headless_ui();
    }

  private:
    std::unique_ptr<QApplication> application_;
};

}  // namespace

}  // namespace printconv::ui

// C linkage keeps the name unmangled, so it must match WINDOWS_MODULE_ENTRY exactly. The caller
// owns the returned object and has to delete it.
extern "C" __attribute__((visibility("default"))) printconv::ui::Windows*
brevilo_printconv_open_windows(int& argc, char** argv) {
    return new printconv::ui::QtWindows(argc, argv);
}
