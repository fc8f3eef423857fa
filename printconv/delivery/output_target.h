#pragma once
// The path of one output file of a job: the next sequence number with its job file in delivery
// mode, the document's name in mail mode.

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/file/file.h"

namespace printconv {

struct OutputTarget {
    std::filesystem::path path;
    std::optional<platform::File> jobFile;  // delivery mode only
    std::filesystem::path jobFilePath;
};

// Delivery mode: the job file of the next free number from `number` on (which carries over to
// the next output file) and the output path of that number. Mail mode: the mail-mode name of the
// document (with " Seite n" when page > 0), or a temporary name when none can be built. nullopt
// when no path (or, in delivery mode, no job file) can be had.
std::optional<OutputTarget> name_output(const std::filesystem::path& workDir, bool mailMode,
                                        std::string_view name, std::string_view extension,
                                        long& number, int page);

}  // namespace printconv
