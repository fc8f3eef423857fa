#pragma once
// Registering a printer with the machine's CUPS as a driverless queue that prints to
// brevilo-printer, and removing it again. CUPS is driven through its own administration program
// `lpadmin`, found on PATH and started with an argument vector; without it there is no CUPS to
// register with, which is said in one debug line and is no failure.

#include <optional>
#include <string>

namespace platform {

// The name of the queue (and of the IPP printer's resource) for a printer name: every byte that
// CUPS does not take in a queue name, and that PAPPL does not keep in a printer's resource path
// (control bytes, space, DEL, / \ ' " ? #), becomes "_".
std::string cups_queue_name(const std::string& printerName);

// ipp://localhost:PORT/ipp/print/QUEUE, where brevilo-printer serves the printer. A queue name
// that starts with a digit gets a leading "_" in the path, as PAPPL gives it.
std::string printer_application_uri(const std::string& printerName, int port);

enum class CupsResult {
    Done,
    NoCups,  // lpadmin is not on PATH
    Failed,  // lpadmin ran and failed (or could not be started)
};

// lpadmin -p QUEUE -E -v URI -m everywhere
CupsResult register_cups_queue(const std::string& printerName, int port);
// lpadmin -x QUEUE
CupsResult remove_cups_queue(const std::string& queueName);

}  // namespace platform
