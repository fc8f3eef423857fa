#include "printconv/pagexlate/jpeg_bitmaps.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "pdfwriter/pdf.h"
#include "platform/bytes/bytes.h"
#include "platform/debug/debug.h"
#include "printconv/pagexlate/bitmap_rows.h"
#include "printconv/pagexlate/bitmaps.h"
#include "printconv/pagexlate/image_reuse.h"
#include "printconv/postpass/codec_libraries.h"

namespace printconv {

namespace {

// Decoded rows beyond this are not made: the page metafile would not hold them either.
constexpr std::uint64_t MAX_DECODED_BYTES = 512ull * 1024 * 1024;

struct Decoding {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr error{};
    std::jmp_buf recovery{};
};

void send_message(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    platform::debug_output(std::string("JPEG bitmap: ") + text + "\n");
}

// The library's own error exit ends the process; here it returns to decode_rows, which gives up
// the bitmap. Nothing between the setjmp and the longjmp owns resources but the library itself.
[[noreturn]] void recover_from_error(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(static_cast<Decoding*>(cinfo->client_data)->recovery, 1);
}

// The JPEG's pixels as bottom-up rows of a 24-bit DIB (blue, green, red; rows padded to four
// bytes), or nullopt when they cannot be had.
std::optional<std::vector<std::uint8_t>> decode_rows(const JpegBitmap& jpeg) {
    const std::uint64_t width = jpeg.frame.width;
    const std::uint64_t height = jpeg.frame.height;
    const std::uint64_t rowLength = dib_row_length(24, width);
    if (rowLength * height > MAX_DECODED_BYTES) {
        platform::debug_output("JPEG bitmap: too large to decode for the page image\n");
        return std::nullopt;
    }
    std::string error;
    const JpegLibrary* library = jpeg_library(error);
    if (library == nullptr) {
        platform::debug_output("JPEG bitmap: " + error + "\n");
        return std::nullopt;
    }
    std::vector<std::uint8_t> rows;
    try {
        rows.resize(static_cast<std::size_t>(rowLength * height));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }

    auto decoding = std::make_unique<Decoding>();
    jpeg_decompress_struct& cinfo = decoding->cinfo;
    cinfo.err = library->std_error(&decoding->error);
    decoding->error.error_exit = recover_from_error;
    decoding->error.output_message = send_message;
    cinfo.client_data = decoding.get();
    if (setjmp(decoding->recovery) != 0) {
        library->destroy_decompress(&cinfo);
        return std::nullopt;
    }
    library->create_decompress(&cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    library->mem_src(&cinfo, jpeg.data.data(), static_cast<unsigned long>(jpeg.data.size()));
    library->read_header(&cinfo, TRUE);
    // The frame was read from the same bytes; a library that sees another picture is not trusted.
    if (cinfo.image_width != width || cinfo.image_height != height) {
        library->destroy_decompress(&cinfo);
        return std::nullopt;
    }
    cinfo.out_color_space = JCS_EXT_BGR;
    library->start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Bottom-up: the JPEG's first row is the DIB's last.
        JSAMPROW row = rows.data() + (height - 1 - cinfo.output_scanline) * rowLength;
        library->read_scanlines(&cinfo, &row, 1);
    }
    library->finish_decompress(&cinfo);
    library->destroy_decompress(&cinfo);
    return rows;
}

}  // namespace

std::optional<JpegBitmap> drawn_jpeg(const spool::BitmapRecord& record) {
    const auto& info = record.info;
    if (info.compression != spool::BI_JPEG) return std::nullopt;
    if (info.sizeImage == 0 || info.sizeImage > record.pixelBits.size()) return std::nullopt;
    const std::span<const std::uint8_t> data = record.pixelBits.first(info.sizeImage);
    const std::optional<spool::JpegFrame> frame = spool::sequential_jpeg_frame(data);
    if (!frame) return std::nullopt;
    const std::int64_t height = std::llabs(static_cast<std::int64_t>(info.height));
    if (static_cast<std::int64_t>(frame->width) != info.width ||
        static_cast<std::int64_t>(frame->height) != height) {
        return std::nullopt;
    }
    if (record.srcX != 0 || record.srcY != 0 || record.srcWidth != info.width ||
        record.srcHeight != height) {
        return std::nullopt;
    }
    if (record.destWidth == 0 || record.destHeight == 0) return std::nullopt;
    return JpegBitmap{data, *frame};
}

void write_jpeg_image(PdfWriter* pdf, const spool::BitmapRecord& record, const JpegBitmap& jpeg,
                      ImageReuse* reuse) {
    ImageContent content;
    content.width = static_cast<int>(jpeg.frame.width);
    content.height = static_cast<int>(jpeg.frame.height);
    content.components = jpeg.frame.components;
    content.samples = jpeg.data;
    content.jpeg = true;
    const bool clipped = record.hasClip();
    if (clipped) begin_image_clip(pdf, record.clip);
    const ReusableImage picture = reuse != nullptr
                                      ? reuse->open(pdf, content)
                                      : ReusableImage{open_image_content(pdf, content), true};
    // The JPEG holds its top row first, where an image's unit square has y = 1: on the page,
    // whose y axis points down, the square is flipped so that row lands at the destination's top.
    PDF_place_imageStretch(
        pdf, picture.image, static_cast<float>(record.destX),
        static_cast<float>(static_cast<double>(record.destY) + record.destHeight),
        static_cast<float>(static_cast<double>(record.destWidth) / content.width),
        static_cast<float>(-static_cast<double>(record.destHeight) / content.height));
    if (picture.closeAfterPlacing) PDF_close_image(pdf, picture.image);
    if (clipped) PDF_restore_state(pdf);
}

void draw_jpeg_metafile(platform::emf::MetafileDC& dc, const spool::BitmapRecord& record,
                        const JpegBitmap& jpeg) {
    const std::optional<std::vector<std::uint8_t>> rows = decode_rows(jpeg);
    if (!rows) return;
    std::uint8_t info[spool::BITMAP_INFO_HEADER_SIZE] = {};
    platform::store_le<std::uint32_t>(info, 0, spool::BITMAP_INFO_HEADER_SIZE);
    platform::store_le<std::int32_t>(info, 4, static_cast<std::int32_t>(jpeg.frame.width));
    platform::store_le<std::int32_t>(info, 8, static_cast<std::int32_t>(jpeg.frame.height));
    platform::store_le<std::uint16_t>(info, 12, 1);
    platform::store_le<std::uint16_t>(info, 14, 24);
    platform::store_le<std::uint32_t>(info, 20, static_cast<std::uint32_t>(rows->size()));
    draw_dib_metafile(dc, record, info, *rows, 24);
}

}  // namespace printconv
