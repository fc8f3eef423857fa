#include "printerapp/job_chain.h"

#include <signal.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/file/file.h"
#include "printerapp/spool_job_fields.h"

namespace printerapp {
namespace {

// printconv's exit status for a job it ran (0 is a file it could not use, or a failed job).
constexpr int PRINTCONV_RAN = 1;
// The longest piece of the converter's message that goes into a job's reason.
constexpr std::size_t MAX_MESSAGE = 200;

// The last non-empty line of the converter's messages, control bytes blanked, cut short.
std::string last_message_line(const std::filesystem::path& log) {
    std::ifstream in(log, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    const std::size_t start = text.find_last_of('\n');
    std::string line = start == std::string::npos ? text : text.substr(start + 1);
    if (line.size() > MAX_MESSAGE) line = line.substr(0, MAX_MESSAGE) + "...";
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return line;
}

std::string seconds_text(std::chrono::milliseconds time) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time).count());
}

// Why the converter did not write a spool file, in one line.
std::string converter_failure(const platform::Process& process, std::optional<int> status,
                              const ChainSettings& settings, const std::filesystem::path& log) {
    const int signal = process.end_signal();
    if (signal == SIGXCPU) {
        return "the conversion used more than its " +
               std::to_string(settings.limits.cpuSeconds.value_or(0)) +
               " seconds of processor time and was stopped";
    }
    if (signal == SIGXFSZ) return "the conversion wrote more than its spool file limit";
    if (signal != 0) return "the converter ended by signal " + std::to_string(signal);
    std::string reason = status ? "the document could not be converted (converter exit status " +
                                      std::to_string(*status) + ")"
                                : "the converter could not be waited for";
    const std::string message = last_message_line(log);
    if (!message.empty()) reason += ": " + message;
    return reason;
}

void remove_quietly(const std::filesystem::path& path) {
    if (!path.empty()) platform::delete_file(path);
}

}  // namespace

JobOutcome run_print_job(const ChainSettings& settings, const JobRequest& request,
                         const std::function<bool()>& cancelled) {
    JobOutcome outcome;
    const std::optional<std::filesystem::path> spoolFile =
        platform::make_temp_file(settings.spoolDir, "job");
    if (!spoolFile) {
        outcome.reason = "no spool file can be created in " + settings.spoolDir.string();
        return outcome;
    }
    std::filesystem::path log = *spoolFile;
    log += ".log";

    // The converter: limited in processor time, memory and file size from its first
    // instruction, and in wall-clock time by the wait below.
    platform::ProcessOptions options;
    options.limits = settings.limits;
    options.standardError = log;
    platform::Process converter = platform::start_process(
        {settings.converter.string(), request.document.string(), spoolFile->string(), "--printer",
         request.printer, "--document", request.documentName},
        options);
    if (!converter.started()) {
        remove_quietly(*spoolFile);
        outcome.reason = "the converter " + settings.converter.string() + " cannot be started";
        return outcome;
    }
    const auto deadline = std::chrono::steady_clock::now() + settings.wallTime;
    std::optional<int> status;
    for (;;) {
        status = converter.wait_for(std::chrono::milliseconds(200));
        if (!converter.started()) break;
        if (cancelled && cancelled()) {
            converter.kill(SIGKILL);
            converter.wait();
            remove_quietly(*spoolFile);
            remove_quietly(log);
            outcome.reason = "the job was cancelled";
            return outcome;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            converter.kill(SIGKILL);
            converter.wait();
            remove_quietly(*spoolFile);
            remove_quietly(log);
            outcome.reason = "the conversion took longer than its " +
                             seconds_text(settings.wallTime) + " seconds and was stopped";
            return outcome;
        }
    }
    if (status != 0) {
        outcome.reason = converter_failure(converter, status, settings, log);
        remove_quietly(*spoolFile);
        remove_quietly(log);
        return outcome;
    }
    remove_quietly(log);

    // The user's name is data in the job fields, in the system code page like every job text.
    std::vector<std::string> fields;
    if (!request.userName.empty())
        fields.push_back(user_field_text(platform::utf8_to_system(request.userName)));
    if (!add_job_fields_to_file(*spoolFile, fields)) {
        remove_quietly(*spoolFile);
        outcome.reason = "the converter wrote a damaged spool file";
        return outcome;
    }

    // printconv deletes the spool file once it has opened it; what it could not open goes here.
    platform::Process job =
        platform::start_process({settings.printconv.string(), spoolFile->string()});
    if (!job.started()) {
        remove_quietly(*spoolFile);
        outcome.reason = "printconv " + settings.printconv.string() + " cannot be started";
        return outcome;
    }
    const std::optional<int> ran = job.wait();
    remove_quietly(*spoolFile);
    if (ran != PRINTCONV_RAN) {
        outcome.reason = ran ? "printconv could not convert the spool file (exit status " +
                                   std::to_string(*ran) + ")"
                             : "printconv ended by signal " + std::to_string(job.end_signal());
        return outcome;
    }
    outcome.printed = true;
    return outcome;
}

}  // namespace printerapp
