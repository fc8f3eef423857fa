// printer add | remove | list
#include <algorithm>

#include "platform/codepage/codepage.h"
#include "tools/brevilo-admin/commands.h"
#include "tools/brevilo-admin/setting_codec.h"

namespace brevilo_admin {
namespace {

constexpr const char* DEFAULT_DRIVER = "KORVAL BV Deu";
constexpr const char* DEFAULT_PORT = "LPT1:";

// Folds only the letters A to Z, by adding 32 ('A' is 65, 'a' is 97); other bytes, such as
// accented letters, must match exactly. Passing both end iterators makes strings of different
// length unequal.
bool same_ignoring_case(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

// The driver record a printer needs; the product's own driver with the files it installs.
platform::DriverInfo3 driver_record(const std::string& name) {
    platform::DriverInfo3 driver;
    driver.version = 2;
    driver.name = name;
    // For other drivers the record carries just the version and the name; the file fields keep
    // their defaults.
    if (name == DEFAULT_DRIVER) {
        driver.driverPath = "kvbvdekd.dll";
        driver.dataFile = "kvbvdecf.ppd";
        driver.configFile = "kvbvdeui.dll";
        driver.dependentFiles = {"kvbvdekd.dll", "kvbvdeui.dll", "kvbvdesn.exe", "kvbvdecf.ppd"};
    }
    return driver;
}

// A driver already recorded in another letter case counts as installed, so no second record is
// added. Returns only when a record exists or has been added; otherwise failure throws.
void ensure_driver(const std::string& name) {
    for (const platform::DriverInfo3& driver : platform::enum_printer_drivers()) {
        if (same_ignoring_case(driver.name, name)) return;
    }
    if (!platform::add_printer_driver(driver_record(name))) {
        failure("cannot install the driver record \"" + platform::system_to_utf8(name) + "\"");
    }
}

// The first word is the name, even if it looks like an option. All words are read and checked
// before the store is changed, so a usage error leaves it untouched. An option given twice keeps
// its last value. The driver is ensured before the printer that refers to it is added.
int add_printer(Args& args, std::ostream& out) {
    const std::string utf8Name = args.take("printer name");
    std::string driver = DEFAULT_DRIVER;
    std::string port = DEFAULT_PORT;
    while (!args.empty()) {
        if (args.take_option("--driver")) {
            driver = to_system_strict(args.take("driver name after --driver"), "driver name");
        } else if (args.take_option("--port")) {
            port = to_system_strict(args.take("port after --port"), "port");
        } else {
            // Words remain at this point, so expect_end throws, naming the word that is no option;
            // the loop cannot spin on it.
            args.expect_end();
        }
    }
    const std::string name = to_system_strict(utf8Name, "printer name");
    if (name.empty() || name.find('\\') != std::string::npos) {
        usage_error("printer name \"" + utf8Name + "\" must be non-empty and without \"\\\"");
    }
    if (driver.empty() || driver.find('\\') != std::string::npos) {
        usage_error("driver name must be non-empty and without \"\\\"");
    }
    for (const platform::PrinterInfo2& printer : platform::enum_printers()) {
        // The exact match is tested first so that a true duplicate gets the plainer message; the
        // next test then sees only names that differ in letter case.
        if (printer.printerName == name) failure("printer \"" + utf8Name + "\" exists already");
        if (same_ignoring_case(printer.printerName, name)) {
            failure("printer \"" + utf8Name + "\" differs only in case from the printer \"" +
                    platform::system_to_utf8(printer.printerName) + "\"");
        }
    }
    ensure_driver(driver);

    platform::PrinterInfo2 info;
    info.printerName = name;
    info.portName = port;
    info.driverName = driver;
    info.printProcessor = "winprint";
    info.attributes = platform::PRINTER_ATTRIBUTE_LOCAL;
    if (!platform::add_printer(info)) failure("cannot add the printer \"" + utf8Name + "\"");
    out << "added printer \"" << utf8Name << "\"\n";
    return 0;
}

int remove_printer(Args& args, std::ostream& out) {
    const std::string utf8Name = args.take("printer name");
    args.expect_end();
    // Opened only for its error: an unknown name is reported as such and not as a failed removal.
    // The returned printer is dropped at the end of this statement, before the deletion starts.
    open_printer_or_fail(utf8Name);
    if (!platform::delete_printer(to_system_strict(utf8Name, "printer name"))) {
        failure("cannot remove the printer \"" + utf8Name + "\"");
    }
    out << "removed printer \"" << utf8Name << "\"\n";
    return 0;
}

int list_printers(Args& args, std::ostream& out) {
    args.expect_end();
    for (const platform::PrinterInfo2& printer : platform::enum_printers()) {
        out << platform::system_to_utf8(printer.printerName) << '\n';
    }
    return 0;
}

}  // namespace

platform::Printer open_printer_or_fail(const std::string& utf8Name) {
    std::optional<platform::Printer> printer =
        platform::Printer::open(to_system_strict(utf8Name, "printer name"));
    if (!printer) failure("unknown printer \"" + utf8Name + "\"");
    // failure throws, so the optional holds a printer here. It is moved out, and the caller
    // becomes the owner.
    return std::move(*printer);
}

// Takes the verb and leaves the words after it to the chosen function, which checks for surplus
// ones itself.
int run_printer_command(Args& args, std::ostream& out) {
    const std::string verb = args.take("printer command (add, remove, list)");
    if (verb == "add") return add_printer(args, out);
    if (verb == "remove") return remove_printer(args, out);
    if (verb == "list") return list_printers(args, out);
    usage_error("unknown printer command \"" + verb + "\" (add, remove, list)");
}

}  // namespace brevilo_admin
