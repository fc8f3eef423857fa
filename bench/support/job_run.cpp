/*
 * Prepares an isolated printer setup and measures child processes run against it. set_up_root must
 * come before run_printconv, because it changes this process's environment, which run_program
 * hands to each child through environ. run_printconv only builds the command line; the timing, the
 * wait and the resource figures all come from run_program.
 */
#include "job_run.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <string>

#include "platform/bytes/bytes.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"

extern char** environ;

namespace bench {

namespace {

// Stores a value as a pair: "Mail" with a 32-bit 0 becomes MailSize = 4 and Mail = four zero
// bytes.
void set_setting(platform::Printer& printer, const std::string& name,
                 const std::vector<std::uint8_t>& bytes) {
    printer.set_data(name + "Size", platform::ValueType::Dword,
                     platform::le_bytes(static_cast<std::uint32_t>(bytes.size())));
    printer.set_data(name, platform::ValueType::Binary, bytes);
}

}  // namespace

bool set_up_root(const std::filesystem::path& dir, const std::string& printerName) {
    ::setenv("BREVILO_ROOT", (dir / "root").c_str(), 1);
    ::setenv("TMPDIR", dir.c_str(), 1);
    platform::DriverInfo3 driver;
    driver.name = "KORVAL BV Deu";
    platform::PrinterInfo2 info;
    info.printerName = printerName;
    info.driverName = driver.name;
    // The driver goes in first, as the printer refers to it by name; if that fails, no printer is
    // added.
    if (!platform::add_printer_driver(driver) || !platform::add_printer(info)) return false;
    auto printer = platform::Printer::open(printerName);
    if (!printer) return false;
    set_setting(*printer, "Mail", platform::le_bytes<std::int32_t>(0));
    std::string archive = (dir / "archiv").string();
    // The + 1 stores the terminating NUL as part of the value.
    set_setting(*printer, "ArchiveDirectory",
                std::vector<std::uint8_t>(archive.c_str(), archive.c_str() + archive.size() + 1));
    platform::close_registry();
    return true;
}

bool write_spool_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

Measurement run_printconv(const std::filesystem::path& spoolFile) {
    return run_program({std::string(BREVILO_BINARY_DIR) + "/bin/printconv", spoolFile.string()});
}

Measurement run_program(const std::vector<std::string>& args) {
    // The argument vector needs writable char pointers. They point into copies, which must not
    // change or go away before the spawn.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    Measurement m;
    if (copies.empty()) return m;
    // Started before the spawn, so process start-up counts towards the wall time.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return m;
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, so earlier runs do not affect its peak or CPU
    // time.
    if (wait4(pid, &status, 0, &usage) != pid) return m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A child ended by a signal has no exit code and also yields -1.
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.peakKiB = usage.ru_maxrss;
    m.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return m;
}

}  // namespace bench
