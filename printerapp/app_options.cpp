/*
 * Turns the argument list into an AppOptions or one line of error text, and holds the help text.
 * parse_app_options walks the arguments once, splits each into a name and a value, and passes
 * numbers and log levels through the two helpers before storing them. The first bad argument ends
 * the walk, so a result carries options or an error, not both. Paths, the listen address and the
 * group name are stored as given, without a look at the file system.
 */
#include "printerapp/app_options.h"

#include <charconv>

namespace printerapp {
namespace {

// A whole decimal number in [low, high], or nullopt.
std::optional<std::uint64_t> number(const std::string& text, std::uint64_t low,
                                    std::uint64_t high) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars skips no blanks and takes no sign for an unsigned type, so " 5", "+5" and "-1"
    // fail. "80x" parses as 80 but leaves ptr short of the end, and a number beyond 64 bits sets
    // ec.
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// The match is exact, so "Info" is refused. A new level also has to go into the error text of
// --log-level and into usage_text().
bool known_log_level(const std::string& level) {
    for (const char* known : {"debug", "info", "warn", "error", "fatal"}) {
        if (level == known) return true;
    }
    return false;
}

}  // namespace

ParsedOptions parse_app_options(const std::vector<std::string>& args) {
    AppOptions o;
    ParsedOptions result;
    // Returns a copy of result whose options are still empty, because they are set only after the
    // whole list has passed.
    auto fail = [&](const std::string& text) {
        result.error = text;
        return result;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Parsing goes on after the help flag, so a later bad argument still gives an error.
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            continue;
        }
        if (!arg.starts_with("--")) return fail("unexpected argument: " + arg);
        std::string name = arg;
        std::optional<std::string> value;
        // Only the first "=" splits: "--root=/a=b" gives the name "--root" and the value "/a=b".
        // "--root=" gives an empty value, which is not a missing one.
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is consumed whatever it looks like: in "--state --port 80" the
            // state folder becomes "--port", and "80" is then reported as unexpected.
            value = args[++i];
        }
        if (!value) return fail(name + " needs a value");
        const std::uint64_t maxSeconds = 24 * 3600;
        // 2^20 MiB is 1 TiB, so a limit turned into bytes (at most 2^40) still fits in 64 bits.
        const std::uint64_t maxMiB = std::uint64_t{1} << 20;
        if (name == "--root") {
            o.root = *value;
        } else if (name == "--state") {
            o.stateDir = *value;
        } else if (name == "--listen") {
            o.listen = *value;
        } else if (name == "--port") {
            const auto port = number(*value, 1, 65535);
            if (!port) return fail("--port needs a number from 1 to 65535: " + *value);
            o.port = static_cast<int>(*port);
        } else if (name == "--log-level") {
            if (!known_log_level(*value))
                return fail("--log-level is one of debug, info, warn, error, fatal: " + *value);
            o.logLevel = *value;
        } else if (name == "--admin-group") {
            o.adminGroup = *value;
        } else if (name == "--converter") {
            o.converter = *value;
        } else if (name == "--printconv") {
            o.printconv = *value;
        } else if (name == "--converter-cpu") {
            const auto n = number(*value, 1, maxSeconds);
            if (!n) return fail("--converter-cpu needs a number of seconds: " + *value);
            o.limits.cpuSeconds = *n;
        } else if (name == "--converter-memory") {
            const auto n = number(*value, 16, maxMiB);
            if (!n) return fail("--converter-memory needs a number of MiB (16 or more): " + *value);
            o.limits.memoryMiB = *n;
        } else if (name == "--converter-time") {
            const auto n = number(*value, 1, maxSeconds);
            if (!n) return fail("--converter-time needs a number of seconds: " + *value);
            o.limits.wallTime = std::chrono::seconds(*n);
        } else if (name == "--spool-limit") {
            const auto n = number(*value, 1, maxMiB);
            if (!n) return fail("--spool-limit needs a number of MiB: " + *value);
            o.limits.spoolMiB = *n;
        } else {
            return fail("unknown option: " + name);
        }
    }
    // Checked after the loop, so --state may stand anywhere. Asking for help waives it, and
    // "--state=" counts as missing.
    if (!o.help && o.stateDir.empty()) return fail("--state is required");
    result.options = o;
    return result;
}

// The defaults are written out here by hand: the port, the log level, the group and the converter
// limits must be changed together with AppOptions and ConverterLimits.
std::string usage_text() {
    return "Usage: brevilo-printer --state DIR [options]\n"
           "An IPP printer application: one IPP printer (ipp://HOST:PORT/ipp/print/NAME) for each\n"
           "printer of the platform root. It accepts PDF documents (application/pdf); each job is\n"
           "converted into a spool file by brevilo-pdf2spool in a separate, limited process and\n"
           "then handed to printconv with that printer's settings.\n"
           "\n"
           "  --state DIR             state folder: spooled documents and spool files (required)\n"
           "  --root DIR              platform root (default: BREVILO_ROOT, else /var/lib/brevilo\n"
           "                          when it exists, else ~/.local/share/brevilo)\n"
           "  --listen ADDRESS        address or host name to listen on (default: localhost)\n"
           "  --port N                port to listen on (default: 8631)\n"
           "  --log-level LEVEL       debug, info, warn, error or fatal (default: info); the log\n"
           "                          goes to standard error\n"
           "  --converter PATH        the PDF-to-spool converter (default: brevilo-pdf2spool\n"
           "                          beside this program)\n"
           "  --printconv PATH        the spool file converter (default: printconv beside this\n"
           "                          program)\n"
           "  --converter-cpu S       processor seconds one conversion may use (default: 60)\n"
           "  --converter-memory MIB  address space of one conversion (default: 1024)\n"
           "  --converter-time S      wall-clock seconds one conversion may take (default: 180)\n"
           "  --spool-limit MIB       largest spool file one conversion may write (default: 1536)\n"
           "  --admin-group GROUP     members may pause, disable and change the printers and\n"
           "                          cancel any job (default: lpadmin); root, the service's own\n"
           "                          user and CUPS's user lp may too\n"
           "  --help                  this text\n";
}

}  // namespace printerapp
