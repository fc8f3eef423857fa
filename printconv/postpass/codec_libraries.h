#pragma once
// The image libraries of the post-pass, loaded when the first image needs one: libjpeg for RGB
// images (and for JPEG bitmaps that page translation draws into a page metafile), libtiff (with
// its own codecs: WebP, Zstandard, LZMA, LERC, JBIG) for 1-bit images. A document without such
// images, like most invoices, never loads them.

#include <cstdio>
#include <string>

// After <cstdio>: jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <tiffio.h>

namespace printconv {

// The libjpeg calls of the post-pass's JPEG coding, and of the decoding of JPEG bitmaps into the
// page metafile.
struct JpegLibrary {
    decltype(&::jpeg_std_error) std_error;
    decltype(&::jpeg_CreateCompress) create_compress;
    decltype(&::jpeg_destroy_compress) destroy_compress;
    decltype(&::jpeg_abort_compress) abort_compress;
    decltype(&::jpeg_set_defaults) set_defaults;
    decltype(&::jpeg_set_quality) set_quality;
    decltype(&::jpeg_start_compress) start_compress;
    decltype(&::jpeg_write_scanlines) write_scanlines;
    decltype(&::jpeg_finish_compress) finish_compress;
    decltype(&::jpeg_CreateDecompress) create_decompress;
    decltype(&::jpeg_destroy_decompress) destroy_decompress;
    decltype(&::jpeg_mem_src) mem_src;
    decltype(&::jpeg_read_header) read_header;
    decltype(&::jpeg_start_decompress) start_decompress;
    decltype(&::jpeg_read_scanlines) read_scanlines;
    decltype(&::jpeg_finish_decompress) finish_decompress;
};

// The libtiff calls of the post-pass's CCITT coding.
struct TiffLibrary {
    decltype(&::TIFFOpenOptionsAlloc) open_options_alloc;
    decltype(&::TIFFOpenOptionsFree) open_options_free;
    decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) open_options_set_error_handler;
    decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) open_options_set_warning_handler;
    decltype(&::TIFFClientOpenExt) client_open;
    decltype(&::TIFFClose) close;
    decltype(&::TIFFSetField) set_field;
    decltype(&::TIFFWriteScanline) write_scanline;
    decltype(&::TIFFFlushData) flush_data;
};

// Each library is loaded once per process; nullptr, with the reason in `error`, when it cannot be
// loaded or lacks a call.
const JpegLibrary* jpeg_library(std::string& error);
const TiffLibrary* tiff_library(std::string& error);

}  // namespace printconv
