#pragma once
// The platform root: where the registry database and the driver directories live.

#include <filesystem>

namespace platform {

// BREVILO_ROOT if set; otherwise /var/lib/brevilo when it exists; otherwise
// ${XDG_DATA_HOME:-~/.local/share}/brevilo. Created when missing.
std::filesystem::path platform_root();
// The same path without creating it (no file-system change; a stat only without BREVILO_ROOT).
std::filesystem::path platform_root_path();

}  // namespace platform
