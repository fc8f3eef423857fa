#include "installer/printer_install.h"

#include <vector>

namespace installer {
namespace {

// Moves one queue of the previous driver; failures leave it on its old driver.
void move_queue(const std::string& name, bool keepPrinterData) {
    std::optional<platform::Printer> printer = platform::Printer::open(name);
    if (!printer) return;
    std::optional<platform::PrinterInfo2> info = printer->info();
    if (!info) return;
    info->driverName = NEW_DRIVER_NAME;
    // The spooler may drop a queue's printer data when its driver changes; on NT the values are
    // saved first and written back afterwards.
    std::vector<platform::PrinterDataValue> saved;
    if (keepPrinterData) saved = printer->enum_data();
    if (!printer->set_info(*info)) return;
    for (const platform::PrinterDataValue& value : saved) {
        printer->set_data(value.name, value.type, value.data);
    }
}

}  // namespace

std::optional<DriverSet> driver_set_for(platform::OsPlatform platform) {
    DriverSet set;
    set.platform = platform;
    platform::DriverInfo3& d = set.description;
    d.name = NEW_DRIVER_NAME;
    switch (platform) {
        case platform::OsPlatform::Nt:
            d.version = 2;
            d.driverPath = "kvbvdekd.dll";
            d.dataFile = "kvbvdecf.ppd";
            d.configFile = "kvbvdeui.dll";
            d.dependentFiles = {"kvbvdekd.dll", "kvbvdeui.dll", "kvbvdesn.exe", "kvbvdecf.ppd"};
            set.archive = "data.002";
            set.fileCount = 4;
            return set;
        case platform::OsPlatform::Windows9x:
            d.version = 0;
            d.driverPath = "kvbvdedv.drv";
            d.dataFile = "kvbvdedv.drv";
            d.configFile = "kvbvdedv.drv";
            d.dependentFiles = {"kvbvdedv.drv", "printconv.exe"};
            set.archive = "data.001";
            set.fileCount = 2;
            return set;
        case platform::OsPlatform::Unknown:
            break;
    }
    return std::nullopt;
}

bool install_printer(const InstallerOptions& options, const DriverSet& set) {
    if (!platform::add_printer_driver(set.description)) return false;

    const bool keepPrinterData = set.platform == platform::OsPlatform::Nt;
    for (const platform::PrinterInfo2& printer : platform::enum_printers()) {
        if (printer.driverName == PREVIOUS_DRIVER_NAME)
            move_queue(printer.printerName, keepPrinterData);
    }
    // Refused while a queue still uses it (one that could not be moved); that is fine.
    platform::delete_printer_driver(PREVIOUS_DRIVER_NAME);

    if (options.printerExists && !options.addUnderNewName) return true;
    platform::PrinterInfo2 queue;
    queue.printerName = options.printerName;
    queue.portName = "LPT1:";
    queue.driverName = NEW_DRIVER_NAME;
    queue.printProcessor = "winprint";
    queue.attributes = platform::PRINTER_ATTRIBUTE_LOCAL;
    return platform::add_printer(queue);
}

}  // namespace installer
