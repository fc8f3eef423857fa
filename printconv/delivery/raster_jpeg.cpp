// JPEG pages: one compression object for the whole job, one baseline file per page.

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <span>
#include <string>
#include <system_error>
#include <vector>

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
    // The page's file is put together here and written in one piece (the library's file
    // destination would hand it to the file stream in small blocks); kept for the next page.
    jpeg_destination_mgr destination{};
    std::vector<JOCTET> bytes;
    std::size_t length = 0;  // of the page's file in bytes
    // The rows of the page, top first, all handed to the library in one call.
    std::vector<JSAMPROW> rows;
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

JpegJob& job_of(j_compress_ptr cinfo) {
    return *static_cast<JpegJob*>(cinfo->client_data);
}

void start_memory(j_compress_ptr cinfo) {
    JpegJob& job = job_of(cinfo);
    if (job.bytes.empty()) job.bytes.resize(64 * 1024);
    cinfo->dest->next_output_byte = job.bytes.data();
    cinfo->dest->free_in_buffer = job.bytes.size();
    job.length = 0;
}

boolean grow_memory(j_compress_ptr cinfo) {
    // Called with the buffer full.
    JpegJob& job = job_of(cinfo);
    const std::size_t used = job.bytes.size();
    job.bytes.resize(used * 2);
    cinfo->dest->next_output_byte = job.bytes.data() + used;
    cinfo->dest->free_in_buffer = job.bytes.size() - used;
    return TRUE;
}

void finish_memory(j_compress_ptr cinfo) {
    JpegJob& job = job_of(cinfo);
    job.length = job.bytes.size() - cinfo->dest->free_in_buffer;
}

bool compress_page(JpegJob& job, platform::DibSection& bitmap, const std::filesystem::path& output,
                   bool overwrite, std::vector<std::int32_t>& inkedRows);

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
    job->destination.init_destination = start_memory;
    job->destination.empty_output_buffer = grow_memory;
    job->destination.term_destination = finish_memory;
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
    std::vector<std::int32_t> inkedRows;
    const bool written = compress_page(job, page->bitmap, output, output == metafile, inkedRows);
    // After an error the rows not looked at are not known to be white.
    recycle_page(renderer, std::move(*page),
                 written ? std::optional(std::move(inkedRows)) : std::nullopt);
    return written;
}

namespace {

bool compress_page(JpegJob& job, platform::DibSection& bitmap, const std::filesystem::path& output,
                   bool overwrite, std::vector<std::int32_t>& inkedRows) {
    if (bitmap.width() > JPEG_MAX_DIMENSION || bitmap.height() > JPEG_MAX_DIMENSION) return false;

    jpeg_compress_struct& cinfo = job.cinfo;
    // Nothing between here and the library calls below owns anything the jump would skip: the
    // buffers belong to the job, the bitmap to the caller.
    if (setjmp(job.recovery) != 0) {
        jpeg_abort_compress(&cinfo);
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
        return false;
    }
    cinfo.dest = &job.destination;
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
    // The last row in memory is the top of the page. The rows go to the library a band of one
    // row of blocks at a time, just after they have been looked at for ink: it then reads them
    // from the cache. (It takes the rows in the same order and steps whether they come one per
    // call or many.)
    const std::size_t rowBytes = static_cast<std::size_t>(cinfo.image_width) * 3;
    const JDIMENSION band = static_cast<JDIMENSION>(cinfo.max_v_samp_factor) * DCTSIZE;
    job.rows.resize(band);
    while (cinfo.next_scanline < cinfo.image_height) {
        const JDIMENSION count = std::min(band, cinfo.image_height - cinfo.next_scanline);
        for (JDIMENSION k = 0; k < count; ++k) {
            const std::int32_t row =
                bitmap.height() - 1 - static_cast<std::int32_t>(cinfo.next_scanline + k);
            job.rows[k] = bitmap.memory_row(row);
            if (!row_is_white(job.rows[k], rowBytes)) inkedRows.push_back(row);
        }
        if (jpeg_write_scanlines(&cinfo, job.rows.data(), count) != count) {
            break;  // a memory destination never suspends; the finish below reports the error
        }
    }
    jpeg_finish_compress(&cinfo);
    return write_image_file(output, std::span(job.bytes.data(), job.length), overwrite);
}

}  // namespace

}  // namespace printconv
