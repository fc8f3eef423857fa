#pragma once
// The IPP side of brevilo-printer, on PAPPL: a printer system with one IPP printer per platform
// printer, PDF as the document format, and every job handed to the job chain.

#include "printerapp/app_options.h"
#include "printerapp/job_chain.h"

namespace printerapp {

// Creates the printers and serves until the process is told to stop (SIGTERM, SIGINT). The
// exit status of the program: 0 after a stop, 1 when it could not start.
int run_printer_service(const AppOptions& options, const ChainSettings& chain);

}  // namespace printerapp
