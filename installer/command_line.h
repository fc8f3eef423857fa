#pragma once
// The installer's command line: "/s", "/?", "/d", "/fPath", each argument compared whole and
// case-sensitively, handled in order; anything else is ignored.

#include <string>
#include <vector>

#include "installer/options.h"

namespace installer {

enum class CommandLineAction {
    Run,         // go on with the installation
    ShowHelp,    // "/?": show HELP_TEXT in a message box and end
    PrintUsage,  // "--help": usage on standard output and end (every program of ours answers it)
};

// "/?"'s text, in UTF-8.
extern const char* const HELP_TEXT;

CommandLineAction handle_command_line(const std::vector<std::string>& args,
                                      InstallerOptions& options);

// The usage text for "--help".
std::string usage_text();

}  // namespace installer
