#include "platform/registry/registry_database.h"

#include <pthread.h>

#include <atomic>

#include "platform/registry/registry.h"
#include "platform/root/root.h"

namespace platform {
namespace {

// Long enough for any other process's transaction to finish; a registry write is short.
constexpr int BUSY_TIMEOUT_MS = 15000;

// Values carry an ever-increasing sequence number: enumeration follows it, so a value that is
// deleted and written again moves to the end while an overwrite in place keeps its number.
// Names compare case-insensitively in ASCII, as NOCASE does.
constexpr const char* SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS reg_keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  hive INTEGER NOT NULL,
  parent INTEGER NOT NULL,
  name TEXT NOT NULL COLLATE NOCASE,
  UNIQUE(hive, parent, name));
CREATE TABLE IF NOT EXISTS reg_values(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  key_id INTEGER NOT NULL REFERENCES reg_keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL COLLATE NOCASE,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key_id, name));
CREATE INDEX IF NOT EXISTS reg_values_order ON reg_values(key_id, seq);
)sql";

struct Connection {
    std::mutex mutex;
    std::shared_ptr<RegistryDatabase> db;
    std::filesystem::path root;
    unsigned forkGeneration = 0;
};

// Counts the forks this process came through; a connection opened before the last one belongs
// to the parent. Only an atomic is touched in the child handler (another thread may have held
// the connection's mutex at the fork).
std::atomic<unsigned>& fork_generation() {
    static std::atomic<unsigned> generation{0};
    return generation;
}

void count_fork_in_child() {
    fork_generation().fetch_add(1);
}

// The connection is process-wide, as a registry handle is: every key opened shares it.
Connection& connection() {
    static Connection instance;
    return instance;
}

}  // namespace

std::string_view StatementUse::column_text(int column) const {
    const auto* text = sqlite3_column_text(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    if (text == nullptr || size <= 0) return {};
    return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)};
}

std::span<const std::uint8_t> StatementUse::column_blob(int column) const {
    const void* blob = sqlite3_column_blob(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    if (blob == nullptr || size <= 0) return {};
    return {static_cast<const std::uint8_t*>(blob), static_cast<std::size_t>(size)};
}

std::shared_ptr<RegistryDatabase> RegistryDatabase::open(const std::filesystem::path& file) {
    // The registry is a few pages read by short-lived programs. SQLite's default set-up lays out
    // memory in advance (twenty page-cache slots, a hundred small-allocation slots) by writing
    // into every slot, which costs such a program more in page faults than the slots save it.
    // Without them the cache takes memory page by page, as it is used. Only before SQLite's
    // first use can it be configured; a refusal leaves the defaults, which work the same.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
        sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
        return true;
    }();
    (void)configured;
    sqlite3* raw = nullptr;
    int rc =
        sqlite3_open_v2(file.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(raw);
        return nullptr;
    }
    std::shared_ptr<RegistryDatabase> db(new RegistryDatabase(raw, file));
    sqlite3_busy_timeout(raw, BUSY_TIMEOUT_MS);
    sqlite3_extended_result_codes(raw, 1);
    if (!db->execute("PRAGMA journal_mode=WAL") || !db->execute("PRAGMA foreign_keys=ON") ||
        !db->create_schema()) {
        return nullptr;
    }
    return db;
}

bool RegistryDatabase::create_schema() {
    WriteTransaction transaction(*this);
    if (!transaction.begun()) return false;
    if (sqlite3_exec(db_, SCHEMA, nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    return transaction.commit();
}

RegistryDatabase::~RegistryDatabase() {
    if (abandoned_) return;  // the parent process still owns the file locks behind it
    for (auto& [sql, stmt] : statements_)
        sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
}

StatementUse RegistryDatabase::statement(const char* sql) {
    auto found = statements_.find(sql);
    if (found != statements_.end()) return StatementUse(found->second);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return StatementUse(nullptr);
    }
    statements_.emplace(sql, stmt);
    return StatementUse(stmt);
}

bool RegistryDatabase::execute(const char* sql) {
    StatementUse use = statement(sql);
    if (!use.ok()) return false;
    int rc;
    while ((rc = use.step()) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE;
}

WriteTransaction::WriteTransaction(RegistryDatabase& db) : db_(db) {
    begun_ = db_.execute("BEGIN IMMEDIATE");
}

WriteTransaction::~WriteTransaction() {
    if (begun_ && !done_) db_.execute("ROLLBACK");
}

bool WriteTransaction::commit() {
    if (!begun_ || done_) return false;
    done_ = db_.execute("COMMIT");
    return done_;
}

ReadTransaction::ReadTransaction(std::shared_ptr<RegistryDatabase> db) : db_(std::move(db)) {
    if (!db_) return;
    std::lock_guard lock(db_->mutex());
    if (!db_->in_transaction()) begun_ = db_->execute("BEGIN");
}

ReadTransaction::~ReadTransaction() {
    if (!begun_) return;
    std::lock_guard lock(db_->mutex());
    db_->execute("COMMIT");
}

std::shared_ptr<RegistryDatabase> registry_database() {
    static std::once_flag atfork;
    std::call_once(atfork, [] { ::pthread_atfork(nullptr, nullptr, count_fork_in_child); });
    Connection& c = connection();
    std::lock_guard lock(c.mutex);
    const unsigned generation = fork_generation().load();
    if (c.db && c.forkGeneration != generation) {
        c.db->abandon_after_fork();
        c.db.reset();
    }
    std::filesystem::path root = platform_root_path();
    if (c.db && c.root != root) c.db.reset();
    if (!c.db) {
        c.db = RegistryDatabase::open(platform_root() / "registry.db");
        c.root = std::move(root);
        c.forkGeneration = generation;
    }
    return c.db;
}

void close_registry() {
    Connection& c = connection();
    std::lock_guard lock(c.mutex);
    if (c.db && c.forkGeneration != fork_generation().load()) c.db->abandon_after_fork();
    // Keys still open keep the old connection alive until they go; new keys get a new one.
    c.db.reset();
}

}  // namespace platform
