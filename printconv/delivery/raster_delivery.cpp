#include "printconv/delivery/raster_delivery.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/file/file.h"
#include "platform/file/flush_ahead.h"
#include "platform/gdi/metafile_player.h"
#include "platform/stop/stop_cleanup.h"
#include "printconv/delivery/numbered_output.h"
#include "printconv/delivery/output_names.h"
#include "printconv/delivery/raster_pages.h"
#include "printconv/job/settings.h"

namespace printconv {

namespace {

// Pages written between two flushes started ahead.
constexpr std::size_t FLUSH_AHEAD_PAGES = 16;

// A page image, complete under its temporary name in the work directory.
struct PageImage {
    int page = 0;  // 1-based
    std::filesystem::path file;
};

// Mail mode: each image under its page's mail-mode name where that can still be had (the
// temporary name stays otherwise), in place of its page metafile in fileList.
void hand_to_mail(JobContext& job, std::string_view name, std::string_view extension,
                  const std::vector<PageImage>& images) {
    std::vector<std::filesystem::path> files;
    for (const PageImage& image : images)
        files.push_back(image.file);
    platform::sync_files(files);
    for (const PageImage& image : images) {
        std::filesystem::path delivered = image.file;
        const int suffix = job.fileCount() > 1 ? image.page : 0;
        if (auto path = mail_output_path(job.workDir, name, extension, suffix)) {
            if (platform::rename_no_replace(image.file, *path) == platform::OpenError::None) {
                delivered = *path;
                // Mail mode deletes its outputs after dispatch; a stop before that deletes them
                // too.
                platform::register_temporary_for_stop(delivered);
            }
        }
        job.fileList[static_cast<std::size_t>(image.page - 1)] = delivered;
    }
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

    // Every image is made complete under a temporary name in the work directory (which a stop
    // deletes); only whole images get their final names, once all are on disk. The temporary is
    // the page metafile's own file: the metafile is read whole before its image is written over
    // it, which spares creating a file and deleting another for every page.
    std::vector<PageImage> images;
    // The flush before the images get their names waits for the disk to store all that was
    // written since the last flush; flushes started along the way leave it the last pages only.
    platform::FlushAhead flushAhead;
    std::vector<std::filesystem::path> unflushed;
    // The spool file, written just before the job by the driver, waits unstored too: that flush
    // would store it. It is stored now, while the pages are drawn.
    if (!job.spoolFile.empty()) flushAhead.start(job.spoolFile);
    for (int n = 1; n <= pages; ++n) {
        std::filesystem::path& metafile = job.fileList[static_cast<std::size_t>(n - 1)];
        std::filesystem::path image = metafile;
        std::error_code ignored;
        if (image.empty() || !std::filesystem::exists(image, ignored)) {
            // No page metafile: the white page goes to a temporary of its own.
            image = platform::make_temp_file(job.workDir, TEMPORARY_PREFIX)
                        .value_or(std::filesystem::path());
        }
        const bool written =
            !image.empty() &&
            (tiff ? write_page_tiff(metafile, header, image, &renderer)
                  : jpeg && write_page_jpeg(*jpeg, metafile, header, image, &renderer));
        if (written) {
            images.push_back({n, image});
            unflushed.push_back(image);
            if (unflushed.size() >= FLUSH_AHEAD_PAGES && flushAhead.start(unflushed))
                unflushed.clear();
        } else if (!image.empty()) {
            platform::delete_file(image);
        }
        metafile.clear();
    }
    end_jpeg_job(std::move(jpeg));

    if (!mailMode) {
        std::vector<std::filesystem::path> completes;
        for (const PageImage& image : images)
            completes.push_back(image.file);
        bool writeFailed = false;
        deliver_numbered_outputs(job.jobFields, job.workDir, number, extension, completes,
                                 &writeFailed);
        // Pages that could not be written completely are converted again from the spool file.
        if (writeFailed) job.keepSpoolFile = true;
        return;
    }

    hand_to_mail(job, name, extension, images);
    // Page metafiles never reach mail dispatch: not those of pages without an image, nor those
    // of pages not done.
    std::size_t next = 0;
    for (std::size_t i = 0; i < job.fileList.size(); ++i) {
        const bool image = next < images.size() && images[next].page == static_cast<int>(i) + 1;
        if (image) {
            ++next;
            continue;
        }
        if (!job.fileList[i].empty()) platform::delete_file(job.fileList[i]);
        job.fileList[i].clear();
    }
}

}  // namespace printconv
