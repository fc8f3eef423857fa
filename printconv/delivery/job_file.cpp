#include "printconv/delivery/job_file.h"

#include <cstdio>

namespace printconv {

namespace {

constexpr std::size_t JOB_FILE_HEAD_BLANKS = 20;

}  // namespace

std::filesystem::path sequence_path(const std::filesystem::path& workDir, long number,
                                    std::string_view extension) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "qx%06ld", number);
    std::string name(digits);
    name += extension;
    return workDir / name;
}

std::optional<platform::File> create_sequence_job_file(const std::filesystem::path& workDir,
                                                       long& number) {
    for (;;) {
        auto created = platform::create_exclusive(sequence_path(workDir, number, ".inf"));
        if (created) return std::move(created.file);
        if (created.error != platform::OpenError::Exists || number >= SEQUENCE_LIMIT) {
            return std::nullopt;
        }
        ++number;
    }
}

std::string format_job_file(const JobFieldList& fields) {
    std::string out(JOB_FILE_HEAD_BLANKS, ' ');
    out += JOB_FILE_SEPARATOR;
    bool attachmentsWritten = false;
    for (const JobField& field : fields) {
        if (!field.value || field.value->empty()) continue;
        const std::string& value = *field.value;
        if (field.code == FIELD_AB) {
            if (attachmentsWritten) continue;
            attachmentsWritten = true;
        }
        if (field.code == FIELD_PASS_THROUGH) {
            // The first two characters stand where a code would.
            const std::size_t split = value.size() < 2 ? value.size() : 2;
            out.append(value, 0, split);
            out += JOB_FILE_SEPARATOR;
            out.append(value, split);
        } else {
            out += job_field_code(field);
            out += JOB_FILE_SEPARATOR;
            out += value;
        }
        out += JOB_FILE_SEPARATOR;
    }
    out += "\r\n";
    return out;
}

bool write_job_file(JobFieldList& fields, platform::File& file,
                    const std::filesystem::path& outputPath) {
    JobField* ao = find_job_field(fields, FIELD_AO);
    if (!ao) ao = &add_job_field(fields, JobField{FIELD_AO, std::nullopt, true});
    ao->value = outputPath.string();
    return file.write_all(format_job_file(fields));
}

}  // namespace printconv
