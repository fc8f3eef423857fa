#pragma once
// The start-menu group, its four links and the desktop link; the uninstall entry and the product
// keys listed for removal. Everything created goes into the log.

#include <filesystem>
#include <string>

#include "installer/options.h"
#include "installer/uninstall_log.h"

namespace installer {

inline constexpr const char* UNINSTALL_KEY =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    "{4C7E19A2-3B58-4F0D-9E61-27D0B5A8C3F4}";

// Creates every missing folder on the way to path (each prefix up to a "/", then the whole
// path), logging each folder this call created.
void create_folders_logged(const std::string& path, UninstallLog& log);

void create_shortcuts(const InstallerOptions& options, UninstallLog& log);
void register_uninstall(const InstallerOptions& options, UninstallLog& log);

}  // namespace installer
