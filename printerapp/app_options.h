#pragma once
// The command line of brevilo-printer: where the platform root and the state folder are, where
// it listens, how much it logs, and the converter's programs and limits.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace printerapp {

// The port the service listens on unless told otherwise; the installer registers the CUPS
// queues with the same number.
inline constexpr int DEFAULT_PORT = 8631;

struct ConverterLimits {
    std::uint64_t cpuSeconds = 60;
    std::uint64_t memoryMiB = 1024;
    // Largest spool file the converter may write: not below the converter's own limit of
    // 1.5 GiB, so that the service never refuses what the converter would write.
    std::uint64_t spoolMiB = 1536;
    std::chrono::seconds wallTime{180};
};

struct AppOptions {
    std::filesystem::path root;      // platform root; empty: the platform's own choice
    std::filesystem::path stateDir;  // required: spooled documents and spool files
    std::string listen = "localhost";
    int port = DEFAULT_PORT;
    std::string logLevel = "info";    // debug, info, warn, error, fatal
    std::string adminGroup = "lpadmin";  // its members administer the printers
    std::filesystem::path converter;  // empty: brevilo-pdf2spool beside this program
    std::filesystem::path printconv;  // empty: printconv beside this program
    ConverterLimits limits;
    bool help = false;
};

// The options, or the text of the error (which names the argument).
struct ParsedOptions {
    std::optional<AppOptions> options;
    std::string error;
};

ParsedOptions parse_app_options(const std::vector<std::string>& args);

std::string usage_text();

}  // namespace printerapp
