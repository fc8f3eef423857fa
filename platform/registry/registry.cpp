/*
 * Keeps a tree of keys with typed values in two SQLite tables, reg_keys and reg_values. A path is
 * split at backslashes and walked down from HIVE_TOP, the row id found for one part being the
 * parent in the lookup of the next. The resulting RegistryKey holds the database and the last id,
 * so its methods reach values without walking again. Public operations lock the connection's mutex
 * around their statements; the lookup helpers expect it to be held. Failures come back as nullopt,
 * false, zero or an empty list. The profile functions keep strings below the local machine's
 * "Profile" key.
 */
#include "platform/registry/registry.h"

#include <algorithm>
#include <mutex>
#include <string_view>

#include "platform/registry/registry_database.h"

namespace platform {
namespace {

// Key id 0 stands for the top of a hive; top-level keys have parent 0.
constexpr std::int64_t HIVE_TOP = 0;
// 256 MiB, or 268435456 bytes, well below the largest int, 2147483647.
constexpr std::size_t MAX_VALUE_BYTES = 256u << 20;

// The parts are views into the caller's text, which must outlive them. A path of only backslashes,
// like an empty one, gives no parts, and callers reject that so the hive's top is not treated as a
// key.
std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        std::size_t cut = path.find('\\');
        std::string_view part = path.substr(0, cut);
        if (!part.empty()) parts.push_back(part);  // "a\\\\b" and a leading "\\" name the same key
        if (cut == std::string_view::npos) break;
        path.remove_prefix(cut + 1);
    }
    return parts;
}

// These numbers are stored in the rows, so changing them would detach existing keys from their
// hive.
std::int64_t hive_number(Hive hive) {
    return hive == Hive::LocalMachine ? 0 : 1;
}

// The id of the child called name, or nullopt; the caller holds the connection's mutex.
std::optional<std::int64_t> find_child(RegistryDatabase& db, Hive hive, std::int64_t parent,
                                       std::string_view name) {
    StatementUse find =
        db.statement("SELECT id FROM reg_keys WHERE hive = ?1 AND parent = ?2 AND name = ?3");
    if (!find.ok()) return std::nullopt;
    find.bind(1, hive_number(hive));
    find.bind(2, parent);
    find.bind(3, name);
    if (find.step() != SQLITE_ROW) return std::nullopt;
    return find.column_int(0);
}

// Stops at the first missing part. An empty list returns HIVE_TOP, so callers test for it
// beforehand. The caller holds the mutex for the whole walk.
std::optional<std::int64_t> find_key(RegistryDatabase& db, Hive hive,
                                     const std::vector<std::string_view>& parts) {
    std::int64_t id = HIVE_TOP;
    for (std::string_view part : parts) {
        std::optional<std::int64_t> child = find_child(db, hive, id, part);
        if (!child) return std::nullopt;
        id = *child;
    }
    return id;
}

// Expects the columns name, type, data in that order, as query_value and values select them. Text
// and blob are copied because SQLite's column memory does not survive the next step. The name is
// the stored one, not the text that was searched for.
RegistryValue value_from_row(const StatementUse& row) {
    RegistryValue value;
    value.name = std::string(row.column_text(0));
    value.type = static_cast<ValueType>(row.column_int(1));
    std::span<const std::uint8_t> data = row.column_blob(2);
    value.data.assign(data.begin(), data.end());
    return value;
}

// Rebuilds the path without empty parts: a leading or doubled backslash in the input is gone from
// the key's path.
std::string join_path(const std::vector<std::string_view>& parts) {
    std::string path;
    for (std::string_view part : parts) {
        if (!path.empty()) path += '\\';
        path += part;
    }
    return path;
}

}  // namespace

std::optional<RegistryKey> RegistryKey::create(Hive hive, const std::string& path) {
    return create_key(hive, path, false);
}

std::optional<RegistryKey> RegistryKey::create_new(Hive hive, const std::string& path) {
    return create_key(hive, path, true);
}

// Walks the path and inserts whatever is missing, all in one transaction that is committed only
// after the last part. With "a" present, creating a\b\c inserts b under a's id and then c under
// b's new id.
std::optional<RegistryKey> RegistryKey::create_key(Hive hive, const std::string& path,
                                                   bool mustBeNew) {
    std::vector<std::string_view> parts = split_path(path);
    if (parts.empty()) return std::nullopt;
    std::shared_ptr<RegistryDatabase> db = registry_database();
    if (!db) return std::nullopt;
    std::lock_guard lock(db->mutex());
    WriteTransaction transaction(*db);
    if (!transaction.begun()) return std::nullopt;
    std::int64_t id = HIVE_TOP;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        if (std::optional<std::int64_t> child = find_child(*db, hive, id, part)) {
            // Only the last part has to be new; existing parents are fine even for create_new.
            if (mustBeNew && i + 1 == parts.size()) return std::nullopt;
            id = *child;
            continue;
        }
        StatementUse insert =
            db->statement("INSERT INTO reg_keys(hive, parent, name) VALUES(?1, ?2, ?3)");
        if (!insert.ok()) return std::nullopt;
        insert.bind(1, hive_number(hive));
        insert.bind(2, id);
        insert.bind(3, part);
        if (insert.step() != SQLITE_DONE) return std::nullopt;
        // The mutex is still held, so no other user of this connection that respects it can insert
        // in between and change the last id.
        id = db->last_insert_id();
    }
    if (!transaction.commit()) return std::nullopt;
    // The database moves into the returned key, which keeps it, and the mutex that `lock` still
    // has to release, alive.
    return RegistryKey(std::move(db), hive, id, join_path(parts));
}

