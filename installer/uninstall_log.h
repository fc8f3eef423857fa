#pragma once
// The log of everything the installation created, written as "Uninstal.dat" and undone on a
// failed unpack.
//
// File format: the entries from the newest to the oldest, each one byte kind, the text with its
// terminating NUL, and for a registry key four bytes root (little-endian). No header, no count.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file/file.h"

namespace installer {

enum class LogKind : std::uint8_t { File = 0, Directory = 1, RegistryKey = 2 };

// The root key values the file stores for registry entries.
inline constexpr std::uint32_t ROOT_LOCAL_MACHINE = 0x80000002;
inline constexpr std::uint32_t ROOT_CURRENT_USER = 0x80000001;

struct LogEntry {
    LogKind kind = LogKind::File;
    std::string text;
    std::uint32_t root = 0;  // registry keys only
};

class UninstallLog {
  public:
    // Off at start; while off, adding does nothing.
    void set_logging(bool on) { logging_ = on; }
    bool logging() const { return logging_; }

    void add_log_entry(LogKind kind, std::string text, std::uint32_t root = 0);
    // Undoes the entries from the newest: files are deleted, empty folders removed, registry
    // keys deleted when they have no sub-keys. The entries stay in the log.
    void rollback_log() const;
    // The file's bytes, and writing them into an open file.
    std::string log_bytes() const;
    bool write_log_file(platform::File& file) const;
    void free_log() { entries_.clear(); }

    // Oldest first, as added.
    const std::vector<LogEntry>& entries() const { return entries_; }

  private:
    bool logging_ = false;
    std::vector<LogEntry> entries_;
};

}  // namespace installer
