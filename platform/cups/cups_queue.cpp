#include "platform/cups/cups_queue.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "platform/debug/debug.h"
#include "platform/process/process.h"

namespace platform {
namespace {

constexpr const char* LPADMIN = "lpadmin";

CupsResult run_lpadmin(const std::vector<std::string>& args, const std::string& what) {
    const std::optional<std::filesystem::path> lpadmin = find_program(LPADMIN);
    if (!lpadmin) {
        debug_output("lpadmin not found (no CUPS on this machine): " + what + " skipped");
        return CupsResult::NoCups;
    }
    std::vector<std::string> argv{lpadmin->string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::optional<int> status = run_process(argv);
    if (status != 0) {
        debug_output("lpadmin failed" +
                     (status ? " (exit status " + std::to_string(*status) + ")" : std::string()) +
                     ": " + what);
        return CupsResult::Failed;
    }
    return CupsResult::Done;
}

}  // namespace

std::string cups_queue_name(const std::string& printerName) {
    std::string name = printerName;
    for (char& c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte == 0x7F || std::strchr("/\\'\"?#", c) != nullptr) c = '_';
    }
    return name;
}

std::string printer_application_uri(const std::string& printerName, int port) {
    const std::string queue = cups_queue_name(printerName);
    const bool digit = !queue.empty() && std::isdigit(static_cast<unsigned char>(queue[0]));
    return "ipp://localhost:" + std::to_string(port) + "/ipp/print/" + (digit ? "_" : "") + queue;
}

CupsResult register_cups_queue(const std::string& printerName, int port) {
    if (printerName.empty()) return CupsResult::Failed;
    const std::string queue = cups_queue_name(printerName);
    return run_lpadmin(
        {"-p", queue, "-E", "-v", printer_application_uri(printerName, port), "-m", "everywhere"},
        "registering the CUPS queue " + queue);
}

CupsResult remove_cups_queue(const std::string& queueName) {
    if (queueName.empty()) return CupsResult::Failed;
    return run_lpadmin({"-x", queueName}, "removing the CUPS queue " + queueName);
}

}  // namespace platform
