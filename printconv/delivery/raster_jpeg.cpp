// JPEG pages: one compression object for the whole job, one baseline file per page.

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <string>
#include <system_error>

#include "platform/debug/debug.h"
#include "printconv/delivery/raster_pages.h"

namespace printconv {

// Pinned on the heap: libjpeg's callbacks reach it through client_data.
class JpegJob {
  public:
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    std::jmp_buf recovery{};
    std::optional<int> quality;
    bool created = false;
};

void JpegJobDeleter::operator()(JpegJob* job) const {
    if (job->created) jpeg_destroy_compress(&job->cinfo);
    delete job;
}

namespace {

void send_message(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    platform::debug_output(std::string(text) + "\n");
}

// The library's standard error exit would end the process and leave the job's temporary files,
// the delivery lock and the spool file behind. An error ends the page instead.
[[noreturn]] void end_page_on_error(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(static_cast<JpegJob*>(cinfo->client_data)->recovery, 1);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

bool compress_page(JpegJob& job, platform::DibSection& bitmap, const std::filesystem::path& output);

}  // namespace

std::optional<int> jpeg_quality_of(std::optional<std::int32_t> jpegDatei) {
    switch (jpegDatei.value_or(0)) {
        case 0:
            return 90;
        case 1:
            return 70;
        case 2:
            return 55;
        case 3:
            return 40;
        default:
            return std::nullopt;
    }
}

JpegJobPtr begin_jpeg_job(std::optional<int> quality) {
    JpegJobPtr job(new JpegJob());
    job->quality = quality;
    job->cinfo.err = jpeg_std_error(&job->error);
    job->error.output_message = send_message;
    job->error.error_exit = end_page_on_error;
    job->cinfo.client_data = job.get();
    if (setjmp(job->recovery) != 0) return nullptr;
    jpeg_create_compress(&job->cinfo);
    job->created = true;
    return job;
}

void end_jpeg_job(JpegJobPtr job) {
    job.reset();
}

bool write_page_jpeg(JpegJob& job, const std::filesystem::path& metafile,
                     const spool::SpoolHeader& header, const std::filesystem::path& output,
                     PageRenderer* renderer) {
    std::optional<PageRaster> page = render_page(metafile, header, renderer);
    if (!page) return false;
    const bool written = compress_page(job, page->bitmap, output);
    recycle_page(renderer, std::move(*page));
    return written;
}

namespace {

bool compress_page(JpegJob& job, platform::DibSection& bitmap,
                   const std::filesystem::path& output) {
    if (bitmap.width() > JPEG_MAX_DIMENSION || bitmap.height() > JPEG_MAX_DIMENSION) return false;

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(output.c_str(), "wb"));
    if (!file) return false;
    jpeg_compress_struct& cinfo = job.cinfo;
    // Nothing between here and the library calls below owns anything the jump would skip: the
    // file and the bitmap are owned outside.
    if (setjmp(job.recovery) != 0) {
        jpeg_abort_compress(&cinfo);
        file.reset();
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
        return false;
    }
    jpeg_stdio_dest(&cinfo, file.get());
    cinfo.image_width = static_cast<JDIMENSION>(bitmap.width());
    cinfo.image_height = static_cast<JDIMENSION>(bitmap.height());
    cinfo.input_components = 3;
#ifdef JCS_EXTENSIONS
    // The bitmap's own order: the library reads blue, green, red as it would the same pixels in
    // red, green, blue, and the page needs no pass to swap them.
    cinfo.in_color_space = JCS_EXT_BGR;
#else
    bitmap.swap_red_blue();
    cinfo.in_color_space = JCS_RGB;
#endif
    jpeg_set_defaults(&cinfo);
    if (job.quality) jpeg_set_quality(&cinfo, *job.quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // The last row in memory is the top of the page.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bitmap.memory_row(
            bitmap.height() - 1 - static_cast<std::int32_t>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    const bool flushed = std::fflush(file.get()) == 0 && !std::ferror(file.get());
    const bool closed = std::fclose(file.release()) == 0;
    if (!flushed || !closed) {
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
        return false;
    }
    return true;
}

}  // namespace

}  // namespace printconv
