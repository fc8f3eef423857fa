#include "printconv/delivery/raster_delivery.h"

#include <algorithm>
#include <system_error>

#include "platform/file/file.h"
#include "platform/gdi/metafile_player.h"
#include "printconv/delivery/job_file.h"
#include "printconv/delivery/output_target.h"
#include "printconv/delivery/raster_pages.h"
#include "printconv/job/settings.h"

namespace printconv {

namespace {

bool file_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

void deliver_raster_pages(JobContext& job, const spool::SpoolHeader& header, bool mailMode,
                          std::string_view name, long& number, OutputKind outputKind) {
    const bool tiff = outputKind == OUTPUT_TIFF;
    const std::string_view extension = tiff ? ".tif" : ".jpg";
    const int pages = std::min(job.pagesDone, job.fileCount());
    // "TifDatei" is read for TIFF pages, but every value gives the same bilevel output.
    JpegJobPtr jpeg;
    if (!tiff) {
        jpeg = begin_jpeg_job(jpeg_quality_of(
            job.printer ? read_setting_number(*job.printer, "JpegDatei") : std::nullopt));
    }
    // One renderer for the job: each font and glyph is realised once, one page bitmap serves all.
    PageRenderer renderer;

    for (int n = 1; n <= pages; ++n) {
        std::filesystem::path& entry = job.fileList[static_cast<std::size_t>(n - 1)];
        std::optional<OutputTarget> target = name_output(job.workDir, mailMode, name, extension,
                                                         number, job.fileCount() > 1 ? n : 0);
        bool written = false;
        if (target) {
            written = tiff ? write_page_tiff(entry, header, target->path, &renderer)
                           : jpeg && write_page_jpeg(*jpeg, entry, header, target->path, &renderer);
        }
        if (!mailMode) {
            if (!target) continue;
            // A job file never announces an image that does not exist.
            if (file_exists(target->path)) {
                write_job_file(job.jobFields, *target->jobFile, target->path);
                target->jobFile->close();
            } else {
                target->jobFile->close();
                platform::delete_file(target->jobFilePath);
            }
            continue;
        }
        platform::delete_file(entry);
        if (written) {
            entry = target->path;
        } else {
            if (target) platform::delete_file(target->path);
            entry.clear();
        }
    }
    end_jpeg_job(std::move(jpeg));

    if (mailMode) {
        // Page metafiles of pages not done never reach mail dispatch either.
        for (std::size_t i = static_cast<std::size_t>(std::max(pages, 0)); i < job.fileList.size();
             ++i) {
            if (!job.fileList[i].empty()) platform::delete_file(job.fileList[i]);
            job.fileList[i].clear();
        }
    }
}

}  // namespace printconv
