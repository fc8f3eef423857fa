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
    platform::ProcessLimits limits;   // of the converter
    std::chrono::milliseconds wallTime{180000};  // of the converter
};

struct JobRequest {
    std::string printer;             // platform printer name (system code page bytes)
    std::string documentName;        // the IPP job name, UTF-8
    std::string userName;            // the requesting user, UTF-8
    std::filesystem::path document;  // the received PDF
};

struct JobOutcome {
    bool printed = false;
    std::string reason;  // why not, in one line
};

// Runs the job. `cancelled` is asked while the converter runs; a cancelled job stops it.
JobOutcome run_print_job(const ChainSettings& settings, const JobRequest& request,
                         const std::function<bool()>& cancelled);

}  // namespace printerapp
