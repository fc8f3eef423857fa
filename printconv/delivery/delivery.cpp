#include "printconv/delivery/delivery.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/debug/debug.h"
#include "platform/file/file.h"
#include "printconv/delivery/delivery_lock.h"
#include "printconv/delivery/job_file.h"
#include "printconv/delivery/mail_dispatch.h"
#include "printconv/delivery/output_names.h"
#include "printconv/job/settings.h"
#include "printconv/postpass/post_pass.h"
#include "printconv/postpass/writer_tables.h"

namespace printconv {

namespace {

bool file_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

PostPassInput make_post_pass_input(const JobContext& job, const std::filesystem::path& output) {
    PostPassInput input;
    input.temporaryPath = job.fileList.front();
    input.outputPath = output;
    take_writer_tables(input, job.pdf);
    input.contentObjects = job.contentObjects;
    input.farb = read_setting_number(*job.printer, "Farb", 0);
    input.swartz = read_setting_number(*job.printer, "Swartz", 0);
    return input;
}

// The output path of one file: the next sequence number with its job file in delivery mode,
// the document's name in mail mode.
struct OutputTarget {
    std::filesystem::path path;
    std::optional<platform::File> jobFile;
    std::filesystem::path jobFilePath;
};

std::optional<OutputTarget> name_output(JobContext& job, bool mailMode, std::string_view name,
                                        std::string_view extension, long& number, int page) {
    OutputTarget target;
    if (!mailMode) {
        target.jobFile = create_sequence_job_file(job.workDir, number);
        if (!target.jobFile) return std::nullopt;
        target.jobFilePath = sequence_path(job.workDir, number, ".inf");
        target.path = sequence_path(job.workDir, number, extension);
        return target;
    }
    if (auto path = mail_output_path(job.workDir, name, extension, page)) {
        target.path = *path;
    } else if (auto temporary = platform::make_temp_file(job.workDir, TEMPORARY_PREFIX)) {
        target.path = *temporary;
    } else {
        return std::nullopt;
    }
    return target;
}

// PDF output: the post-pass writes the final file from the writer's temporary one.
void deliver_pdf(JobContext& job, bool mailMode, std::string_view name, long& number,
                 bool documentComplete) {
    // Without a complete temporary PDF there is nothing to deliver.
    if (job.pdf == nullptr || job.fileList.empty() || !documentComplete) return;
    auto target = name_output(job, mailMode, name, ".pdf", number, 0);
    if (!target) return;

    finish_pdf(make_post_pass_input(job, target->path));
    const bool produced = file_exists(target->path);

    if (!mailMode) {
        if (produced) {
            write_job_file(job.jobFields, *target->jobFile, target->path);
            target->jobFile->close();
        } else {
            // A job file must never announce an output that does not exist.
            target->jobFile->close();
            platform::delete_file(target->jobFilePath);
        }
        return;
    }
    platform::delete_file(job.fileList.front());
    if (produced) {
        job.fileList.front() = target->path;
    } else {
        platform::delete_file(target->path);
        job.fileList.front().clear();
    }
}

}  // namespace

void deliver_output(JobContext& job, std::string_view documentName, OutputKind outputKind,
                    bool documentComplete) {
    const bool mailMode = read_mail_setting(*job.printer) != 0;
    {
        std::optional<platform::File> lock;
        bool proceed = true;
        if (!mailMode) {
            auto dialog = job.ui->create_wait_dialog();
            lock = acquire_delivery_lock(job.workDir, *dialog);
            proceed = lock.has_value();
        }
        if (proceed) {
            const std::string_view name =
                documentName.empty() ? DEFAULT_DOCUMENT_NAME : documentName;
            long number = 0;
            if (outputKind == OUTPUT_PDF) {
                deliver_pdf(job, mailMode, name, number, documentComplete);
            }
            // TIFF and JPEG pages are rendered from the page metafiles by the raster output,
            // which is not part of this program yet: such jobs deliver nothing.
        }
        // The lock is released here, also when an exception leaves this block.
    }

    destroy_progress_window(job);

    if (mailMode) {
        const std::int32_t alwaysPopUp =
            read_setting_number(*job.printer, "AlwaysPopUpTheClient", 0);
        const JobField* recipients = find_job_field(job.jobFields, FIELD_AA);
        const bool showClient = alwaysPopUp != 0 ||
                                find_job_field(job.jobFields, FIELD_DA) != nullptr ||
                                recipients == nullptr || is_blank_value(recipients->value);
        dispatch_mail(job, outputKind, showClient);
    }

    release_pdf_writer(job);
    delete_job_files(job);
    clear_job_fields(job.jobFields);
    job.contentObjects.clear();
}

}  // namespace printconv
