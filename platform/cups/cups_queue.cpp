/*
 * Sets up and removes print queues by running the CUPS command-line programs. Registration derives
 * a queue name and a device URI from the printer name, asks lpstat which device holds each
 * candidate name, and hands the first usable one to lpadmin. The URI does double duty: it is the
 * device of the new queue and the mark by which a queue from an earlier run is recognised. Nothing
 * is remembered between calls, so the caller has to keep the registered name for the later
 * removal.
 */
#include "platform/cups/cups_queue.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/debug/debug.h"
#include "platform/file/file.h"
#include "platform/process/process.h"

namespace platform {
namespace {

constexpr const char* LPADMIN = "lpadmin";
constexpr const char* LPSTAT = "lpstat";
// Other names tried for a queue whose name the user's own queue already has.
constexpr int LAST_SUFFIX = 99;

// Looks lpadmin up afresh on each call and maps the outcome to a CupsResult; what only words the
// debug lines.
CupsResult run_lpadmin(const std::vector<std::string>& args, const std::string& what) {
    const std::optional<std::filesystem::path> lpadmin = find_program(LPADMIN);
    if (!lpadmin) {
        debug_output("lpadmin not found (no CUPS on this machine): " + what + " skipped");
        return CupsResult::NoCups;
    }
    std::vector<std::string> argv{lpadmin->string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::optional<int> status = run_process(argv);
    // An empty status also differs from 0, so a run that gave no exit status counts as failed too.
    if (status != 0) {
        debug_output("lpadmin failed" +
                     (status ? " (exit status " + std::to_string(*status) + ")" : std::string()) +
                     ": " + what);
        return CupsResult::Failed;
    }
    return CupsResult::Done;
}

// The device of a CUPS queue as `lpstat -v QUEUE` names it ("device for QUEUE: URI"); nullopt
// when CUPS knows no such queue (or lpstat cannot tell), an empty text for a queue whose line
// cannot be read.
std::optional<std::string> queue_device(const std::string& queue) {
    const std::optional<std::filesystem::path> lpstat = find_program(LPSTAT);
    if (!lpstat) return std::nullopt;
    const std::optional<std::filesystem::path> out =
        make_temp_file(std::filesystem::temp_directory_path(), "lpstat");
    if (!out) return std::nullopt;
    ProcessOptions options;
    options.standardOutput = *out;
    const std::optional<int> status = run_process({lpstat->string(), "-v", queue}, options);
    std::string text;
    {
        // The inner block closes the stream before the file is deleted.
        std::ifstream in(*out, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    delete_file(*out);
    if (status != 0) return std::nullopt;
    const std::string head = "device for " + queue + ": ";
    const std::size_t at = text.find(head);
    // Empty text equals no printer URI, so register_cups_queue treats such a name as taken and
    // moves on.
    if (at == std::string::npos) return std::string();
    const std::size_t start = at + head.size();
    const std::size_t end = text.find('\n', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Works byte by byte, so a UTF-8 character outside ASCII becomes several escapes: ü, stored as C3
// BC, gives "%C3%BC".
std::string percent_encoded(const std::string& segment) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : segment) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || std::strchr("-._~", c) != nullptr) {
            out += c;
        } else {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 0xF];
        }
    }
    return out;
}

}  // namespace

std::string cups_queue_name(const std::string& printerName) {
    std::string name = system_to_utf8(printerName);
    for (char& c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up stay, which keeps multi-byte UTF-8 characters whole. "Office #2"
        // becomes "Office__2".
        if (byte <= ' ' || byte == 0x7F || std::strchr("/\\'\"?#", c) != nullptr) c = '_';
    }
    return name;
}

std::string printer_application_uri(const std::string& printerName, int port) {
    const std::string queue = cups_queue_name(printerName);
    // "3rd Floor" gives the queue "3rd_Floor" but the path "/ipp/print/_3rd_Floor"; the underscore
    // is unreserved and passes through the encoding unchanged.
    const bool digit = !queue.empty() && std::isdigit(static_cast<unsigned char>(queue[0]));
    return "ipp://localhost:" + std::to_string(port) + "/ipp/print/" +
           percent_encoded((digit ? "_" : "") + queue);
}

CupsResult register_cups_queue(const std::string& printerName, int port, std::string* queue) {
    if (printerName.empty()) return CupsResult::Failed;
    const std::string base = cups_queue_name(printerName);
    const std::string uri = printer_application_uri(printerName, port);
    // Settled before any lpstat run: without lpadmin the empty argument list is not used, and the
    // call just logs and returns NoCups.
    if (!find_program(LPADMIN)) return run_lpadmin({}, "registering the CUPS queue " + base);
    // A queue that already prints to this printer is ours (an earlier installation) and is
    // set up again; one that prints anywhere else is the user's and is left alone.
    std::string name = base;
    // suffix is the number the next name would get, one ahead of the name being probed: the base
    // name is checked at 2, "_2" at 3 and "_99" at 100, where the search gives up.
    for (int suffix = 2;; ++suffix) {
        const std::optional<std::string> device = queue_device(name);
        if (!device || *device == uri) break;
        debug_output("The CUPS queue " + name + " prints to " + *device + ": it is kept");
        if (suffix > LAST_SUFFIX) {
            debug_output("No free CUPS queue name for " + base + ": no queue registered");
            return CupsResult::Failed;
        }
        name = base + "_" + std::to_string(suffix);
    }
    // "-E" has to follow "-p": there it enables the queue and lets it accept jobs, while ahead of
    // it lpadmin reads it as a request for encryption.
    const CupsResult result = run_lpadmin({"-p", name, "-E", "-v", uri, "-m", "everywhere"},
                                          "registering the CUPS queue " + name);
    // On any other result the caller's string stays as it was.
    if (result == CupsResult::Done && queue != nullptr) *queue = name;
    return result;
}

CupsResult remove_cups_queue(const std::string& queueName) {
    if (queueName.empty()) return CupsResult::Failed;
    // The name is passed on unconverted, since it is already UTF-8 and may carry a suffix that the
    // printer name alone would not reveal.
    return run_lpadmin({"-x", queueName}, "removing the CUPS queue " + queueName);
}

}  // namespace platform
