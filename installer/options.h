#pragma once
// The installer's process-wide options and the fixed names it installs under.

#include <string>

namespace installer {

inline constexpr const char* CAPTION = "KORVAL Brevilo";
inline constexpr const char* DEFAULT_PRINTER_NAME = "KORVAL Brevilo";
inline constexpr const char* PRODUCT_FOLDER = "KORVAL Brevilo";
// The port brevilo-printer's service listens on (dist/brevilo-printer.service); the CUPS queue
// prints there.
inline constexpr int PRINTER_APPLICATION_PORT = 8631;

inline constexpr const char* COPY_FAILED_MESSAGE = "Fehler beim kopieren der Dateien!";
inline constexpr const char* INSTALL_FAILED_MESSAGE = "Die Installation ist fehlgeschlagen.";
inline constexpr const char* PRINTER_NAME_TAKEN_MESSAGE =
    "Es besteht bereits ein Drucker unter diesem Namen!";

// Set from the command line, the wizard and the start of the run.
struct InstallerOptions {
    bool silent = false;
    std::string targetDir;  // empty: computed by default_target_dir
    bool desktopLink = true;
    bool startMenuLinks = true;  // nothing changes it
    std::string printerName = DEFAULT_PRINTER_NAME;
    bool printerExists = false;
    bool addUnderNewName = false;
    // The CUPS queue registered for the printer (CUPS's UTF-8 name), kept with the uninstall
    // entry; empty when none.
    std::string cupsQueue;
};

}  // namespace installer
