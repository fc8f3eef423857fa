/*
 * Gives access to libjpeg and libtiff through tables of function pointers filled at run time. The
 * first request for a library opens its module and looks up the needed calls by name, and the
 * outcome, good or bad, is kept in a function-local static. Later requests hand out a pointer into
 * that stored result or copy its error text to the caller.
 */
#include "printconv/postpass/codec_libraries.h"

#include <optional>

#include "platform/os/loadable_module.h"

namespace printconv {

namespace {

// The libraries' files by the ABI names of the headers they were built with (the build takes
// them from the libraries it found).
constexpr const char* JPEG_LIBRARY_FILE = BREVILO_JPEG_SONAME;
constexpr const char* TIFF_LIBRARY_FILE = BREVILO_TIFF_SONAME;

// Outcome of one load attempt. library is set after all its calls have been bound; while it is
// empty, error is what the caller gets to see.
template <typename Library>
struct Loaded {
    std::optional<Library> library;
    std::string error;
};

Loaded<JpegLibrary> load_jpeg() {
    Loaded<JpegLibrary> loaded;
    auto module = platform::LoadableModule::load(JPEG_LIBRARY_FILE, loaded.error);
    if (!module) return loaded;
    JpegLibrary j{};
    std::string& e = loaded.error;
    // The chain stops at the first bind that fails, so later ones cannot overwrite its message.
    // The names are those of real functions: jpeg_create_compress and jpeg_create_decompress are
    // macros in jpeglib.h over the capitalised calls bound here.
    const bool complete = module->bind("jpeg_std_error", j.std_error, e) &&
                          module->bind("jpeg_CreateCompress", j.create_compress, e) &&
                          module->bind("jpeg_destroy_compress", j.destroy_compress, e) &&
                          module->bind("jpeg_abort_compress", j.abort_compress, e) &&
                          module->bind("jpeg_set_defaults", j.set_defaults, e) &&
                          module->bind("jpeg_set_quality", j.set_quality, e) &&
                          module->bind("jpeg_start_compress", j.start_compress, e) &&
                          module->bind("jpeg_write_scanlines", j.write_scanlines, e) &&
                          module->bind("jpeg_finish_compress", j.finish_compress, e) &&
                          module->bind("jpeg_CreateDecompress", j.create_decompress, e) &&
                          module->bind("jpeg_destroy_decompress", j.destroy_decompress, e) &&
                          module->bind("jpeg_mem_src", j.mem_src, e) &&
                          module->bind("jpeg_read_header", j.read_header, e) &&
                          module->bind("jpeg_start_decompress", j.start_decompress, e) &&
                          module->bind("jpeg_read_scanlines", j.read_scanlines, e) &&
                          module->bind("jpeg_finish_decompress", j.finish_decompress, e);
    if (!complete) {
        // e refers to loaded.error, so the file name is put in front of the text in the result
        // itself. The partly filled table is dropped.
        e = std::string(JPEG_LIBRARY_FILE) + " has " + e;
        return loaded;
    }
    loaded.library = j;
    return loaded;
}

Loaded<TiffLibrary> load_tiff() {
    Loaded<TiffLibrary> loaded;
    auto module = platform::LoadableModule::load(TIFF_LIBRARY_FILE, loaded.error);
    if (!module) return loaded;
    TiffLibrary t{};
    std::string& e = loaded.error;
    // A libtiff without the TIFFOpenOptions family is refused as a whole; there is no fallback to
    // the older open call or to process-wide error handlers.
    const bool complete =
        module->bind("TIFFOpenOptionsAlloc", t.open_options_alloc, e) &&
        module->bind("TIFFOpenOptionsFree", t.open_options_free, e) &&
        module->bind("TIFFOpenOptionsSetErrorHandlerExtR", t.open_options_set_error_handler, e) &&
        module->bind("TIFFOpenOptionsSetWarningHandlerExtR", t.open_options_set_warning_handler,
                     e) &&
        module->bind("TIFFClientOpenExt", t.client_open, e) &&
        module->bind("TIFFClose", t.close, e) && module->bind("TIFFSetField", t.set_field, e) &&
        module->bind("TIFFWriteScanline", t.write_scanline, e) &&
        module->bind("TIFFFlushData", t.flush_data, e);
    if (!complete) {
        e = std::string(TIFF_LIBRARY_FILE) + " has " + e;
        return loaded;
    }
    loaded.library = t;
    return loaded;
}

// The pointer leads into loaded, which must therefore outlive its users; both callers pass a
// static. On success error is left untouched.
template <typename Library>
const Library* library_of(const Loaded<Library>& loaded, std::string& error) {
    if (!loaded.library) {
        error = loaded.error;
        return nullptr;
    }
    return &*loaded.library;
}

}  // namespace

const JpegLibrary* jpeg_library(std::string& error) {
    // C++ initialises the static once, even when several threads make the first call together. A
    // failed load is kept too, so later calls report the same reason without trying again.
    static const Loaded<JpegLibrary> loaded = load_jpeg();
    return library_of(loaded, error);
}

const TiffLibrary* tiff_library(std::string& error) {
    // Held apart from the JPEG result, so a failure to load one library leaves the other usable.
    static const Loaded<TiffLibrary> loaded = load_tiff();
    return library_of(loaded, error);
}

}  // namespace printconv
