// installer: installs the printer driver and queue, the program files, the shortcuts and the
// uninstall entry, as a wizard or silently ("/s").
#include <QApplication>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "installer/command_line.h"
#include "installer/installation.h"
#include "installer/wizard/qt_installer_ui.h"
#include "platform/debug/debug.h"
#include "platform/ui/ui.h"

int main(int argc, char** argv) {
    platform::set_debug_program_name("installer");
    installer::InstallerOptions options;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const installer::CommandLineAction action = installer::handle_command_line(args, options);
    if (action == installer::CommandLineAction::PrintUsage) {
        std::cout << installer::usage_text();
        return 0;
    }

    const bool display = platform::has_display();
    if (!options.silent && action == installer::CommandLineAction::Run && !display) {
        std::cerr << "installer: no display for the wizard; use /s to install silently\n";
        return 0;
    }
    // Windows are made only where one can be shown: a silent run needs no Qt application, and
    // without a display the help box goes to the debug output.
    std::unique_ptr<QApplication> app;
    if (display && (!options.silent || action == installer::CommandLineAction::ShowHelp)) {
        // Qt sees only the program name: the installer's own arguments are not Qt's.
        static int qtArgc = 1;
        static char* qtArgv[] = {argv[0], nullptr};
        app = platform::make_application(qtArgc, qtArgv);
    }
    if (action == installer::CommandLineAction::ShowHelp) {
        platform::MessageBoxRequest box;
        box.text = installer::HELP_TEXT;
        box.caption = installer::CAPTION;
        platform::message_box(box);
        return 0;
    }
    installer::QtInstallerUi ui;
    installer::run_installation(options, ui, installer::installer_directory());
    return 0;
}
