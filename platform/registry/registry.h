#pragma once
// The registry: hierarchical keys with typed values, kept in the SQLite database "registry.db"
// of the platform root. Several processes may use it at once (WAL, busy timeout); every statement
// uses bound parameters.
//
// Key paths use "\\" between components and are compared case-insensitively (ASCII), as the
// system expects; value names likewise. Values enumerate in age order: a value that is deleted
// and written again moves to the end.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class Hive { LocalMachine, CurrentUser };

// Value types, numbered as the system numbers them (REG_SZ, REG_BINARY, REG_DWORD ...).
enum class ValueType : std::uint32_t {
    None = 0,
    String = 1,
    ExpandString = 2,
    Binary = 3,
    Dword = 4,
    MultiString = 7,
};

struct RegistryValue {
    std::string name;
    ValueType type = ValueType::None;
    std::vector<std::uint8_t> data;  // strings are stored with their terminating NUL
};

class RegistryDatabase;

// An open key. Cheap to copy; all copies refer to the same key.
class RegistryKey {
  public:
    // Creates the key and every missing parent; nullopt on a database failure.
    static std::optional<RegistryKey> create(Hive hive, const std::string& path);
    // Creates a key that must not exist yet (its missing parents too); nullopt when it exists
    // already or on a database failure. Two processes racing for one name: exactly one wins.
    static std::optional<RegistryKey> create_new(Hive hive, const std::string& path);
    // Opens an existing key; nullopt when it does not exist.
    static std::optional<RegistryKey> open(Hive hive, const std::string& path);
    // Deletes the key when it has no sub-keys (its values go with it). False when it has
    // sub-keys, does not exist, or the database failed.
    static bool remove(Hive hive, const std::string& path);

    const std::string& path() const { return path_; }
    Hive hive() const { return hive_; }

    bool set_value(const std::string& name, ValueType type, const std::vector<std::uint8_t>& data);
    bool set_string(const std::string& name, const std::string& text);  // stored with its NUL
    bool set_dword(const std::string& name, std::uint32_t number);
    std::optional<RegistryValue> query_value(const std::string& name) const;
    // Text of a string value without the terminating NUL; nullopt for a missing or non-text value.
    std::optional<std::string> query_string(const std::string& name) const;
    // A 4-byte number value; nullopt when missing or of another size.
    std::optional<std::uint32_t> query_dword(const std::string& name) const;
    bool delete_value(const std::string& name);
    // Values in age order.
    std::vector<RegistryValue> values() const;
    // Names of the direct sub-keys, in creation order.
    std::vector<std::string> subkeys() const;
    // Byte size of the longest value name and value data of the key.
    std::size_t longest_value_name() const;
    std::size_t longest_value_data() const;

  private:
    static std::optional<RegistryKey> create_key(Hive hive, const std::string& path,
                                                 bool mustBeNew);
    RegistryKey(std::shared_ptr<RegistryDatabase> db, Hive hive, std::int64_t id, std::string path)
        : db_(std::move(db)), hive_(hive), id_(id), path_(std::move(path)) {}
    std::shared_ptr<RegistryDatabase> db_;
    Hive hive_ = Hive::LocalMachine;
    std::int64_t id_ = 0;
    std::string path_;
};

// Flushes and closes this process's connection to the registry database (it is reopened on next
// use). Tests call it before they change BREVILO_ROOT (a changed root is also noticed on the
// next use) and before fork(): a connection must not cross into a child process.
void close_registry();

// WIN.INI stand-in: key "Profile\\<section>" under HKEY_LOCAL_MACHINE.
std::optional<std::string> profile_string(const std::string& section, const std::string& name);
bool set_profile_string(const std::string& section, const std::string& name,
                        const std::string& value);

}  // namespace platform