std::optional<RegistryKey> RegistryKey::open(Hive hive, const std::string& path) {
    std::vector<std::string_view> parts = split_path(path);
    if (parts.empty()) return std::nullopt;
    std::shared_ptr<RegistryDatabase> db = registry_database();
    if (!db) return std::nullopt;
    std::lock_guard lock(db->mutex());
    std::optional<std::int64_t> id = find_key(*db, hive, parts);
    if (!id) return std::nullopt;
    return RegistryKey(std::move(db), hive, *id, join_path(parts));
}

// Removes a single key with its values, never a subtree: a key with sub-keys is refused. The test
// and both deletions share one transaction, so the key does not vanish without its values or the
// other way round.
bool RegistryKey::remove(Hive hive, const std::string& path) {
    std::vector<std::string_view> parts = split_path(path);
    if (parts.empty()) return false;
    std::shared_ptr<RegistryDatabase> db = registry_database();
    if (!db) return false;
    std::lock_guard lock(db->mutex());
    db->note_write();
    WriteTransaction transaction(*db);
    if (!transaction.begun()) return false;
    std::optional<std::int64_t> id = find_key(*db, hive, parts);
    if (!id) return false;
    {
        // One row is enough to refuse, hence LIMIT 1. The blocks end each StatementUse before the
        // next statement and before the commit.
        StatementUse children = db->statement("SELECT 1 FROM reg_keys WHERE parent = ?1 LIMIT 1");
        if (!children.ok()) return false;
        children.bind(1, *id);
        int rc = children.step();
        if (rc != SQLITE_DONE) return false;  // a sub-key exists, or the query failed
    }
    {
        // Values go before their key, because reg_values refers to it through a foreign key. A key
        // without values passes as well: a DELETE that matches nothing still ends with
        // SQLITE_DONE.
        StatementUse values = db->statement("DELETE FROM reg_values WHERE key_id = ?1");
        if (!values.ok()) return false;
        values.bind(1, *id);
        if (values.step() != SQLITE_DONE) return false;
    }
    {
        StatementUse key = db->statement("DELETE FROM reg_keys WHERE id = ?1");
        if (!key.ok()) return false;
        key.bind(1, *id);
        if (key.step() != SQLITE_DONE) return false;
    }
    return transaction.commit();
}

