/*
 * Chooses where an output file goes: delivery mode claims a number by creating its job file, while
 * mail mode looks for a free document name and falls back to a temporary one.
 */
#include "printconv/delivery/output_target.h"

#include "printconv/delivery/job_file.h"
#include "printconv/delivery/output_names.h"
#include "printconv/job/job_context.h"

namespace printconv {

std::optional<OutputTarget> name_output(const std::filesystem::path& workDir, bool mailMode,
                                        std::string_view name, std::string_view extension,
                                        long& number, int page) {
    OutputTarget target;
    if (!mailMode) {
        target.jobFile = create_sequence_job_file(workDir, number);
        if (!target.jobFile) return std::nullopt;
        // The call above may have moved number on, so both paths are built after it and share the
        // claimed number.
        target.jobFilePath = sequence_path(workDir, number, ".inf");
        target.path = sequence_path(workDir, number, extension);
        return target;
    }
    if (auto path = mail_output_path(workDir, name, extension, page)) {
        target.path = *path;
    } else if (auto temporary = platform::make_temp_file(workDir, TEMPORARY_PREFIX)) {
        target.path = *temporary;
    } else {
        return std::nullopt;
    }
    // In mail mode number is unchanged and jobFile stays empty.
    return target;
}

}  // namespace printconv
