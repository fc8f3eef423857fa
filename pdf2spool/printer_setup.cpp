#include "pdf2spool/printer_setup.h"

#include "platform/bytes/bytes.h"
#include "platform/codepage/codepage.h"
#include "platform/gdi/device.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"

namespace pdf2spool {

namespace {

constexpr int DEFAULT_DPI = 600;
// The printer's default device mode, as the spooler keeps it beside the printer; in it the
// field mask and the print quality sit where the device mode structure has them.
constexpr const char* DEVICE_MODE_VALUE = "Default DevMode";
constexpr std::size_t DM_FIELDS_OFFSET = 40;
constexpr std::size_t DM_PRINT_QUALITY_OFFSET = 58;

int device_mode_dpi(const std::string& printer) {
    const auto key =
        platform::RegistryKey::open(platform::Hive::LocalMachine, "System\\Printers\\" + printer);
    if (!key) return DEFAULT_DPI;
    const auto value = key->query_value(DEVICE_MODE_VALUE);
    if (!value) return DEFAULT_DPI;
    const std::span<const std::uint8_t> bytes(value->data);
    const auto fields = platform::read_le<std::uint32_t>(bytes, DM_FIELDS_OFFSET);
    const auto quality = platform::read_le<std::int16_t>(bytes, DM_PRINT_QUALITY_OFFSET);
    if (!fields || !quality || !(*fields & platform::DM_PRINTQUALITY) || *quality <= 0)
        return DEFAULT_DPI;
    return *quality;
}

// The "PdfSelection" setting: 0 or missing is PDF output, anything else page images.
bool pdf_output(const platform::Printer& printer) {
    const auto size = printer.get_data("PdfSelectionSize");
    const auto value = printer.get_data("PdfSelection");
    if (!size || !value) return true;
    const auto count = platform::read_le<std::uint32_t>(size->data, 0);
    if (!count || *count != 4) return true;
    const auto selection = platform::read_le<std::int32_t>(value->data, 0);
    return !selection || *selection == 0;
}

}  // namespace

std::optional<PrinterSetup> read_printer_setup(const std::string& name) {
    // The store keeps its names in the system code page; the command line and the spool
    // writer speak UTF-8.
    std::string chosen = platform::utf8_to_system(name);
    if (chosen.empty()) {
        const auto printers = platform::enum_printers();
        if (printers.empty()) return std::nullopt;
        chosen = printers.front().printerName;
    }
    const auto printer = platform::Printer::open(chosen);
    if (!printer) return std::nullopt;
    PrinterSetup setup;
    setup.name = platform::system_to_utf8(chosen);
    setup.dpi = device_mode_dpi(chosen);
    setup.pdfOutput = pdf_output(*printer);
    return setup;
}

}  // namespace pdf2spool
