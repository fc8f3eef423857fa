// JPEG pages: one compression object for the whole job, one baseline file per page. The page's
// quantised coefficients are computed here, as the library would from the rows (the same file
// byte for byte), and handed to it to write the file.

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <type_traits>

#include <jpeglib.h>
// jerror.h after jpeglib.h: its ERREXIT needs the library's types.
#include <jerror.h>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "platform/debug/debug.h"
#include "platform/os/page_memory.h"
#include "printconv/delivery/jpeg_coefficients.h"
#include "printconv/delivery/raster_pages.h"

namespace printconv {

static_assert(std::is_same_v<JCOEF, std::int16_t>, "coefficients are 16-bit");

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
    // The page's coefficients are ours (jpeg_coefficients.h); the library writes the file.
    std::optional<JpegBlockCoder> luma;  // kept from page to page while the tables stay
    std::optional<JpegBlockCoder> chroma;
    std::optional<JpegBandCoder> coder;
    // The coefficient arrays the library is given, in page memory kept for the job: the
    // library's own arrays would be the heap's, a page fault for every 4 KiB of a page's
    // 2 MB the first time. The library reaches them only through access_virt_barray, which
    // answers for these and leaves any other array to the library's own.
    struct Coefficients {
        std::vector<JBLOCKROW> rows;
    };
    std::array<Coefficients, 3> coefficients;
    platform::PageMemory coefficientMemory;
    JBLOCKARRAY (*libraryAccess)
    (j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean) = nullptr;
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

bool code_page(JpegJob& job, const platform::DibSection& bitmap,
               std::vector<std::int32_t>& inkedRows);

JBLOCKARRAY access_coefficients(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION first,
                                JDIMENSION count, boolean writable) {
    JpegJob& job = *static_cast<JpegJob*>(cinfo->client_data);
    for (JpegJob::Coefficients& own : job.coefficients) {
        if (array != reinterpret_cast<jvirt_barray_ptr>(&own)) continue;
        if (first > own.rows.size() || count > own.rows.size() - first)
            ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
        return own.rows.data() + first;
    }
    return job.libraryAccess(cinfo, array, first, count, writable);
}

// The job's coefficient arrays laid out for a page: per component, rows of blocksAcross blocks.
// False when there is no memory for them.
bool lay_out_coefficients(JpegJob& job, const std::array<JDIMENSION, 3>& across,
                          const std::array<JDIMENSION, 3>& rows) {
    std::size_t blocks = 0;
    for (int c = 0; c < 3; ++c)
        blocks += std::size_t{across[c]} * rows[c];
    if (job.coefficientMemory.size() < blocks * sizeof(JBLOCK)) {
        try {
            job.coefficientMemory = platform::PageMemory(blocks * sizeof(JBLOCK));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    auto* next = reinterpret_cast<JBLOCK*>(job.coefficientMemory.data());
    for (int c = 0; c < 3; ++c) {
        job.coefficients[c].rows.resize(rows[c]);
        for (JDIMENSION r = 0; r < rows[c]; ++r, next += across[c])
            job.coefficients[c].rows[r] = next;
    }
    return true;
}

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
    job->libraryAccess = job->cinfo.mem->access_virt_barray;
    job->cinfo.mem->access_virt_barray = access_coefficients;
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
    bool written = false;
    if (page->bitmap.width() <= JPEG_MAX_DIMENSION && page->bitmap.height() <= JPEG_MAX_DIMENSION) {
        if (code_page(job, page->bitmap, inkedRows)) {
            written = write_image_file(output, std::span(job.bytes.data(), job.length),
                                       output == metafile);
        } else {
            std::error_code ignored;
            std::filesystem::remove(output, ignored);
        }
    }
    // After an error the rows not looked at are not known to be white.
    recycle_page(renderer, std::move(*page),
                 written ? std::optional(std::move(inkedRows)) : std::nullopt);
    return written;
}

std::span<const std::uint8_t> jpeg_file_of(JpegJob& job, const platform::DibSection& bitmap,
                                           std::vector<std::int32_t>* inkedRows) {
    std::vector<std::int32_t> ignored;
    if (bitmap.width() > JPEG_MAX_DIMENSION || bitmap.height() > JPEG_MAX_DIMENSION ||
        !code_page(job, bitmap, inkedRows != nullptr ? *inkedRows : ignored)) {
        return {};
    }
    return std::span(job.bytes.data(), job.length);
}

namespace {

// The page's file into the job's bytes; false when the library met an error.
bool code_page(JpegJob& job, const platform::DibSection& bitmap,
               std::vector<std::int32_t>& inkedRows) {
    jpeg_compress_struct& cinfo = job.cinfo;
    // Nothing between here and the library calls below owns anything the jump would skip: the
    // buffers belong to the job, the bitmap to the caller.
    if (setjmp(job.recovery) != 0) {
        jpeg_abort_compress(&cinfo);
        return false;
    }
    cinfo.dest = &job.destination;
    const JDIMENSION width = static_cast<JDIMENSION>(bitmap.width());
    const JDIMENSION height = static_cast<JDIMENSION>(bitmap.height());
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;  // for the defaults: YCbCr, chroma halved both ways
    jpeg_set_defaults(&cinfo);
    if (job.quality) jpeg_set_quality(&cinfo, *job.quality, TRUE);
    const jpeg_component_info* components = cinfo.comp_info;
    if (cinfo.num_components != 3 || components[0].h_samp_factor != 2 ||
        components[0].v_samp_factor != 2) {
        ERREXIT(&cinfo, JERR_BAD_J_COLORSPACE);
    }
    for (int c = 1; c < 3; ++c) {
        if (components[c].h_samp_factor != 1 || components[c].v_samp_factor != 1)
            ERREXIT(&cinfo, JERR_BAD_J_COLORSPACE);
    }

    // The coefficient arrays, whole MCUs each (the library makes up the blocks past the page's
    // own at the right and bottom edges itself), filled one row of MCUs at a time.
    const JDIMENSION bands = (height + 15) / 16;
    const JDIMENSION lumaRows = (height + 7) / 8;
    const JDIMENSION mcusAcross = (width + 15) / 16;
    if (!lay_out_coefficients(job, {mcusAcross * 2, mcusAcross, mcusAcross},
                              {bands * 2, bands, bands})) {
        ERREXIT(&cinfo, JERR_OUT_OF_MEMORY);
    }
    jvirt_barray_ptr arrays[3];
    for (int c = 0; c < 3; ++c)
        arrays[c] = reinterpret_cast<jvirt_barray_ptr>(&job.coefficients[c]);
    jpeg_write_coefficients(&cinfo, arrays);

    const UINT16* lumaTable = cinfo.quant_tbl_ptrs[components[0].quant_tbl_no]->quantval;
    const UINT16* chromaTable = cinfo.quant_tbl_ptrs[components[1].quant_tbl_no]->quantval;
    if (!job.luma || !job.luma->has_table(lumaTable)) job.luma.emplace(lumaTable);
    if (!job.chroma || !job.chroma->has_table(chromaTable)) job.chroma.emplace(chromaTable);
    job.coder.emplace(bitmap.width(), *job.luma, *job.chroma);
    const JDIMENSION chromaHeight = (height + 1) / 2;
    const std::uint8_t* rows[16];
    bool white[16];
    for (JDIMENSION band = 0; band < bands; ++band) {
        // The last row in memory is the top of the page. Past the page's bottom its last row
        // again, as the library pads the page.
        for (JDIMENSION k = 0; k < 16; ++k) {
            const JDIMENSION y = std::min(band * 16 + k, height - 1);
            const std::int32_t row = bitmap.height() - 1 - static_cast<std::int32_t>(y);
            rows[k] = bitmap.memory_row(row);
            white[k] = !bitmap.touched(row);  // rows the drawing left alone are paper
        }
        // The arrays are the job's own: filled in place, not through the library's access.
        const JBLOCKARRAY luma = job.coefficients[0].rows.data() + band * 2;
        const JBLOCKARRAY cb = job.coefficients[1].rows.data() + band;
        const JBLOCKARRAY cr = job.coefficients[2].rows.data() + band;
        job.coder->code(rows, static_cast<int>(std::min<JDIMENSION>(8, chromaHeight - band * 8)),
                        luma[0], band * 2 + 1 < lumaRows ? luma[1] : nullptr, cb[0], cr[0], white);
        for (JDIMENSION k = 0; k < 16 && band * 16 + k < height; ++k) {
            if (!white[k])
                inkedRows.push_back(bitmap.height() - 1 - static_cast<std::int32_t>(band * 16 + k));
        }
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

}  // namespace

}  // namespace printconv
