#pragma once
// The command groups of brevilo-admin. Each takes the words after its group name, writes its
// answer to out and returns the exit status; failures throw AdminError.

#include <ostream>
#include <string>

#include "platform/spooler/spooler.h"
#include "tools/brevilo-admin/admin_args.h"

namespace brevilo_admin {

int run_printer_command(Args& args, std::ostream& out);
int run_setting_command(Args& args, std::ostream& out);
int run_overlays_command(Args& args, std::ostream& out);
int run_registry_command(Args& args, std::ostream& out);
int run_profile_command(Args& args, std::ostream& out);
int run_uninstall_command(Args& args, std::ostream& out);

// The printer named by a UTF-8 argument (exact name); a failure naming it when there is none.
platform::Printer open_printer_or_fail(const std::string& utf8Name);

}  // namespace brevilo_admin
