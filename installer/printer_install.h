#pragma once
// The printer half of the installation: the driver set of the running platform, installing the
// driver "KORVAL BV Deu", moving the queues of the previous driver "KORVAL Brevilo" to it,
// removing the previous driver, and adding the printer queue.

#include <optional>
#include <string>

#include "installer/options.h"
#include "platform/os/os.h"
#include "platform/spooler/spooler.h"

namespace installer {

inline constexpr const char* NEW_DRIVER_NAME = "KORVAL BV Deu";
inline constexpr const char* PREVIOUS_DRIVER_NAME = "KORVAL Brevilo";

struct DriverSet {
    platform::OsPlatform platform = platform::OsPlatform::Nt;
    platform::DriverInfo3 description;
    std::string archive;  // beside the installer
    int fileCount = 0;    // files the archive must yield
};

// The set for NT or Windows 95/98/ME; nullopt for another platform.
std::optional<DriverSet> driver_set_for(platform::OsPlatform platform);

// Installs the driver, moves the previous driver's queues (with their printer data on NT),
// deletes the previous driver and adds the queue when none exists or another name was asked for.
// False when the driver or the new queue cannot be installed.
bool install_printer(const InstallerOptions& options, const DriverSet& set);

}  // namespace installer
