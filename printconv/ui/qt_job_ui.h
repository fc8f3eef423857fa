#pragma once
// The job's user interface on a desktop, in Qt: the progress window with its tray icon, the
// wait dialog of the delivery lock and the compose dialog. Needs a QApplication.

#include <memory>
#include <optional>

#include "printconv/job/job_ui.h"

namespace printconv::ui {

struct QtUiOptions {
    // Whether the progress window gets a tray icon (and so starts hidden); by default as the
    // desktop says (QSystemTrayIcon::isSystemTrayAvailable).
    std::optional<bool> trayAvailable;
};

std::unique_ptr<JobUi> make_qt_ui(QtUiOptions options = {});

}  // namespace printconv::ui
