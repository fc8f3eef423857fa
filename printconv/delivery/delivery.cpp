#include "printconv/delivery/delivery.h"

#include <algorithm>

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/debug/debug.h"
#include "platform/file/file.h"
#include "platform/stop/stop_cleanup.h"
#include "printconv/delivery/delivery_lock.h"
#include "printconv/delivery/job_file.h"
#include "printconv/delivery/mail_dispatch.h"
#include "printconv/delivery/numbered_output.h"
#include "printconv/delivery/output_names.h"
#include "printconv/delivery/raster_module.h"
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

// PDF output: the post-pass writes the final file from the writer's temporary one, under a
// temporary name of its own in the work directory. Only the complete file gets its final name:
// the next free sequence number with its job file in delivery mode, the document's name in mail
// mode. True when the output was delivered, or is ready for mail.
bool deliver_pdf(JobContext& job, bool mailMode, std::string_view name, long& number,
                 bool documentComplete) {
    // Without a complete temporary PDF there is nothing to deliver.
    if (job.pdf == nullptr || job.fileList.empty() || !documentComplete) return false;
    const auto output = platform::make_temp_file(job.workDir, TEMPORARY_PREFIX);
    if (!output) {
        platform::debug_output("No file can be created in the work directory: output not delivered\n");
        return false;
    }
    // The post-pass creates the file anew; until it has its final name it is an unfinished
    // output that a stop deletes.
    platform::RemoveOnStop unfinished(*output);
    const bool written = finish_pdf(make_post_pass_input(job, *output));
    if (!written && file_exists(*output)) {
        // The post-pass began the file but could not write all of it (a full disk): a short PDF
        // is never delivered. The spool file stays, so that the job can be converted again.
        platform::debug_output(
            "Output not delivered: it could not be written to the disk completely\n");
        job.keepSpoolFile = true;
    }
    if (!written) {
        // Nothing is produced.
        platform::delete_file(*output);
        if (mailMode) {
            platform::delete_file(job.fileList.front());
            job.fileList.front().clear();
        }
        return false;
    }

    if (!mailMode) {
        bool writeFailed = false;
        const bool delivered = deliver_numbered_output(job.jobFields, job.workDir, number, ".pdf",
                                                       *output, &writeFailed)
                                   .has_value();
        if (writeFailed) job.keepSpoolFile = true;
        return delivered;
    }
    if (!platform::sync_file(*output)) {
        platform::debug_output(
            "Output not delivered: it could not be written to the disk completely\n");
        job.keepSpoolFile = true;
        platform::delete_file(*output);
        return false;
    }
    platform::delete_file(job.fileList.front());
    std::filesystem::path delivered = *output;
    if (auto path = mail_output_path(job.workDir, name, ".pdf", 0)) {
        // A name taken meanwhile keeps the temporary one, as when no name can be built.
        if (platform::rename_no_replace(*output, *path) == platform::OpenError::None) {
            delivered = *path;
            // Mail mode deletes its output after dispatch; a stop before that deletes it too.
            platform::register_temporary_for_stop(delivered);
        }
    }
    job.fileList.front() = delivered;
    return true;
}

}  // namespace

void deliver_output(JobContext& job, const spool::SpoolHeader& header,
                    std::string_view documentName, OutputKind outputKind, bool documentComplete) {
    const bool mailMode = read_mail_setting(*job.printer) != 0;
    bool mailOutput = false;  // an output is there for mail to take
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
                mailOutput = deliver_pdf(job, mailMode, name, number, documentComplete);
            } else {
                deliver_raster_output(job, header, mailMode, name, number, outputKind);
                mailOutput = std::any_of(job.fileList.begin(), job.fileList.end(),
                                         [](const std::filesystem::path& f) { return !f.empty(); });
            }
        }
        // The lock is released here, also when an exception leaves this block.
    }

    destroy_progress_window(job);

    // A job whose output could not be written sends no mail: it is converted again later.
    if (mailMode && !job.keepSpoolFile) {
        const std::int32_t alwaysPopUp =
            read_setting_number(*job.printer, "AlwaysPopUpTheClient", 0);
        const JobField* recipients = find_job_field(job.jobFields, FIELD_AA);
        const bool showClient = alwaysPopUp != 0 ||
                                find_job_field(job.jobFields, FIELD_DA) != nullptr ||
                                recipients == nullptr || is_blank_value(recipients->value);
        dispatch_mail(job, outputKind, showClient);
        if (mailOutput) report_delivery();
    }

    release_pdf_writer(job);
    delete_job_files(job);
    clear_job_fields(job.jobFields);
    job.contentObjects.clear();
}

}  // namespace printconv
