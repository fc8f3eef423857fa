#include "printconv/postpass/post_pass_ccitt.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/debug/debug.h"
#include "printconv/postpass/codec_libraries.h"

namespace printconv {
namespace {

// libtiff writes a whole TIFF file through these procedures: header, strips, directory. Only the
// strips' bytes belong in the PDF, so bytes pass to the output only while the rows are being
// written (each row is flushed at once, see below) and are swallowed otherwise.
struct TiffSink {
    PdfOutput* out = nullptr;
    bool passing = false;
};

tmsize_t sink_write(thandle_t handle, void* data, tmsize_t size) {
    TiffSink& sink = *static_cast<TiffSink*>(handle);
    if (!sink.passing || size <= 0) return size;
    sink.out->write(std::span(static_cast<const std::uint8_t*>(data), static_cast<size_t>(size)));
    return sink.out->failed() ? -1 : size;
}

tmsize_t sink_read(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t sink_seek(thandle_t, toff_t, int) {
    return 0;
}

int sink_close(thandle_t) {
    return 0;
}

toff_t sink_size(thandle_t) {
    return 0;
}

int sink_map(thandle_t, void**, toff_t*) {
    return 0;
}

void sink_unmap(thandle_t, void*, toff_t) {}

// Errors of the row writing go to the debug output. What libtiff says about the TIFF file around
// the rows (its directory cannot be placed in a sink that has no positions) concerns nothing
// that reaches the PDF.
int report_tiff_message(TIFF*, void* user, const char* module, const char* format, va_list args) {
    const TiffSink& sink = *static_cast<const TiffSink*>(user);
    if (sink.passing) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        std::string line = module != nullptr ? std::string(module) + ": " : std::string();
        line += text;
        line += "\n";
        platform::debug_output(line);
    }
    return 1;  // handled: keeps libtiff from printing it as well
}

class TiffOptions {
  public:
    TiffOptions(const TiffLibrary& tiff, TiffSink& sink)
        : tiff_(tiff), options_(tiff.open_options_alloc()) {
        if (options_ != nullptr) {
            tiff.open_options_set_error_handler(options_, report_tiff_message, &sink);
            tiff.open_options_set_warning_handler(options_, report_tiff_message, &sink);
        }
    }
    ~TiffOptions() {
        if (options_ != nullptr) tiff_.open_options_free(options_);
    }
    TiffOptions(const TiffOptions&) = delete;
    TiffOptions& operator=(const TiffOptions&) = delete;
    TIFFOpenOptions* get() const { return options_; }

  private:
    const TiffLibrary& tiff_;
    TIFFOpenOptions* options_;
};

struct TiffCloser {
    const TiffLibrary* library;
    void operator()(TIFF* tiff) const { library->close(tiff); }
};

}  // namespace

bool ccitt_ready(std::string& error) {
    return tiff_library(error) != nullptr;
}

bool write_ccitt(PdfOutput& out, std::span<const std::uint8_t> samples, long width, long height,
                 int swartz) {
    if (width <= 0 || height <= 0 || width > std::numeric_limits<uint32_t>::max() ||
        height > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    if (samples.size() / rowBytes < static_cast<std::size_t>(height)) return false;

    std::string error;
    const TiffLibrary* library = tiff_library(error);
    if (library == nullptr) return false;
    const TiffLibrary& lib = *library;
    TiffSink sink{&out, false};
    TiffOptions options(lib, sink);
    std::unique_ptr<TIFF, TiffCloser> tiff(
        lib.client_open("", "wu", &sink, sink_read, sink_write, sink_seek, sink_close, sink_size,
                        sink_map, sink_unmap, options.get()),
        TiffCloser{library});
    if (!tiff) return false;
    TIFF* t = tiff.get();
    lib.set_field(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    lib.set_field(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    lib.set_field(t, TIFFTAG_ROWSPERSTRIP, 1u);
    lib.set_field(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    lib.set_field(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    lib.set_field(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    lib.set_field(t, TIFFTAG_BITSPERSAMPLE, 1);
    // "Swartz" 1 asks for modified Huffman; every other value gets the Group 3 coding of 0, so
    // that the data always match the /CCITTFaxDecode the image dictionary names.
    lib.set_field(t, TIFFTAG_COMPRESSION,
                  swartz == 1 ? COMPRESSION_CCITTRLE : COMPRESSION_CCITTFAX3);

    // libtiff may change a row in place while encoding; the samples sit in a read-only mapping.
    std::vector<std::uint8_t> row(rowBytes);
    bool complete = true;
    sink.passing = true;
    for (long y = 0; y < height; ++y) {
        std::memcpy(row.data(), samples.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
        // libtiff hands a row's code to the write procedure only when the next row starts, or at
        // close; flushing after every row makes each row's code pass while the gate is open.
        if (lib.write_scanline(t, row.data(), static_cast<uint32_t>(y), 0) < 0 ||
            lib.flush_data(t) != 1) {
            complete = false;
            break;
        }
    }
    sink.passing = false;
    tiff.reset();
    return complete && !out.failed();
}

}  // namespace printconv
