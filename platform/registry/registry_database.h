#pragma once
// The SQLite side of the registry (internal to the platform library): one connection per process
// and database file, its prepared statements, and write transactions.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// A prepared statement of the connection's cache, reset and unbound when the user is done.
class StatementUse {
  public:
    explicit StatementUse(sqlite3_stmt* stmt) : stmt_(stmt) {}
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    ~StatementUse() {
        if (stmt_ != nullptr) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    bool ok() const { return stmt_ != nullptr; }

    void bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    void bind(int index, std::string_view text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    // An empty blob is bound as a zero-length blob, not as NULL.
    void bind_blob(int index, std::span<const std::uint8_t> bytes) {
        static const std::uint8_t EMPTY = 0;
        sqlite3_bind_blob(stmt_, index, bytes.empty() ? &EMPTY : bytes.data(),
                          static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(stmt_); }

    std::int64_t column_int(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string_view column_text(int column) const;
    std::span<const std::uint8_t> column_blob(int column) const;

  private:
    sqlite3_stmt* stmt_;
};

class RegistryDatabase {
  public:
    // Opens (creating when missing) the database file and its tables; nullptr on failure.
    static std::shared_ptr<RegistryDatabase> open(const std::filesystem::path& file);
    RegistryDatabase(const RegistryDatabase&) = delete;
    RegistryDatabase& operator=(const RegistryDatabase&) = delete;
    ~RegistryDatabase();

    // Serialises this process's threads on the connection; hold it for every use.
    std::mutex& mutex() { return mutex_; }
    // The cached statement for sql (a string literal); not ok() when it cannot be prepared.
    StatementUse statement(const char* sql);
    std::int64_t changes() const { return sqlite3_changes64(db_); }
    std::int64_t last_insert_id() const { return sqlite3_last_insert_rowid(db_); }
    bool execute(const char* sql);
    bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

    const std::filesystem::path& file() const { return file_; }

    // The system code page as last looked up through this connection. Conversions ask for it
    // all the time; a lookup is several statements. Any write through this connection drops it;
    // another process's change is seen by the next connection (a job keeps one code page).
    // Guarded by mutex().
    std::optional<std::string>& code_page_memo() { return codePageMemo_; }
    void note_write() { codePageMemo_.reset(); }
    // A connection inherited through fork() must not be used or closed by the child.
    void abandon_after_fork() { abandoned_ = true; }

  private:
    RegistryDatabase(sqlite3* db, std::filesystem::path file) : db_(db), file_(std::move(file)) {}
    bool create_schema();

    sqlite3* db_;
    std::filesystem::path file_;
    std::mutex mutex_;
    std::map<const char*, sqlite3_stmt*> statements_;
    bool abandoned_ = false;
    std::optional<std::string> codePageMemo_;
};

// A write transaction begun with BEGIN IMMEDIATE, so a read-modify-write is never interleaved
// with another process's writes. Rolled back unless committed.
class WriteTransaction {
  public:
    explicit WriteTransaction(RegistryDatabase& db);
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    ~WriteTransaction();
    bool begun() const { return begun_; }
    bool commit();

  private:
    RegistryDatabase& db_;
    bool begun_ = false;
    bool done_ = false;
};

// A read transaction: several reads share one snapshot and take the database's locks once,
// where each read alone would be a transaction of its own. Committed when the object goes; does
// nothing when the connection is in a transaction already. No writes while it lasts.
class ReadTransaction {
  public:
    explicit ReadTransaction(std::shared_ptr<RegistryDatabase> db);
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;
    ~ReadTransaction();

  private:
    std::shared_ptr<RegistryDatabase> db_;
    bool begun_ = false;
};

// This process's connection to "<platform root>/registry.db", opened on first use and again
// after close_registry() or a change of the platform root; nullptr when it cannot be opened.
std::shared_ptr<RegistryDatabase> registry_database();

}  // namespace platform
