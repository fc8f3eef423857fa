#pragma once
// The operating-system version, as far as the system asks for it: which family of the platform
// it runs on. Linux reports the NT family; the profile value "Platform" of section "System"
// overrides it ("NT", "9x", anything else is an unknown platform), so the other family's paths
// can be exercised.

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

enum class OsPlatform { Nt, Windows9x, Unknown };

OsPlatform os_platform();

// Whether the process runs with the rights of the machine's administrator (root): programs
// installed for everybody go to the machine's folders, otherwise to the user's own.
bool running_as_administrator();

// The path of the running program's own file; nullopt when it cannot be told.
std::optional<std::filesystem::path> own_program_path();

// Keeps memory the program frees for its own next allocations instead of handing the top of the
// heap back to the system at every large free. For a short-lived program that allocates and
// frees buffers again and again (a job's pages, fonts and images), each page handed back costs a
// fault when it is taken again: half of a small job's system time.
void keep_freed_memory();

}  // namespace platform
