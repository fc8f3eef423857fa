#pragma once
// The whole installer run after the command line: defaults, wizard, driver and queue, program
// files, shortcuts, and the end phase with the uninstall entry and "Uninstal.dat".

#include <filesystem>
#include <string>

#include "installer/options.h"

namespace installer {

// What the run needs from the screen. The headless form is used with "/s"; the wizard form
// shows the wizard, the progress window and message boxes.
class InstallerUi {
  public:
    virtual ~InstallerUi() = default;
    // True when the wizard finished, false when it was cancelled.
    virtual bool run_wizard(InstallerOptions& options) = 0;
    virtual void start_progress() = 0;
    virtual void stop_progress() = 0;
    // Called between steps and after every unpacked file, so the progress window stays painted.
    virtual void keep_responsive() = 0;
    // A warning box captioned "KORVAL Brevilo" (only called when not silent).
    virtual void show_warning(const std::string& text) = 0;
    virtual void open_document(const std::filesystem::path& document) = 0;
};

// "ProgramFilesDir" of the platform registry, else /opt for the administrator and the user's
// XDG data home otherwise; "/" and "KORVAL Brevilo" appended.
std::string default_target_dir();

// Runs the installation (the command line has been handled into options). The archives lie in
// installerDir, the folder of the installer's own file; empty when that could not be told (the
// run then fails at the first archive).
void run_installation(InstallerOptions& options, InstallerUi& ui,
                      const std::filesystem::path& installerDir);

// The folder of the running program's own file, or empty.
std::filesystem::path installer_directory();

}  // namespace installer
