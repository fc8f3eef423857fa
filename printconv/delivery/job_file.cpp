#include "printconv/delivery/job_file.h"

#include <cstdio>

#include "platform/debug/debug.h"

namespace printconv {

namespace {

constexpr std::size_t JOB_FILE_HEAD_BLANKS = 20;

// The collector splits a job file at the separator and ends a job at the line break. Job text
// comes from whoever printed (a subject, a recipient), and the format has no escape: these bytes in
// a value would let it write entries or whole job lines of its own, so each becomes a blank.
constexpr std::string_view ENTRY_BREAKING_BYTES = "\xF5\r\n";

// The value with every entry-breaking byte replaced by a blank; `replaced` tells whether any was.
std::string safe_value(std::string_view value, bool& replaced) {
    std::string out(value);
    replaced = false;
    for (char& c : out) {
        if (ENTRY_BREAKING_BYTES.find(c) != std::string_view::npos) {
            c = ' ';
            replaced = true;
        }
    }
    return out;
}

// How a debug line names a field: its code, or for a pass-through field the two characters that
// stand where a code would.
std::string field_name(const JobField& field, std::string_view safeValue) {
    if (field.code != FIELD_PASS_THROUGH) return std::string(job_field_code(field));
    return std::string(safeValue.substr(0, 2));
}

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
    bool outputPathWritten = false;
    for (const JobField& field : fields) {
        if (!field.value || field.value->empty()) continue;
        if (field.code == FIELD_AB) {
            if (attachmentsWritten) continue;
            attachmentsWritten = true;
        }
        if (field.code == FIELD_AO) {
            // The output path is delivery's own entry (the newest "ao"); an older one did not
            // come from delivery and must not reach the collector beside it.
            if (outputPathWritten) {
                platform::debug_output("Job field \"ao\" not written: only the output path is");
                continue;
            }
            outputPathWritten = true;
        }
        bool replaced = false;
        const std::string value = safe_value(*field.value, replaced);
        if (replaced) {
            platform::debug_output("Job field \"" + field_name(field, value) +
                                   "\": separator or line break replaced by a blank");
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

std::string job_file_text(JobFieldList& fields, const std::filesystem::path& outputPath) {
    // Delivery keeps its "ao" field at the head, where the job file's first entry comes from:
    // the one an earlier output file of this job set, or a new one.
    JobField* ao = fields.empty() ? nullptr : &*fields.begin();
    if (ao == nullptr || ao->code != FIELD_AO) {
        ao = &add_job_field(fields, JobField{FIELD_AO, std::nullopt, true});
    }
    ao->value = outputPath.string();
    return format_job_file(fields);
}

bool write_job_file(JobFieldList& fields, platform::File& file,
                    const std::filesystem::path& outputPath) {
    return file.write_all(job_file_text(fields, outputPath));
}

}  // namespace printconv
