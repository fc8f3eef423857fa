#pragma once
// printconv's windows as a module of their own ("printconv-windows.so" beside the program),
// loaded only when a display is there: a delivery job without one loads neither Qt nor any
// other library of the windows. The module takes the program's own functions from the program
// (which exports them), so both share one copy of every job and platform function and its data.

#include <memory>

#include "printconv/job/job_ui.h"

namespace printconv::ui {

inline constexpr const char* WINDOWS_MODULE_FILE = "printconv-windows.so";
inline constexpr const char* WINDOWS_MODULE_ENTRY = "brevilo_printconv_open_windows";

// The Qt application and the job's windows; the application ends with this object.
class Windows {
  public:
    virtual ~Windows() = default;
    // The windowed UI when windows reach a screen, else the headless one.
    virtual std::unique_ptr<JobUi> make_job_ui() = 0;
};

// The module's entry: makes the application from the program name alone (argc is 1); the
// arguments must outlive the returned object.
using OpenWindows = Windows* (*)(int& argc, char** argv);

}  // namespace printconv::ui
