/*
 * Carries out one installation: it settles the defaults, lets the wizard change them, unpacks and
 * installs the printer driver, then unpacks the program files and adds the shortcuts. run drives
 * these steps in order and unpack_archive serves both archives, its result deciding whether the
 * run goes on, jumps to end_phase or stops at once. The shared log records nothing until the
 * printer is installed, so a rollback touches only what came later. The options are the caller's
 * own object and are filled in along the way.
 */
#include "installer/installation.h"

#include <optional>
#include <system_error>
#include <utility>

#include "installer/printer_install.h"
#include "installer/shortcuts.h"
#include "installer/uninstall_log.h"
#include "platform/archive/archive.h"
#include "platform/cups/cups_queue.h"
#include "platform/file/file.h"
#include "platform/os/os.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"

namespace installer {
namespace {

constexpr const char* PROGRAM_ARCHIVE = "data.003";
constexpr const char* LOG_FILE_NAME = "Uninstal.dat";
// The registry value that names the program folder; longer values did not fit the buffer the
// system reads it into and count as missing.
constexpr std::size_t PROGRAM_FILES_BUFFER = 260;

// An unpack that answers Ended has already closed the progress window and, unless silent, shown
// its warning, so run just returns. EndPhase leaves the closing to end_phase.
enum class Unpacked {
    Done,
    EndPhase,  // go to the end phase
    Ended,     // the program ends without the end phase
};

class Installation {
  public:
    Installation(InstallerOptions& options, InstallerUi& ui, std::filesystem::path installerDir)
        : options_(options), ui_(ui), installerDir_(std::move(installerDir)) {}

    void run();

  private:
    void end_phase();
    void stop_progress();
    Unpacked unpack_archive(const std::string& archiveName, const std::filesystem::path& dest,
                            std::optional<int> expectedCount);
    void copy_failed();

