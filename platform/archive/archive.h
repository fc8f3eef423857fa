#pragma once
// The archive library's unpack call: every file of an archive (tar, compressed or not, or zip)
// is extracted into the current directory and reported by name; the count is returned.
//
// The archive is outside input. An entry whose name is absolute or climbs out with "..", a link
// whose target would lead out of the current directory, and anything that is neither a file, a
// folder nor a link is refused: it is not written and does not count.

#include <filesystem>
#include <functional>
#include <string>

namespace platform {

struct ExtractRequest {
    // The archive to unpack.
    std::filesystem::path archivePath;
    // Which entries to extract; "*.*" (the only mask the system uses) means all of them.
    std::string fileMask = "*.*";
    // Called after each file (or link) has been written, with its name as stored in the archive.
    std::function<void(const std::string& name)> notify;
};

// Extracts into the current directory; returns the number of files written (folders do not
// count), or -1 when the archive cannot be opened or read. Files written before a read error
// stay and have been reported.
int extract_files(const ExtractRequest& request);

}  // namespace platform
