/*
 * Keeps printers, their driver data and printer drivers as registry keys, and the drivers' folders
 * under the platform root. A printer is a key below System\Printers with its fields as values and
 * its data in a sub-key; a driver is a key below System\Drivers and its environment. A Printer
 * works by name: its methods look the key up again on each call, except that data reads are
 * answered from the held copy once hold_data has run. A driver must be installed before
 * add_printer accepts a printer that names it, and delete_printer_driver refuses while such a
 * printer remains.
 */
#include "platform/spooler/spooler.h"

#include <algorithm>
#include <iterator>

#include "platform/file/file.h"
#include "platform/registry/registry_database.h"
#include "platform/root/root.h"

namespace platform {
namespace {

constexpr const char* PRINTERS_KEY = "System\\Printers";
constexpr const char* DRIVERS_KEY = "System\\Drivers";
// Printer data lives in a sub-key of the printer's key, apart from the level-2 fields.
constexpr const char* DATA_SUBKEY = "PrinterDriverData";
// The exact printer name: key names compare case-insensitively, printer names do not.
constexpr const char* NAME_VALUE = "Name";

// A name that becomes one key-path component (and, for environments, one folder name): a
// backslash would reach another key, a slash or dot-name another folder.
bool is_component_name(const std::string& name) {
    return !name.empty() && name.find('\\') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_environment_name(const std::string& environment) {
    return is_component_name(environment) && environment.find('/') == std::string::npos &&
           environment != "." && environment != "..";
}

std::string printer_key_path(const std::string& name) {
    return std::string(PRINTERS_KEY) + "\\" + name;
}

// An empty environment stands for the one this program was built for. Callers resolve it before
// validating, because is_environment_name rejects the empty string.
std::string environment_or_local(const std::string& environment) {
    return environment.empty() ? local_environment() : environment;
}

std::string driver_key_path(const std::string& environment, const std::string& name) {
    return std::string(DRIVERS_KEY) + "\\" + environment + "\\" + name;
}

// Passing both end iterators makes strings of different length unequal instead of reading past the
// shorter one.
bool ascii_iequal(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

// The key of the printer called exactly name, or nullopt.
std::optional<RegistryKey> printer_key(const std::string& name) {
    // Without this test a name such as Laser\PrinterDriverData would reach a printer's data key.
    if (!is_component_name(name)) return std::nullopt;
    std::optional<RegistryKey> key = RegistryKey::open(Hive::LocalMachine, printer_key_path(name));
    // The key opens whatever the case of the name, so the stored spelling decides: with Laser
    // stored, asking for LASER ends here. A key without a Name value fails too, since an empty
    // optional never equals a string.
    if (!key || key->query_string(NAME_VALUE) != name) return std::nullopt;
    return key;
}

// Pairs a registry value name with the member it fills. Writing and reading both walk the same
// tables, so a field added to a table is handled in both directions. Changing a value name makes
// fields already stored under the old one read back as empty or zero.
struct StringField {
    const char* valueName;
    std::string PrinterInfo2::*member;
};
struct NumberField {
    const char* valueName;
    std::uint32_t PrinterInfo2::*member;
};

// The level-2 fields and the value names they are kept under. The printer name is kept apart.
constexpr StringField PRINTER_STRINGS[] = {
    {"Server Name", &PrinterInfo2::serverName}, {"Share Name", &PrinterInfo2::shareName},
    {"Port", &PrinterInfo2::portName},          {"Printer Driver", &PrinterInfo2::driverName},
    {"Description", &PrinterInfo2::comment},    {"Location", &PrinterInfo2::location},
    {"Separator File", &PrinterInfo2::sepFile}, {"Print Processor", &PrinterInfo2::printProcessor},
    {"Datatype", &PrinterInfo2::datatype},      {"Parameters", &PrinterInfo2::parameters},
};
constexpr NumberField PRINTER_NUMBERS[] = {
    {"Attributes", &PrinterInfo2::attributes},
    {"Priority", &PrinterInfo2::priority},
    {"Default Priority", &PrinterInfo2::defaultPriority},
    {"StartTime", &PrinterInfo2::startTime},
    {"UntilTime", &PrinterInfo2::untilTime},
    {"Status", &PrinterInfo2::status},
    {"Jobs", &PrinterInfo2::jobs},
    {"AveragePPM", &PrinterInfo2::averagePpm},
};

// Stops at the first failed write and leaves the earlier ones in place; add_printer reacts by
// removing the new key.
bool write_printer_fields(RegistryKey& key, const PrinterInfo2& info) {
    for (const StringField& field : PRINTER_STRINGS) {
        if (!key.set_string(field.valueName, info.*field.member)) return false;
    }
    for (const NumberField& field : PRINTER_NUMBERS) {
        if (!key.set_dword(field.valueName, info.*field.member)) return false;
    }
    return true;
}

// A value that is missing or has an unsuitable type or size becomes an empty string or 0, so an
// incomplete key still yields a usable record.
PrinterInfo2 read_printer_fields(const RegistryKey& key, const std::string& name) {
    PrinterInfo2 info;
    info.printerName = name;
    for (const StringField& field : PRINTER_STRINGS) {
        info.*field.member = key.query_string(field.valueName).value_or("");
    }
    for (const NumberField& field : PRINTER_NUMBERS) {
        info.*field.member = key.query_dword(field.valueName).value_or(0);
    }
    return info;
}

// Each item is followed by a NUL and one more NUL closes the list: a and bc give the six bytes a,
// 0, b, c, 0, 0. An empty list is a single NUL.
std::vector<std::uint8_t> multi_string(const std::vector<std::string>& items) {
    std::vector<std::uint8_t> data;
    for (const std::string& item : items) {
        if (item.empty()) break;  // an empty name would end the list early
        data.insert(data.end(), item.begin(), item.end());
        data.push_back(0);
    }
    data.push_back(0);
    return data;
}

std::vector<std::string> split_multi_string(const std::vector<std::uint8_t>& data) {
    std::vector<std::string> items;
    auto at = data.begin();
    while (at != data.end()) {
        auto end = std::find(at, data.end(), std::uint8_t{0});
        if (end == at) break;  // the empty name ends the list
        items.emplace_back(at, end);
        // Data without a closing NUL still yields its last item. Leaving here matters because
        // std::next must not step past the end.
        if (end == data.end()) break;
        at = std::next(end);
    }
    return items;
}

std::optional<DriverInfo3> read_driver(const std::string& environment, const std::string& keyName) {
    std::optional<RegistryKey> key =
        RegistryKey::open(Hive::LocalMachine, driver_key_path(environment, keyName));
    if (!key) return std::nullopt;
    DriverInfo3 driver;
    // Name holds the driver's spelling as given at installation; the key's own name serves when it
    // is missing.
    driver.name = key->query_string(NAME_VALUE).value_or(keyName);
    driver.environment = environment;
    driver.version = key->query_dword("Version").value_or(0);
    driver.driverPath = key->query_string("Driver").value_or("");
    driver.dataFile = key->query_string("Data File").value_or("");
    driver.configFile = key->query_string("Configuration File").value_or("");
    driver.helpFile = key->query_string("Help File").value_or("");
    if (auto files = key->query_value("Dependent Files")) {
        driver.dependentFiles = split_multi_string(files->data);
    }
    driver.monitorName = key->query_string("Monitor").value_or("");
    driver.defaultDataType = key->query_string("Datatype").value_or("");
    return driver;
}

bool driver_installed(const std::string& name) {
    return is_component_name(name) &&
           RegistryKey::open(Hive::LocalMachine, driver_key_path(local_environment(), name));
}

}  // namespace

// The result serves as a registry key component and as a folder name, so it must satisfy
// is_environment_name. Changing a string here would leave drivers already stored under the old
// name out of reach.
std::string local_environment() {
#if defined(__x86_64__)
    return "Linux x86_64";
#elif defined(__aarch64__)
    return "Linux aarch64";
#elif defined(__i386__)
    return "Linux i386";
#else
    return "Linux";
#endif
}

std::optional<Printer> Printer::open(const std::string& name) {
    // Only existence is checked here. If the printer is deleted later, the methods that look up
    // its key report failure themselves.
    if (!printer_key(name)) return std::nullopt;
    return Printer(name);
}

std::optional<PrinterInfo2> Printer::info() const {
    // A dozen values: one snapshot of the store for all of them.
    ReadTransaction transaction(registry_database());
    // The name check runs inside the transaction as well, so it sees the same snapshot as the
    // fields read after it.
    std::optional<RegistryKey> key = printer_key(name_);
    if (!key) return std::nullopt;
    return read_printer_fields(*key, name_);
}

// The printer name inside info is ignored, as the field tables do not contain it; this call cannot
// rename a printer.
bool Printer::set_info(const PrinterInfo2& info) {
    std::optional<RegistryKey> key = printer_key(name_);
    return key && write_printer_fields(*key, info);
}

std::optional<PrinterDataValue> Printer::get_data(const std::string& valueName) const {
    // Once data is held, the registry is not consulted at all: a value missing from the copy is
    // reported as missing, and changes made elsewhere stay unseen until the next hold_data.
    if (heldData_) {
        // Value names compare as the store compares them: ASCII letters without regard to case.
        for (const PrinterDataValue& value : *heldData_) {
            if (std::ranges::equal(value.name, valueName, [](char a, char b) {
                    return ascii_lower(a) == ascii_lower(b);
                })) {
                return value;
            }
        }
        return std::nullopt;
    }
    // The data path alone would open under any case of the printer's name; this lookup enforces
    // the exact one.
    if (!printer_key(name_)) return std::nullopt;
    std::optional<RegistryKey> data =
        RegistryKey::open(Hive::LocalMachine, printer_key_path(name_) + "\\" + DATA_SUBKEY);
    if (!data) return std::nullopt;
    std::optional<RegistryValue> value = data->query_value(valueName);
    if (!value) return std::nullopt;
    return PrinterDataValue{std::move(value->name), value->type, std::move(value->data)};
}

bool Printer::set_data(const std::string& valueName, ValueType type,
                       const std::vector<std::uint8_t>& data) {
    if (!printer_key(name_)) return false;
    // The data sub-key comes into being with the first value written, so readers must accept its
    // absence.
    std::optional<RegistryKey> key =
        RegistryKey::create(Hive::LocalMachine, printer_key_path(name_) + "\\" + DATA_SUBKEY);
    if (!key || !key->set_value(valueName, type, data)) return false;
    // The held copy is refreshed so that this object sees its own write. It is replaced, not
    // edited: whoever shares the old vector keeps it unchanged.
    if (heldData_) hold_data();
    return true;
}

bool Printer::delete_data(const std::string& valueName) {
    if (!printer_key(name_)) return false;
    std::optional<RegistryKey> key =
        RegistryKey::open(Hive::LocalMachine, printer_key_path(name_) + "\\" + DATA_SUBKEY);
    if (!key || !key->delete_value(valueName)) return false;
    if (heldData_) hold_data();
    return true;
}

std::vector<PrinterDataValue> Printer::enum_data() const {
    if (heldData_) return *heldData_;
    return read_data();
}

void Printer::hold_data() {
    // This must call read_data and not enum_data, which would hand back the old copy on a refresh.
    // A printer without data gets an empty list, which still counts as held.
    heldData_ = std::make_shared<const std::vector<PrinterDataValue>>(read_data());
}

std::vector<PrinterDataValue> Printer::read_data() const {
    ReadTransaction transaction(registry_database());
    std::vector<PrinterDataValue> result;
    if (!printer_key(name_)) return result;
    std::optional<RegistryKey> key =
        RegistryKey::open(Hive::LocalMachine, printer_key_path(name_) + "\\" + DATA_SUBKEY);
    if (!key) return result;
    for (RegistryValue& value : key->values()) {
        result.push_back({std::move(value.name), value.type, std::move(value.data)});
    }
    return result;
}

bool add_printer(const PrinterInfo2& info) {
    if (!is_component_name(info.printerName) || !driver_installed(info.driverName)) return false;
    // create_new settles whether the name is free. Key names ignore case, so LASER is refused
    // while Laser exists, although the two differ as printer names.
    std::optional<RegistryKey> key =
        RegistryKey::create_new(Hive::LocalMachine, printer_key_path(info.printerName));
    if (!key) return false;
    // Name goes in first; until it is stored, printer_key does not find the new printer.
    if (key->set_string(NAME_VALUE, info.printerName) && write_printer_fields(*key, info)) {
        return true;
    }
    // Takes back the half-written printer together with its values, so that the name can be used
    // again. No sub-key exists yet that would block the removal.
    RegistryKey::remove(Hive::LocalMachine, printer_key_path(info.printerName));
    return false;
}

bool delete_printer(const std::string& name) {
    if (!printer_key(name)) return false;
    const std::string path = printer_key_path(name);
    // The data sub-key has to go first, because a key with sub-keys cannot be removed. It is
    // opened beforehand because remove also returns false for a missing key, and a printer that
    // never had data must still be deletable.
    if (RegistryKey::open(Hive::LocalMachine, path + "\\" + DATA_SUBKEY) &&
        !RegistryKey::remove(Hive::LocalMachine, path + "\\" + DATA_SUBKEY)) {
        return false;
    }
    return RegistryKey::remove(Hive::LocalMachine, path);
}

std::vector<PrinterInfo2> enum_printers() {
    std::vector<PrinterInfo2> printers;
    std::optional<RegistryKey> all = RegistryKey::open(Hive::LocalMachine, PRINTERS_KEY);
    if (!all) return printers;
    for (const std::string& keyName : all->subkeys()) {
        std::optional<RegistryKey> key =
            RegistryKey::open(Hive::LocalMachine, printer_key_path(keyName));
        // Another process may delete a printer between the listing and this open; it is then left
        // out.
        if (!key) continue;
        std::string name = key->query_string(NAME_VALUE).value_or(keyName);
        printers.push_back(read_printer_fields(*key, name));
    }
    return printers;
}

bool add_printer_driver(const DriverInfo3& driver) {
    const std::string environment = environment_or_local(driver.environment);
    if (!is_component_name(driver.name) || !is_environment_name(environment)) return false;
    // Installing a driver that is there already replaces its description, as an update does.
    std::optional<RegistryKey> key =
        RegistryKey::create(Hive::LocalMachine, driver_key_path(environment, driver.name));
    if (!key) return false;
    // Called for its effect of creating the environment's driver folder; the path is not needed
    // here.
    printer_driver_directory(environment);
    // Name is rewritten even when the key existed, so installing again with other capitals updates
    // the spelling that is reported.
    return key->set_string(NAME_VALUE, driver.name) && key->set_dword("Version", driver.version) &&
           key->set_string("Driver", driver.driverPath) &&
           key->set_string("Data File", driver.dataFile) &&
           key->set_string("Configuration File", driver.configFile) &&
           key->set_string("Help File", driver.helpFile) &&
           key->set_value("Dependent Files", ValueType::MultiString,
                          multi_string(driver.dependentFiles)) &&
           key->set_string("Monitor", driver.monitorName) &&
           key->set_string("Datatype", driver.defaultDataType);
}

bool delete_printer_driver(const std::string& name, const std::string& environment) {
    const std::string env = environment_or_local(environment);
    if (!is_component_name(name) || !is_environment_name(env)) return false;
    if (!RegistryKey::open(Hive::LocalMachine, driver_key_path(env, name))) return false;
    // Driver names compare as key names do, so a printer naming the driver in other case
    // still holds it.
    if (env == local_environment()) {
        // Printers refer to drivers of the local environment, the one driver_installed looks in,
        // so only there can a printer block the removal.
        for (const PrinterInfo2& printer : enum_printers()) {
            if (ascii_iequal(printer.driverName, name)) return false;
        }
    }
    return RegistryKey::remove(Hive::LocalMachine, driver_key_path(env, name));
}

std::vector<DriverInfo3> enum_printer_drivers(const std::string& environment) {
    std::vector<DriverInfo3> drivers;
    const std::string env = environment_or_local(environment);
    if (!is_environment_name(env)) return drivers;
    std::optional<RegistryKey> all =
        RegistryKey::open(Hive::LocalMachine, std::string(DRIVERS_KEY) + "\\" + env);
    if (!all) return drivers;
    for (const std::string& keyName : all->subkeys()) {
        if (std::optional<DriverInfo3> driver = read_driver(env, keyName)) {
            drivers.push_back(std::move(*driver));
        }
    }
    return drivers;
}

std::filesystem::path printer_driver_directory(const std::string& environment) {
    const std::string env = environment_or_local(environment);
    // An invalid name gives an empty path and creates nothing. Without the test, an environment of
    // two dots would turn drivers/.. into the platform root itself.
    if (!is_environment_name(env)) return {};
    std::filesystem::path directory = platform_root() / "drivers" / env;
    platform::create_directories(directory);
    return directory;
}

}  // namespace platform
