/*
 * Collects what the installation creates and walks it newest first, both to undo it and to write
 * the uninstall file, so that a folder's contents go before the folder itself.
 */
#include "installer/uninstall_log.h"

#include <ranges>

#include "platform/registry/registry.h"

namespace installer {

void UninstallLog::add_log_entry(LogKind kind, std::string text, std::uint32_t root) {
    if (!logging_) return;
    entries_.push_back({kind, std::move(text), kind == LogKind::RegistryKey ? root : 0});
}

void UninstallLog::rollback_log() const {
    for (const LogEntry& entry : entries_ | std::views::reverse) {
        switch (entry.kind) {
            case LogKind::File:
                platform::delete_file(entry.text);
                break;
            case LogKind::Directory:
                platform::remove_empty_directory(entry.text);
                break;
            case LogKind::RegistryKey: {
                // Only a key without sub-keys goes; remove() refuses the others.
                const auto hive = entry.root == ROOT_CURRENT_USER ? platform::Hive::CurrentUser
                                                                  : platform::Hive::LocalMachine;
                // hive falls back to LocalMachine for any other root, so this check keeps such an
                // entry from removing a key there.
                if (entry.root == ROOT_LOCAL_MACHINE || entry.root == ROOT_CURRENT_USER) {
                    platform::RegistryKey::remove(hive, entry.text);
                }
                break;
            }
        }
    }
}

std::string UninstallLog::log_bytes() const {
    std::string bytes;
    for (const LogEntry& entry : entries_ | std::views::reverse) {
        // A directory "/opt" takes 6 bytes: the kind 01, four characters and the NUL.
        bytes += static_cast<char>(entry.kind);
        bytes += entry.text;
        bytes += '\0';
        if (entry.kind == LogKind::RegistryKey) {
            // The lowest byte goes first whatever the machine's byte order: 0x80000002 is stored
            // as 02 00 00 80.
            for (int shift = 0; shift < 32; shift += 8) {
                bytes += static_cast<char>((entry.root >> shift) & 0xFF);
            }
        }
    }
    return bytes;
}

bool UninstallLog::write_log_file(platform::File& file) const {
    return file.write_all(log_bytes());
}

}  // namespace installer
