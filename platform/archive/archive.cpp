#include "platform/archive/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/debug/debug.h"
#include "platform/file/file.h"

namespace platform {
namespace {

struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;
using Writer = std::unique_ptr<archive, WriterDeleter>;

// The components of a relative path with "." dropped; nullopt when it is absolute, empty or
// climbs above its start. `base` components (the folder of a link) are walked first.
std::optional<std::vector<std::string>> contained(std::string_view path,
                                                  std::vector<std::string> base = {}) {
    if (path.empty() || path.front() == '/') return std::nullopt;
    std::vector<std::string> parts = std::move(base);
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(at, end - at);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        at = end + 1;
    }
    return parts;
}

// Whether an entry may be written below the current directory; says why not on the debug
// output.
bool entry_allowed(archive_entry* entry) {
    const char* rawName = archive_entry_pathname(entry);
    const std::string name = rawName ? rawName : "";
    auto refuse = [&](const char* why) {
        debug_output("archive entry \"" + name + "\" refused: " + why);
        return false;
    };
    auto parts = contained(name);
    if (!parts || parts->empty()) return refuse("absolute or leaves the destination");

    if (const char* hardlink = archive_entry_hardlink(entry)) {
        auto linkParts = contained(hardlink);
        if (!linkParts || linkParts->empty()) return refuse("hard link leaves the destination");
        return true;
    }
    switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
        case AE_IFDIR:
            return true;
        case AE_IFLNK: {
            const char* target = archive_entry_symlink(entry);
            std::vector<std::string> folder(parts->begin(), parts->end() - 1);
            if (target == nullptr || !contained(target, folder)) {
                return refuse("link leaves the destination");
            }
            return true;
        }
        default:
            return refuse("neither file, folder nor link");
    }
}

int copy_data(archive* in, archive* out) {
    const void* buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        int rc = archive_read_data_block(in, &buffer, &size, &offset);
        if (rc == ARCHIVE_EOF) return ARCHIVE_OK;
        if (rc < ARCHIVE_WARN) return rc;
        if (archive_write_data_block(out, buffer, size, offset) < ARCHIVE_WARN) {
            return ARCHIVE_FAILED;
        }
    }
}

}  // namespace

int extract_files(const ExtractRequest& request) {
    Reader in(archive_read_new());
    Writer out(archive_write_disk_new());
    if (!in || !out) return -1;
    archive_read_support_format_tar(in.get());
    archive_read_support_format_zip(in.get());
    archive_read_support_filter_all(in.get());
    // Belt and braces behind our own checks: never write through a link, never "..", never an
    // absolute name; permissions are the user's (umask), owners are not restored.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                  ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
    if (archive_read_open_filename(in.get(), request.archivePath.c_str(), 64 * 1024) !=
        ARCHIVE_OK) {
        debug_output("cannot open archive " + request.archivePath.string() + ": " +
                     (archive_error_string(in.get()) ? archive_error_string(in.get()) : "?"));
        return -1;
    }
    int count = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        int rc = archive_read_next_header(in.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) {
            debug_output("archive " + request.archivePath.string() + " is damaged: " +
                         (archive_error_string(in.get()) ? archive_error_string(in.get()) : "?"));
            return count > 0 ? count : -1;
        }
        if (!entry_allowed(entry)) continue;
        const std::string name = archive_entry_pathname(entry);
        const bool isFolder =
            archive_entry_filetype(entry) == AE_IFDIR && archive_entry_hardlink(entry) == nullptr;
        // The user owns what is unpacked; modes from the archive keep only the permission bits.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) {
            debug_output("cannot write \"" + name + "\": " +
                         (archive_error_string(out.get()) ? archive_error_string(out.get()) : "?"));
            continue;
        }
        bool written = true;
        if (archive_entry_size(entry) > 0 && copy_data(in.get(), out.get()) != ARCHIVE_OK) {
            debug_output("cannot extract \"" + name + "\"");
            written = false;
        }
        if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) written = false;
        if (isFolder) continue;
        if (!written) {
            // A cut-off file is not reported, so nobody would know to remove it: it goes now.
            delete_file(name);
            continue;
        }
        ++count;
        if (request.notify) request.notify(name);
    }
    return count;
}

}  // namespace platform
