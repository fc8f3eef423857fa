/*
 * Reads the arguments once, in order, writing switches into the caller's options and returning the
 * action to take; the usage text embeds the same help string.
 */
#include "installer/command_line.h"

namespace installer {

const char* const HELP_TEXT =
    "/? \t- Diese Hilfe\n/s \t- Silent mode\n/fPath \t- Zielverzeichnis\n/d \t- Unterdrückt die "
    "Verknüpfung auf dem Desktop";

CommandLineAction handle_command_line(const std::vector<std::string>& args,
                                      InstallerOptions& options) {
    for (const std::string& arg : args) {
        if (arg == "/s") {
            options.silent = true;
        } else if (arg == "/?") {
            // Ends the loop at once: later arguments go unread, but options set by earlier ones
            // stay changed.
            return CommandLineAction::ShowHelp;
        } else if (arg == "--help") {
            return CommandLineAction::PrintUsage;
        } else if (arg == "/d") {
            options.desktopLink = false;
        } else if (arg.starts_with("/f")) {
            // A prefix match, so "/fabc" gives "abc", a bare "/f" gives an empty path, and the
            // last one wins.
            options.targetDir = arg.substr(2);
        }
    }
    return CommandLineAction::Run;
}

std::string usage_text() {
    // Starting from a std::string is what lets + join the literals and the HELP_TEXT pointer.
    return std::string("Usage: installer [/s] [/d] [/fPATH] [/?]\n") +
           "Installs the printer driver and the printer queue \"KORVAL Brevilo\", the program\n"
           "files (data.001, data.002, data.003 beside this program), shortcuts and the\n"
           "uninstall entry into the platform store of BREVILO_ROOT.\n\n" +
           HELP_TEXT +
           "\n\nWithout /s a display is needed for the wizard. Exit status: always 0.\n";
}

}  // namespace installer
