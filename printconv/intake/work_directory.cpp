#include "printconv/intake/work_directory.h"

#include "platform/codepage/codepage.h"
#include "platform/debug/debug.h"
#include "platform/file/file.h"
#include "platform/spooler/spooler.h"
#include "printconv/job/settings.h"

namespace printconv {

std::filesystem::path prepare_work_directory(const platform::Printer& printer) {
    std::filesystem::path base = platform::temp_directory();
    if (auto archive = read_setting_text(printer, "ArchiveDirectory");
        archive && !archive->empty()) {
        if (archive->size() >= ARCHIVE_DIRECTORY_LIMIT) {
            // Too long for the work directory. The temporary directory keeps the output where
            // an administrator can still find it, rather than losing the job.
            platform::debug_output("ArchiveDirectory too long, using the temporary directory\n");
        } else {
            std::string text = platform::system_to_utf8(*archive);
            if (text.size() > 1 && text.back() == '/') text.pop_back();
            base = text;
        }
    }
    platform::create_directories(base);
    std::filesystem::path workDir = base / "ZOvorivi";
    platform::create_directories(workDir);
    return workDir;
}

}  // namespace printconv
