#pragma once
// The spooler: printers, their printer data, and printer drivers, kept in the registry under
// "System\\Printers\\<name>" and "System\\Drivers\\<environment>\\<name>" (HKEY_LOCAL_MACHINE).
// Printer data keeps its value type and its bytes exactly.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace platform {

constexpr std::uint32_t PRINTER_ATTRIBUTE_LOCAL = 0x40;

// Level-2 printer information. Fields this system does not use stay empty or 0.
struct PrinterInfo2 {
    std::string serverName;
    std::string printerName;
    std::string shareName;
    std::string portName;
    std::string driverName;
    std::string comment;
    std::string location;
    std::string sepFile;
    std::string printProcessor;
    std::string datatype;
    std::string parameters;
    std::uint32_t attributes = 0;
    std::uint32_t priority = 0;
    std::uint32_t defaultPriority = 0;
    std::uint32_t startTime = 0;
    std::uint32_t untilTime = 0;
    std::uint32_t status = 0;
    std::uint32_t jobs = 0;
    std::uint32_t averagePpm = 0;
};

// Level-3 driver information.
struct DriverInfo3 {
    std::uint32_t version = 0;
    std::string name;
    std::string environment;  // empty: the local machine's
    std::string driverPath;
    std::string dataFile;
    std::string configFile;
    std::string helpFile;
    std::vector<std::string> dependentFiles;
    std::string monitorName;
    std::string defaultDataType;
};

struct PrinterDataValue {
    std::string name;
    ValueType type = ValueType::None;
    std::vector<std::uint8_t> data;
};

// The environment of this machine ("Linux x86_64" style name, fixed per build).
std::string local_environment();

// An open printer. Closing is the destructor.
class Printer {
  public:
    // Opens a printer by its exact name (case-sensitive); nullopt when there is none.
    static std::optional<Printer> open(const std::string& name);

    const std::string& name() const { return name_; }
    std::optional<PrinterInfo2> info() const;
    // Stores changed level-2 information (the printer's name itself cannot change here).
    bool set_info(const PrinterInfo2& info);

    // Printer data, as GetPrinterData / SetPrinterData / EnumPrinterData / DeletePrinterData.
    std::optional<PrinterDataValue> get_data(const std::string& valueName) const;
    bool set_data(const std::string& valueName, ValueType type,
                  const std::vector<std::uint8_t>& data);
    bool delete_data(const std::string& valueName);
    std::vector<PrinterDataValue> enum_data() const;  // in age order

    // From here on this printer's data is read from the store once: get_data and enum_data
    // answer from the values as they stood at this call (copies of this object share them), and
    // writes through this object are taken in. A job reads its settings several times a page,
    // each read otherwise a look-up in the store of its own; a value another program changes
    // while the job runs is seen by the next job.
    void hold_data();

  private:
    explicit Printer(std::string name) : name_(std::move(name)) {}
    std::vector<PrinterDataValue> read_data() const;

    std::string name_;
    std::shared_ptr<const std::vector<PrinterDataValue>> heldData_;
};

// Adds a printer; false when one of that name exists (in any case: names are exact, but two
// printers may not differ in case only), the driver is not installed in the local environment,
// or the name is empty or holds a backslash.
bool add_printer(const PrinterInfo2& info);
bool delete_printer(const std::string& name);
std::vector<PrinterInfo2> enum_printers();

// Installs a driver, replacing the description of one installed under that name; false for an
// environment that is not a plain folder name.
bool add_printer_driver(const DriverInfo3& driver);
// Deletes a driver; false when a printer still uses it or it does not exist.
bool delete_printer_driver(const std::string& name, const std::string& environment = {});
std::vector<DriverInfo3> enum_printer_drivers(const std::string& environment = {});
// "<root>/drivers/<environment>/", created when missing.
std::filesystem::path printer_driver_directory(const std::string& environment = {});

}  // namespace platform