bool RegistryKey::set_value(const std::string& name, ValueType type,
                            const std::vector<std::uint8_t>& data) {
    // SQLite takes lengths as int; anything near that is no registry value.
    if (data.size() > MAX_VALUE_BYTES || name.size() > MAX_VALUE_BYTES) return false;
    std::lock_guard lock(db_->mutex());
    db_->note_write();
    // An overwrite keeps the value's sequence number (its place) and its stored name; the
    // foreign key makes a write into a deleted key fail.
    StatementUse upsert = db_->statement(
        "INSERT INTO reg_values(key_id, name, type, data) VALUES(?1, ?2, ?3, ?4) "
        "ON CONFLICT(key_id, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    if (!upsert.ok()) return false;
    upsert.bind(1, id_);
    upsert.bind(2, name);
    upsert.bind(3, static_cast<std::int64_t>(type));
    upsert.bind_blob(4, data);
    return upsert.step() == SQLITE_DONE;
}

// Stores the text with a closing NUL, so "ab" becomes the three bytes 61 62 00. The lock is taken
// in set_value.
bool RegistryKey::set_string(const std::string& name, const std::string& text) {
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return set_value(name, ValueType::String, data);
}

// Lowest byte first whatever the machine's byte order: 0x12345678 is stored as 78 56 34 12.
// query_dword reverses this.
bool RegistryKey::set_dword(const std::string& name, std::uint32_t number) {
    std::vector<std::uint8_t> data(4);
    for (int i = 0; i < 4; ++i)
        data[i] = static_cast<std::uint8_t>(number >> (8 * i));
    return set_value(name, ValueType::Dword, data);
}

std::optional<RegistryValue> RegistryKey::query_value(const std::string& name) const {
    std::lock_guard lock(db_->mutex());
    StatementUse query =
        db_->statement("SELECT name, type, data FROM reg_values WHERE key_id = ?1 AND name = ?2");
    if (!query.ok()) return std::nullopt;
    query.bind(1, id_);
    query.bind(2, name);
    if (query.step() != SQLITE_ROW) return std::nullopt;
    return value_from_row(query);
}

// Accepts both string types; the text of an ExpandString is returned as stored, with nothing
// expanded. Other types give nullopt.
std::optional<std::string> RegistryKey::query_string(const std::string& name) const {
    std::optional<RegistryValue> value = query_value(name);
    if (!value || (value->type != ValueType::String && value->type != ValueType::ExpandString)) {
        return std::nullopt;
    }
    // The text ends at the first NUL; data written without one is taken whole.
    auto end = std::find(value->data.begin(), value->data.end(), std::uint8_t{0});
    return std::string(value->data.begin(), end);
}

std::optional<std::uint32_t> RegistryKey::query_dword(const std::string& name) const {
    std::optional<RegistryValue> value = query_value(name);
    // The size decides, not the type: any value of exactly four bytes is read as a number, lowest
    // byte first.
    if (!value || value->data.size() != 4) return std::nullopt;
    std::uint32_t number = 0;
    for (int i = 0; i < 4; ++i)
        number |= static_cast<std::uint32_t>(value->data[i]) << (8 * i);
    return number;
}

bool RegistryKey::delete_value(const std::string& name) {
    std::lock_guard lock(db_->mutex());
    db_->note_write();
    StatementUse erase = db_->statement("DELETE FROM reg_values WHERE key_id = ?1 AND name = ?2");
    if (!erase.ok()) return false;
    erase.bind(1, id_);
    erase.bind(2, name);
    // A DELETE that matches no row also ends with SQLITE_DONE, so the change count tells whether
    // the value existed. It is read after the step and under the same lock, so it belongs to this
    // statement.
    return erase.step() == SQLITE_DONE && db_->changes() > 0;
}

// Ordered by sequence number, which an overwrite keeps, so changing a value does not move it in
// the list. An empty list can also mean that the query could not be prepared.
std::vector<RegistryValue> RegistryKey::values() const {
    std::lock_guard lock(db_->mutex());
    std::vector<RegistryValue> values;
    StatementUse query =
        db_->statement("SELECT name, type, data FROM reg_values WHERE key_id = ?1 ORDER BY seq");
    if (!query.ok()) return values;
    query.bind(1, id_);
    while (query.step() == SQLITE_ROW)
        values.push_back(value_from_row(query));
    return values;
}

// Gives the names of direct children only, not their paths; deeper levels need a key opened for
// each child.
std::vector<std::string> RegistryKey::subkeys() const {
    std::lock_guard lock(db_->mutex());
    std::vector<std::string> names;
    StatementUse query =
        db_->statement("SELECT name FROM reg_keys WHERE hive = ?1 AND parent = ?2 ORDER BY id");
    if (!query.ok()) return names;
    query.bind(1, hive_number(hive_));
    query.bind(2, id_);
    while (query.step() == SQLITE_ROW)
        names.emplace_back(query.column_text(0));
    return names;
}

// The cast to BLOB makes length count bytes instead of characters: "é" in UTF-8 counts as 2.
// Without values max gives NULL, which coalesce turns into 0.
std::size_t RegistryKey::longest_value_name() const {
    std::lock_guard lock(db_->mutex());
    StatementUse query = db_->statement(
        "SELECT coalesce(max(length(CAST(name AS BLOB))), 0) FROM reg_values WHERE key_id = ?1");
    if (!query.ok()) return 0;
    query.bind(1, id_);
    if (query.step() != SQLITE_ROW) return 0;
    return static_cast<std::size_t>(query.column_int(0));
}

// The length is that of the stored bytes, so the closing NUL from set_string is included: "ab"
// counts as 3.
std::size_t RegistryKey::longest_value_data() const {
    std::lock_guard lock(db_->mutex());
    StatementUse query =
        db_->statement("SELECT coalesce(max(length(data)), 0) FROM reg_values WHERE key_id = ?1");
    if (!query.ok()) return 0;
    query.bind(1, id_);
    if (query.step() != SQLITE_ROW) return 0;
    return static_cast<std::size_t>(query.column_int(0));
}

// Section "System" is read from the key Profile\System. The key is opened anew on each call, so a
// later change is seen. A missing section, a missing name and a value that is not a string all
// give nullopt.
std::optional<std::string> profile_string(const std::string& section, const std::string& name) {
    std::optional<RegistryKey> key = RegistryKey::open(Hive::LocalMachine, "Profile\\" + section);
    if (!key) return std::nullopt;
    return key->query_string(name);
}

// Creates the section's key, and "Profile" itself, when they do not exist yet. Key and value are
// written in separate steps, so a failed set_string can leave a new, empty section behind.
bool set_profile_string(const std::string& section, const std::string& name,
                        const std::string& value) {
    std::optional<RegistryKey> key = RegistryKey::create(Hive::LocalMachine, "Profile\\" + section);
    return key && key->set_string(name, value);
}

}  // namespace platform
