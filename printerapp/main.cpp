// brevilo-printer: the IPP printer application. Every printer of the platform root becomes an
// IPP printer of the same name that takes PDF documents and delivers them through printconv.

#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/debug/debug.h"
#include "platform/file/file.h"
#include "platform/os/os.h"
#include "printerapp/app_options.h"
#include "printerapp/printer_service.h"

namespace {

// A program of the installation: given, or beside this program.
std::filesystem::path program_beside(const std::filesystem::path& given, const char* name) {
    if (!given.empty()) return std::filesystem::absolute(given);
    const std::optional<std::filesystem::path> self = platform::own_program_path();
    return self ? self->parent_path() / name : std::filesystem::path(name);
}

}  // namespace

int main(int argc, char** argv) {
    platform::set_debug_program_name("brevilo-printer");
    const std::vector<std::string> args(argv + 1, argv + argc);
    const printerapp::ParsedOptions parsed = printerapp::parse_app_options(args);
    if (!parsed.options) {
        std::fprintf(stderr, "brevilo-printer: %s\n%s", parsed.error.c_str(),
                     printerapp::usage_text().c_str());
        return 2;
    }
    const printerapp::AppOptions& options = *parsed.options;
    if (options.help) {
        std::fputs(printerapp::usage_text().c_str(), stdout);
        return 0;
    }
    // The platform root is the environment's, so that printconv sees the same one.
    if (!options.root.empty()) {
        ::setenv("BREVILO_ROOT", std::filesystem::absolute(options.root).c_str(), 1);
    }
    const std::filesystem::path state = std::filesystem::absolute(options.stateDir);
    printerapp::ChainSettings chain;
    chain.converter = program_beside(options.converter, "brevilo-pdf2spool");
    chain.printconv = program_beside(options.printconv, "printconv");
    chain.spoolDir = state / "spool";
    for (const auto& dir : {state / "ipp", chain.spoolDir}) {
        if (!platform::create_directories(dir)) {
            std::fprintf(stderr, "brevilo-printer: cannot create %s\n", dir.c_str());
            return 1;
        }
    }
    chain.limits.cpuSeconds = options.limits.cpuSeconds;
    chain.limits.memoryBytes = options.limits.memoryMiB << 20;
    chain.limits.fileBytes = options.limits.spoolMiB << 20;
    chain.wallTime = options.limits.wallTime;
    printerapp::AppOptions absolute = options;
    absolute.stateDir = state;
    return printerapp::run_printer_service(absolute, chain);
}