    InstallerOptions& options_;
    InstallerUi& ui_;
    const std::filesystem::path installerDir_;
    UninstallLog log_;
    bool success_ = false;
    // Set only after start_progress, so a silent run, which starts no progress window, does not
    // ask the UI to stop one.
    bool progressRunning_ = false;
};

void Installation::stop_progress() {
    if (!progressRunning_) return;
    ui_.stop_progress();
    progressRunning_ = false;
}

void Installation::copy_failed() {
    if (!options_.silent) ui_.show_warning(COPY_FAILED_MESSAGE);
}

Unpacked Installation::unpack_archive(const std::string& archiveName,
                                      const std::filesystem::path& dest,
                                      std::optional<int> expectedCount) {
    if (installerDir_.empty()) return Unpacked::EndPhase;
    std::optional<std::filesystem::path> temp =
        platform::make_temp_file(platform::temp_directory(), "~st");
    if (!temp) return Unpacked::EndPhase;

    std::error_code error;
    // Extraction works on a temporary copy, which each return below deletes first.
    // overwrite_existing lets the copy replace a file already standing under the temporary name.
    std::filesystem::copy_file(installerDir_ / archiveName, *temp,
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        platform::delete_file(*temp);
        stop_progress();
        // For the program archive this takes back the folders made for targetDir; for the driver
        // archive the log is still empty. free_log has to come second, since the rollback reads
        // the entries.
        log_.rollback_log();
        log_.free_log();
        copy_failed();
        return Unpacked::Ended;
    }
    // The request below sets no destination, so the working directory is what sends the files to
    // dest. It stays changed after the return.
    std::filesystem::current_path(dest, error);
    if (error) {
        platform::delete_file(*temp);
        return Unpacked::EndPhase;
    }

    platform::ExtractRequest request;
    request.archivePath = *temp;
    request.notify = [&](const std::string& name) {
        // The name is put under targetDir whatever dest is; this fits because logging is still off
        // while the driver archive is unpacked into driverDir.
        log_.add_log_entry(LogKind::File, options_.targetDir + "/" + name);
        ui_.keep_responsive();
    };
    const int count = platform::extract_files(request);
    platform::delete_file(*temp);
    // Only the driver archive comes with a count: on NT it must yield 4 files, so 3 end the run.
    // The program archive passes nullopt and skips this check.
    if (expectedCount && count != *expectedCount) {
        stop_progress();
        copy_failed();
        return Unpacked::Ended;
    }
    return Unpacked::Done;
}

void Installation::end_phase() {
    stop_progress();
    // Has to come before the log is written, so that the registry keys it logs reach the file.
    register_uninstall(options_, log_);
    const std::filesystem::path logPath = options_.targetDir + "/" + LOG_FILE_NAME;
    if (platform::OpenResult opened = platform::create_always_locked(logPath)) {
        // Added before the bytes are built, so that the file lists itself; as the newest entry it
        // comes first.
        log_.add_log_entry(LogKind::File, logPath.string());
        log_.write_log_file(opened.file);
    }
    log_.free_log();
    if (!success_ && !options_.silent) ui_.show_warning(INSTALL_FAILED_MESSAGE);
}

void Installation::run() {
    // Asked before the wizard runs, because the wizard has a printer page only when the printer
    // exists. install_printer uses the answer as well.
    options_.printerExists = platform::Printer::open(DEFAULT_PRINTER_NAME).has_value();
    if (options_.targetDir.empty()) options_.targetDir = default_target_dir();

    if (!options_.silent) {
        if (!ui_.run_wizard(options_)) return;
        ui_.start_progress();
        progressRunning_ = true;
    }

    std::optional<DriverSet> set = driver_set_for(platform::os_platform());
    if (!set) return end_phase();
    const std::filesystem::path driverDir = platform::printer_driver_directory();
    if (driverDir.empty()) return end_phase();
    ui_.keep_responsive();

    switch (unpack_archive(set->archive, driverDir, set->fileCount)) {
        case Unpacked::Done:
            break;
        case Unpacked::EndPhase:
            return end_phase();
        case Unpacked::Ended:
            return;
    }
    if (!install_printer(options_, *set)) return end_phase();
    // end_phase shows the failure message only while this is false.
    success_ = true;
    // Linux applications print through CUPS: the queue prints to brevilo-printer. Without CUPS,
    // or when it refuses, the installation goes on; the printer is still reachable over IPP.
    std::string queue;
    if (platform::register_cups_queue(options_.printerName, PRINTER_APPLICATION_PORT, &queue) ==
        platform::CupsResult::Done) {
        options_.cupsQueue = queue;
    }
    log_.set_logging(true);
    ui_.keep_responsive();

    // The folder must exist before the unpacking makes it the working directory. Logging is on by
    // now, so the folders created here can be rolled back.
    create_folders_logged(options_.targetDir, log_);
    switch (unpack_archive(PROGRAM_ARCHIVE, options_.targetDir, std::nullopt)) {
        case Unpacked::Done:
            break;
        case Unpacked::EndPhase:
            return end_phase();
        case Unpacked::Ended:
            return;
    }
    create_shortcuts(options_, log_);
    if (!options_.silent) ui_.open_document(options_.targetDir + "/setup_start.htm");
    end_phase();
}

}  // namespace

std::string default_target_dir() {
    std::string dir;
    if (auto key = platform::RegistryKey::open(platform::Hive::LocalMachine,
                                               "Software\\Microsoft\\Windows\\CurrentVersion")) {
        std::optional<std::string> value = key->query_string("ProgramFilesDir");
        // 259 characters are accepted, 260 count as missing.
        if (value && value->size() < PROGRAM_FILES_BUFFER) dir = *value;
    }
    if (dir.empty()) {
        if (platform::running_as_administrator()) {
            dir = "/opt";
        } else if (auto data = platform::xdg_data_home()) {
            dir = data->string();
        }
    }
    // "/opt" becomes "/opt/" and then "/opt/KORVAL Brevilo". A value already ending in "/" gets no
    // second one, and an empty dir gives "/KORVAL Brevilo".
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir + PRODUCT_FOLDER;
}

void run_installation(InstallerOptions& options, InstallerUi& ui,
                      const std::filesystem::path& installerDir) {
    // The temporary object lives until run returns, and it keeps references to options and ui
    // rather than copies.
    Installation(options, ui, installerDir).run();
}

std::filesystem::path installer_directory() {
    std::optional<std::filesystem::path> self = platform::own_program_path();
    return self ? self->parent_path() : std::filesystem::path();
}

}  // namespace installer
