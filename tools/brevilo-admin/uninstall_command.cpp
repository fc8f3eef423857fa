// uninstall TARGETDIR: undoes an installation from the log "Uninstal.dat" that the installer left
// in TARGETDIR. The file is read (and checked) whole before anything is removed; then its
// entries are undone in the order they stand in (newest first, so children before parents):
// files are deleted, folders removed when empty, registry keys deleted when they have no
// sub-keys. Nothing that the log does not name is touched, except the CUPS queue that a key of
// the log (the uninstall entry) names in its value "CupsQueue", which is removed first.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/cups/cups_queue.h"
#include "platform/registry/registry.h"
#include "tools/brevilo-admin/commands.h"

namespace brevilo_admin {
namespace {

constexpr const char* LOG_FILE_NAME = "Uninstal.dat";
constexpr std::uint32_t ROOT_CURRENT_USER = 0x80000001;
constexpr std::uint32_t ROOT_LOCAL_MACHINE = 0x80000002;

struct Entry {
    std::uint8_t kind = 0;  // 0 file, 1 folder, 2 registry key
    std::string text;
    std::uint32_t root = 0;
};

// Every entry of the file; a failure naming the offset when it is damaged.
std::vector<Entry> parse_log(const std::string& bytes) {
    std::vector<Entry> entries;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t start = at;
        Entry entry;
        entry.kind = static_cast<std::uint8_t>(bytes[at++]);
        if (entry.kind > 2) {
            failure("damaged log: unknown entry kind " + std::to_string(entry.kind) +
                    " at offset " + std::to_string(start));
        }
        const std::size_t end = bytes.find('\0', at);
        if (end == std::string::npos) {
            failure("damaged log: text without its end at offset " + std::to_string(start));
        }
        entry.text = bytes.substr(at, end - at);
        at = end + 1;
        if (entry.kind == 2) {
            if (bytes.size() - at < 4) {
                failure("damaged log: key root cut short at offset " + std::to_string(start));
            }
            for (int i = 0; i < 4; ++i) {
                entry.root |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + i]))
                              << (8 * i);
            }
            at += 4;
            if (entry.root != ROOT_LOCAL_MACHINE && entry.root != ROOT_CURRENT_USER) {
                failure("damaged log: unknown key root at offset " + std::to_string(start));
            }
        }
        if (entry.text.empty())
            failure("damaged log: empty name at offset " + std::to_string(start));
        entries.push_back(std::move(entry));
    }
    return entries;
}

const char* undo(const Entry& entry) {
    switch (entry.kind) {
        case 0: {
            struct stat info {};
            if (::lstat(entry.text.c_str(), &info) != 0) return "absent";
            // Only what the installer writes: files and links, never a folder's contents.
            if (S_ISDIR(info.st_mode)) return "kept (a folder, listed as a file)";
            return ::unlink(entry.text.c_str()) == 0 ? "removed" : "kept (cannot delete)";
        }
        case 1:
            if (::rmdir(entry.text.c_str()) == 0) return "removed";
            if (errno == ENOENT) return "absent";
            return errno == ENOTEMPTY || errno == EEXIST ? "kept (not empty)"
                                                         : "kept (cannot remove)";
        default: {
            const platform::Hive hive = entry.root == ROOT_CURRENT_USER
                                            ? platform::Hive::CurrentUser
                                            : platform::Hive::LocalMachine;
            auto key = platform::RegistryKey::open(hive, entry.text);
            if (!key) return "absent";
            if (!key->subkeys().empty()) return "kept (has sub-keys)";
            return platform::RegistryKey::remove(hive, entry.text) ? "removed"
                                                                   : "kept (cannot delete)";
        }
    }
}

// The CUPS queue that the installation registered is named in its uninstall entry (a key of the
// log); it is removed before the key goes.
void remove_registered_queues(const std::vector<Entry>& entries, std::ostream& out) {
    for (const Entry& entry : entries) {
        if (entry.kind != 2) continue;
        const platform::Hive hive = entry.root == ROOT_CURRENT_USER ? platform::Hive::CurrentUser
                                                                    : platform::Hive::LocalMachine;
        auto key = platform::RegistryKey::open(hive, entry.text);
        if (!key) continue;
        const std::optional<std::string> queue = key->query_string("CupsQueue");
        if (!queue || queue->empty()) continue;
        switch (platform::remove_cups_queue(*queue)) {
            case platform::CupsResult::Done:
                out << "removed CUPS queue " << *queue << '\n';
                break;
            case platform::CupsResult::NoCups:
                out << "absent CUPS queue " << *queue << " (no lpadmin)\n";
                break;
            case platform::CupsResult::Failed:
                out << "kept (lpadmin failed) CUPS queue " << *queue << '\n';
                break;
        }
    }
}

const char* kind_name(std::uint8_t kind) {
    return kind == 0 ? "file" : kind == 1 ? "folder" : "key";
}

}  // namespace

int run_uninstall_command(Args& args, std::ostream& out) {
    const std::string target = args.take("target folder");
    args.expect_end();
    const std::string logPath = target + "/" + LOG_FILE_NAME;
    std::ifstream in(logPath, std::ios::binary);
    if (!in) failure("cannot read " + logPath);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (in.bad()) failure("cannot read " + logPath);
    const std::vector<Entry> entries = parse_log(bytes);
    remove_registered_queues(entries, out);
    for (const Entry& entry : entries) {
        std::string name = entry.text;
        if (entry.kind == 2) name = (entry.root == ROOT_CURRENT_USER ? "HKCU\\" : "HKLM\\") + name;
        out << undo(entry) << ' ' << kind_name(entry.kind) << ' ' << name << '\n';
    }
    return 0;
}

}  // namespace brevilo_admin
