#pragma once
// Registering a printer with the machine's CUPS as a driverless queue that prints to
// brevilo-printer, and removing it again. CUPS is driven through its own programs `lpadmin` and
// `lpstat`, found on PATH and started with an argument vector; without lpadmin there is no CUPS
// to register with, which is said in one debug line and is no failure.
//
// Printer names come in the system code page, as the platform store keeps them; CUPS and
// brevilo-printer (which serves each printer under its UTF-8 name) see UTF-8.

#include <optional>
#include <string>

namespace platform {

// The name of the queue (and of the IPP printer's resource) for a printer name, in UTF-8: every
// byte that CUPS does not take in a queue name, and that PAPPL does not keep in a printer's
// resource path (control bytes, space, DEL, / \ ' " ? #), becomes "_".
std::string cups_queue_name(const std::string& printerName);

// ipp://localhost:PORT/ipp/print/QUEUE, where brevilo-printer serves the printer, with every
// byte of the path outside the URI's unreserved characters percent-encoded. A queue name that
// starts with a digit gets a leading "_" in the path, as PAPPL gives it.
std::string printer_application_uri(const std::string& printerName, int port);

enum class CupsResult {
    Done,
    NoCups,  // lpadmin is not on PATH
    Failed,  // lpadmin ran and failed (or could not be started), or no free queue name
};

// lpadmin -p QUEUE -E -v URI -m everywhere. A queue of that name that prints elsewhere (lpstat
// -v names another device) is the user's and stays: the next free name of QUEUE_2 .. QUEUE_99
// is taken instead. The name registered (UTF-8) goes to *queue when Done.
CupsResult register_cups_queue(const std::string& printerName, int port,
                               std::string* queue = nullptr);
// lpadmin -x QUEUE (the UTF-8 name register_cups_queue gave)
CupsResult remove_cups_queue(const std::string& queueName);

}  // namespace platform
