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
// How long printconv has after SIGTERM to delete its unfinished outputs.
constexpr int STOP_GRACE_SECONDS = 10;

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

// A converter killed while it wrote leaves its file under the temporary name it gives it beside
// the spool file ("SPOOLFILE.pdf2spool-XXXXXX.tmp"): no cleanup of its own runs after SIGKILL.
void remove_converter_leftovers(const std::filesystem::path& spoolFile) {
    const std::string prefix = spoolFile.filename().string() + ".pdf2spool-";
    std::error_code error;
    for (std::filesystem::directory_iterator it(spoolFile.parent_path(), error), end;
         !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(".tmp")) platform::delete_file(it->path());
    }
}

// How a watched program ended.
enum class WaitEnd { Exited, Cancelled, TimedOut };

// Waits for the program until it ends, the job is cancelled or the deadline passes. On a cancel
// or at the deadline the program gets `stopSignal`; one that has not ended some seconds after
// SIGTERM gets SIGKILL. Returns once the program has ended either way.
WaitEnd watch(platform::Process& process, std::optional<int>& status,
              std::chrono::steady_clock::time_point deadline,
              const std::function<bool()>& cancelled, int stopSignal) {
    for (;;) {
        status = process.wait_for(std::chrono::milliseconds(200));
        if (!process.started()) return WaitEnd::Exited;
        const bool cancel = cancelled && cancelled();
        if (cancel || std::chrono::steady_clock::now() >= deadline) {
            process.kill(stopSignal);
            if (stopSignal != SIGKILL) {
                status = process.wait_for(std::chrono::seconds(STOP_GRACE_SECONDS));
                if (process.started()) process.kill(SIGKILL);
            }
            if (process.started()) status = process.wait();
            return cancel ? WaitEnd::Cancelled : WaitEnd::TimedOut;
        }
    }
}

bool file_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace

std::string without_paths(const std::string& line) {
    // A word that begins with "/" (or with a quote and "/") runs to the next blank; a colon
    // right after it stays, it belongs to the sentence.
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
        const bool wordStart = i == 0 || line[i - 1] == ' ' || line[i - 1] == '\'' ||
                               line[i - 1] == '"' || line[i - 1] == '(' || line[i - 1] == '=';
        if (wordStart && line[i] == '/') {
            std::size_t end = line.find_first_of(" '\")", i);
            if (end == std::string::npos) end = line.size();
            std::size_t cut = end;
            while (cut > i + 1 && (line[cut - 1] == ':' || line[cut - 1] == ',' ||
                                   line[cut - 1] == ';' || line[cut - 1] == '.'))
                --cut;
            out += "(file)";
            i = cut;
            continue;
        }
        out += line[i++];
    }
    return out;
}

JobOutcome run_print_job(const ChainSettings& settings, const JobRequest& request,
                         const std::function<bool()>& cancelled) {
    JobOutcome outcome;
    const std::optional<std::filesystem::path> spoolFile =
        platform::make_temp_file(settings.spoolDir, "job");
    if (!spoolFile) {
        outcome.reason = "no spool file can be created in the state folder";
        return outcome;
    }
    std::filesystem::path log = *spoolFile;
    log += ".log";
    std::filesystem::path report = request.deliveryReport;
    if (report.empty()) {
        report = *spoolFile;
        report += ".delivered";
    }
    auto tell = [&](pid_t pid) {
        if (request.onChild) request.onChild(pid, *spoolFile);
    };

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
        outcome.reason = "the converter cannot be started";
        return outcome;
    }
    tell(converter.pid());
    std::optional<int> status;
    const WaitEnd converted =
        watch(converter, status, std::chrono::steady_clock::now() + settings.wallTime, cancelled,
              SIGKILL);
    tell(0);
    if (converted != WaitEnd::Exited) {
        remove_quietly(*spoolFile);
        remove_converter_leftovers(*spoolFile);
        remove_quietly(log);
        outcome.cancelled = converted == WaitEnd::Cancelled;
        outcome.reason = outcome.cancelled ? "the job was cancelled"
                                           : "the conversion took longer than its " +
                                                 seconds_text(settings.wallTime) +
                                                 " seconds and was stopped";
        return outcome;
    }
    if (status != 0) {
        outcome.reason = without_paths(converter_failure(converter, status, settings, log));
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
    // It has the converter's processor time and wall-clock time (a delivery lock held elsewhere
    // must not keep the job for ever), and it tells by the report file whether it delivered.
    platform::ProcessOptions printconvOptions;
    printconvOptions.limits.cpuSeconds = settings.limits.cpuSeconds;
    printconvOptions.standardError = log;
    printconvOptions.environment = {std::string(DELIVERY_REPORT_VARIABLE) + "=" + report.string()};
    remove_quietly(report);
    platform::Process job =
        platform::start_process({settings.printconv.string(), spoolFile->string()}, printconvOptions);
    if (!job.started()) {
        remove_quietly(*spoolFile);
        remove_quietly(log);
        outcome.reason = "printconv cannot be started";
        return outcome;
    }
    tell(job.pid());
    const WaitEnd ran = watch(job, status, std::chrono::steady_clock::now() + settings.wallTime,
                              cancelled, SIGTERM);
    remove_quietly(*spoolFile);
    const bool delivered = file_exists(report);
    // A report the caller named is the caller's to remove, once it has recorded the job's end:
    // until then it is the proof of a delivery that a crash must not repeat.
    if (request.deliveryReport.empty()) remove_quietly(report);
    const std::string message = without_paths(last_message_line(log));
    remove_quietly(log);
    if (delivered) {
        outcome.printed = true;
        return outcome;
    }
    if (ran == WaitEnd::Cancelled) {
        outcome.cancelled = true;
        outcome.reason = "the job was cancelled";
        return outcome;
    }
    if (ran == WaitEnd::TimedOut) {
        outcome.reason = "the delivery took longer than its " + seconds_text(settings.wallTime) +
                         " seconds and was stopped";
        return outcome;
    }
    if (status == PRINTCONV_RAN) {
        outcome.reason = "nothing was delivered";
    } else {
        outcome.reason = status ? "printconv could not convert the spool file (exit status " +
                                      std::to_string(*status) + ")"
                                : "printconv ended by signal " + std::to_string(job.end_signal());
    }
    if (!message.empty()) outcome.reason += ": " + message;
    return outcome;
}

}  // namespace printerapp
