#pragma once
// The work directory: where the job's temporary files live and delivery leaves its output.

#include <filesystem>

namespace platform {
class Printer;
}

namespace printconv {

// Setting "ArchiveDirectory" values of this many bytes or more are refused.
constexpr std::size_t ARCHIVE_DIRECTORY_LIMIT = 260;

// "ArchiveDirectory" (or the system's temporary directory when it is missing, empty or too
// long) with "/ZOvorivi" appended. Every folder on the way is created; failures are left for
// the steps that use the directory to notice.
std::filesystem::path prepare_work_directory(const platform::Printer& printer);

}  // namespace printconv
