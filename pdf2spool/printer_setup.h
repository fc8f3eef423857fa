#pragma once
// What the converter takes from the printer it converts for, through the platform layer: the
// printer must exist; its default device mode may set the resolution (600 dpi otherwise); its
// output format setting tells whether the job becomes a PDF (which understands clip paths given
// as mask groups) or page images.

#include <optional>
#include <string>

namespace pdf2spool {

struct PrinterSetup {
    std::string name;  // UTF-8
    int dpi = 600;
    bool pdfOutput = true;
};

// The printer named in UTF-8, or the first one installed when `name` is empty; nullopt when there
// is none. Throws nothing.
std::optional<PrinterSetup> read_printer_setup(const std::string& name);

}  // namespace pdf2spool
