#pragma once
// Whole-job benchmarks: a spool file written to disk, and one printconv process run on it with
// its wall time and peak memory.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct Measurement {
    int status = -1;  // printconv's exit status, -1 when it could not be run
    double seconds = 0;
    long peakKiB = 0;       // the process's peak resident size
    double cpuSeconds = 0;  // user and system time: steadier than wall time on a busy machine
};

// Makes a platform root in dir (BREVILO_ROOT and TMPDIR point there, for this process and the
// printconv runs it starts) with the printer in delivery mode, archiving into dir/archiv.
bool set_up_root(const std::filesystem::path& dir, const std::string& printerName);

// Writes the bytes of a spool file; false when the file could not be written completely.
bool write_spool_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Runs the built printconv on the spool file in the current environment (BREVILO_ROOT included).
Measurement run_printconv(const std::filesystem::path& spoolFile);

// Runs any program (argv[0] a path) with its wall time and peak memory; its standard output and
// error stay the benchmark's.
Measurement run_program(const std::vector<std::string>& argv);

}  // namespace bench
