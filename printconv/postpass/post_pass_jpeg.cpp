#include "printconv/postpass/post_pass_jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <string>

#include "platform/debug/debug.h"
#include "printconv/postpass/codec_libraries.h"
// After jpeglib.h (codec_libraries.h), which it builds on.
#include <jerror.h>

namespace printconv {
namespace {

constexpr std::size_t DESTINATION_BLOCK = 4096;

}  // namespace

// Everything libjpeg's callbacks reach through client_data; pinned on the heap so their pointers
// stay valid for the whole pass.
struct JpegEncoder::State {
    const JpegLibrary* library = nullptr;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    jpeg_destination_mgr destination{};
    std::jmp_buf recovery{};
    PdfOutput* out = nullptr;
    JOCTET block[DESTINATION_BLOCK]{};
};

namespace {

JpegEncoder::State& state_of(j_common_ptr cinfo) {
    return *static_cast<JpegEncoder::State*>(cinfo->client_data);
}

void send_message(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    platform::debug_output(std::string(text) + "\n");
}

// The library's own error exit ends the process. Here an error returns to encode() instead,
// which gives up that image's data. Nothing between the setjmp and this longjmp owns resources.
[[noreturn]] void recover_from_error(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(state_of(cinfo).recovery, 1);
}

void start_destination(j_compress_ptr cinfo) {
    JpegEncoder::State& state = state_of(reinterpret_cast<j_common_ptr>(cinfo));
    cinfo->dest->next_output_byte = state.block;
    cinfo->dest->free_in_buffer = DESTINATION_BLOCK;
}

boolean empty_destination(j_compress_ptr cinfo) {
    JpegEncoder::State& state = state_of(reinterpret_cast<j_common_ptr>(cinfo));
    state.out->write(std::span<const std::uint8_t>(state.block, DESTINATION_BLOCK));
    if (state.out->failed()) ERREXIT(cinfo, JERR_FILE_WRITE);
    cinfo->dest->next_output_byte = state.block;
    cinfo->dest->free_in_buffer = DESTINATION_BLOCK;
    return TRUE;
}

void finish_destination(j_compress_ptr cinfo) {
    JpegEncoder::State& state = state_of(reinterpret_cast<j_common_ptr>(cinfo));
    std::size_t used = DESTINATION_BLOCK - cinfo->dest->free_in_buffer;
    state.out->write(std::span<const std::uint8_t>(state.block, used));
    if (state.out->failed()) ERREXIT(cinfo, JERR_FILE_WRITE);
}

int quality_for(int farb) {
    switch (farb) {
        case 0:
            return 95;
        case 1:
            return 80;
        case 2:
            return 65;
        case 3:
            return 50;
        default:
            return -1;  // the library's default
    }
}

}  // namespace

JpegEncoder::JpegEncoder() = default;

JpegEncoder::~JpegEncoder() {
    if (state_) state_->library->destroy_compress(&state_->cinfo);
}

bool JpegEncoder::ready(std::string& error) {
    if (state_) return true;
    const JpegLibrary* library = jpeg_library(error);
    if (library == nullptr) return false;
    auto state = std::make_unique<State>();
    State& s = *state;
    s.library = library;
    s.cinfo.err = library->std_error(&s.error);
    s.error.error_exit = recover_from_error;
    s.error.output_message = send_message;
    s.cinfo.client_data = &s;
    if (setjmp(s.recovery) != 0) {
        // The library refused to set up (its message went to the debug output).
        library->destroy_compress(&s.cinfo);
        error = "libjpeg could not set up a compression object";
        return false;
    }
    library->create_compress(&s.cinfo, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
    s.destination.init_destination = start_destination;
    s.destination.empty_output_buffer = empty_destination;
    s.destination.term_destination = finish_destination;
    s.cinfo.dest = &s.destination;
    state_ = std::move(state);
    return true;
}

bool JpegEncoder::can_encode(long width, long height) {
    return width > 0 && height > 0 && width <= JPEG_MAX_DIMENSION && height <= JPEG_MAX_DIMENSION;
}

bool JpegEncoder::encode(PdfOutput& out, std::span<const std::uint8_t> rgb, long width, long height,
                         int farb) {
    std::string error;
    if (!ready(error)) return false;
    State& s = *state_;
    const JpegLibrary& jpeg = *s.library;
    jpeg_compress_struct& cinfo = s.cinfo;
    std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
    if (!can_encode(width, height) || rgb.size() / rowBytes < static_cast<std::size_t>(height)) {
        return false;
    }
    s.out = &out;
    if (setjmp(s.recovery) != 0) {
        // Back to the idle state, so the same object serves the next image.
        jpeg.abort_compress(&cinfo);
        return false;
    }
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg.set_defaults(&cinfo);
    int quality = quality_for(farb);
    if (quality >= 0) jpeg.set_quality(&cinfo, quality, TRUE);
    jpeg.start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg takes rows through non-const pointers but only reads them; the samples are in
        // the read-only mapping of the temporary file.
        JSAMPROW row = const_cast<JSAMPLE*>(rgb.data() + cinfo.next_scanline * rowBytes);
        jpeg.write_scanlines(&cinfo, &row, 1);
    }
    jpeg.finish_compress(&cinfo);
    return true;
}

}  // namespace printconv
