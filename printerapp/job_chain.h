#pragma once
// One print job from the received PDF to printconv: the converter writes the spool file in a
// separate process under resource limits, the requesting user is added to its job fields, and
// printconv runs on it for the printer the spool header names, the way the printer driver starts
// it. No part of the job's own text reaches a path or a command line except the document name,
// which is one argument of the converter.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/process/process.h"

namespace printerapp {

struct ChainSettings {
    std::filesystem::path converter;  // brevilo-pdf2spool PDF SPOOLFILE --printer N --document N
    std::filesystem::path printconv;  // printconv SPOOLFILE
    std::filesystem::path spoolDir;   // where spool files and the converter's messages go
    platform::ProcessLimits limits;   // of the converter; printconv gets its processor time
    std::chrono::milliseconds wallTime{180000};  // of each of the two programs
};

// The environment variable that names the file printconv creates once the job's output is
// delivered (committed under its final name, or handed to mail): the job counts as printed only
// then, whatever printconv's exit status.
inline constexpr const char* DELIVERY_REPORT_VARIABLE = "BREVILO_DELIVERY_REPORT";

struct JobRequest {
    std::string printer;             // platform printer name (system code page bytes)
    std::string documentName;        // the IPP job name, UTF-8
    std::string userName;            // the requesting user, UTF-8
    std::filesystem::path document;  // the received PDF
    // Where printconv reports the delivery; empty: beside the spool file.
    std::filesystem::path deliveryReport;
    // Told each program the job starts (and 0 once it has ended), with the spool file its
    // command line names.
    std::function<void(pid_t, const std::filesystem::path&)> onChild;
};

struct JobOutcome {
    bool printed = false;    // the output was delivered
    bool cancelled = false;  // stopped by a cancel before anything was delivered
    std::string reason;      // why not, in one line
};

// Runs the job. `cancelled` is asked while the converter and printconv run: a cancel stops the
// converter at once, and printconv by SIGTERM, on which it deletes its unfinished outputs (its
// commit of an output lands before or after the stop, never half). A job whose output was
// delivered before the stop counts as printed.
// The line with every absolute path in it replaced by "(file)": a job's message shows no path
// of the service.
std::string without_paths(const std::string& line);

JobOutcome run_print_job(const ChainSettings& settings, const JobRequest& request,
                         const std::function<bool()>& cancelled);

}  // namespace printerapp
