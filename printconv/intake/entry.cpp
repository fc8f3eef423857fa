// printconv: converts one spool file, named by the whole command line, and deletes it.
//
// Exit status 0 when the file could not be opened, its header was rejected or the job failed
// with an exception; 1 otherwise (also for jobs abandoned on purpose).

#include <array>
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/debug/debug.h"
#include "platform/file/file.h"
#include "platform/os/loadable_module.h"
#include "platform/os/os.h"
#include "platform/stop/stop_cleanup.h"
#include "platform/ui/ui.h"
#include "printconv/intake/job_driver.h"
#include "printconv/job/job_context.h"
#include "printconv/job/job_ui.h"
#include "printconv/spool/spool_format.h"
#include "printconv/spool/spool_header.h"
#include "printconv/ui/windows_module.h"

namespace {

using printconv::spool::SPOOL_HEADER_SIZE;

// Everything behind the program name, taken verbatim: the driver passes the path unquoted, so
// a path with blanks arrives as several arguments.
std::string command_line_path(int argc, char** argv) {
    std::string path;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) path += ' ';
        path += argv[i];
    }
    return path;
}

bool is_plain_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

bool header_accepted(const std::array<std::uint8_t, SPOOL_HEADER_SIZE>& bytes, long bytesRead,
                     std::optional<std::uint64_t> actualSize,
                     printconv::spool::SpoolHeader& header) {
    if (bytesRead != static_cast<long>(SPOOL_HEADER_SIZE) || !actualSize) return false;
    header = printconv::spool::parse_spool_header(bytes);
    return header.magic == printconv::spool::SPOOL_MAGIC && header.fileSize == *actualSize;
}

// The windows module with its Qt application, when a display is there; nullptr otherwise, and
// when the module cannot be loaded (the job then runs headless: its output matters more than
// its windows).
std::unique_ptr<printconv::ui::Windows> open_windows(int& argc, char** argv) {
    if (!platform::has_display()) return nullptr;
    std::string error;
    void* entry = platform::program_module_entry(printconv::ui::WINDOWS_MODULE_FILE,
                                                 printconv::ui::WINDOWS_MODULE_ENTRY, error);
    if (entry == nullptr) {
        platform::debug_output(std::string("The windows cannot be loaded: ") + error +
                               "; the job runs without them.\n");
        return nullptr;
    }
    const auto open = reinterpret_cast<printconv::ui::OpenWindows>(entry);
    return std::unique_ptr<printconv::ui::Windows>(open(argc, argv));
}

// The job's windows when a desktop is there to show them; otherwise nothing is shown.
std::unique_ptr<printconv::JobUi> make_job_ui(printconv::ui::Windows* windows) {
    if (windows != nullptr) return windows->make_job_ui();
    return printconv::make_headless_ui();
}

int convert(const std::filesystem::path& path, printconv::ui::Windows* windows) {
    // Only a plain file can be a spool file; anything else (a folder, a pipe that would block
    // the open) is left alone like an unreadable file.
    if (!is_plain_file(path)) return 0;
    auto opened = platform::open_exclusive_read(path);
    if (!opened) return 0;
    platform::File file = std::move(opened.file);
    // A stop signal ends the job as a cancel does, and a cancelled job's spool file goes too.
    platform::RemoveOnStop spoolOnStop(path);

    std::array<std::uint8_t, SPOOL_HEADER_SIZE> bytes{};
    const long bytesRead = file.read(std::as_writable_bytes(std::span(bytes)));
    if (bytesRead < 0) return 0;
    printconv::spool::SpoolHeader header;
    if (!header_accepted(bytes, bytesRead, file.size(), header)) {
        file.close();
        platform::delete_file(path);
        return 0;
    }

    int status = 1;
    bool keepSpoolFile = false;
    {
        auto mapping = platform::FileMapping::map(file);
        auto ui = make_job_ui(windows);
        printconv::JobContext job;
        job.ui = ui.get();
        job.spoolFile = path;
        if (mapping) {
            try {
                printconv::run_job(job, mapping->bytes(), header,
                                   printconv::TARGET_METAFILE | printconv::TARGET_PDF);
            } catch (const std::exception& error) {
                platform::debug_output(std::string("Exception: ") + error.what() + "\n");
                printconv::abort_job(job);
                status = 0;
            } catch (...) {
                platform::debug_output("Exception\n");
                printconv::abort_job(job);
                status = 0;
            }
        }
        keepSpoolFile = job.keepSpoolFile;
        // The job (printer, progress window) goes before the view and the file.
    }
    file.close();
    if (keepSpoolFile) {
        spoolOnStop.release();
    } else {
        platform::delete_file(path);
    }
    return status;
}

}  // namespace

constexpr const char* USAGE =
    "Usage: printconv SPOOLFILE\n"
    "Converts one spool file into PDF or TIFF/JPEG pages for the printer it names, delivers\n"
    "them into the printer's work directory (or hands them to mail) and deletes the spool file.\n"
    "Everything after the program name is the path, blanks included.\n"
    "The platform root is BREVILO_ROOT, else /var/lib/brevilo when it exists, else\n"
    "${XDG_DATA_HOME:-~/.local/share}/brevilo.\n";

int main(int argc, char** argv) {
    platform::set_debug_program_name("printconv");
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fputs(USAGE, stdout);
        return 0;
    }
    // SIGTERM, SIGINT, SIGHUP: temporaries and unfinished outputs deleted, exit status 1.
    platform::install_stop_cleanup(1);
    platform::keep_freed_memory();
    // The path is taken first: Qt only ever sees the program name, so no part of a spool path
    // can be read as one of its options.
    const std::string path = command_line_path(argc, argv);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    const auto windows = open_windows(qtArgc, qtArgv);
    // After Qt's start, which sets the locale from the environment.
    std::setlocale(LC_NUMERIC, "C");
    return convert(path, windows.get());
}
