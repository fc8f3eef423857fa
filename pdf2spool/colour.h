#pragma once
// Colours of the document as the 0x00BBGGRR values of the drawing records. CMYK goes through a
// CMYK colour profile with lcms2, as a print path should; other colour spaces through MuPDF's own
// conversion to RGB.

#include <mupdf/fitz.h>

#include <cstddef>
#include <cstdint>

namespace pdf2spool {

class ColourConverter {
  public:
    ColourConverter();
    ColourConverter(const ColourConverter&) = delete;
    ColourConverter& operator=(const ColourConverter&) = delete;
    ~ColourConverter();

    // Whether a CMYK profile was found (otherwise CMYK takes MuPDF's plain formula).
    bool has_cmyk_profile() const { return transform() != nullptr; }

    // The colour in the record form 0x00BBGGRR. May throw through MuPDF (call it guarded).
    std::uint32_t colorref(fz_context* ctx, fz_colorspace* space, const float* colour) const;

    // pixels CMYK quadruples (0..255) into RGB triples.
    void cmyk_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t pixels) const;

  private:
    void* transform() const;
    mutable void* transform_ = nullptr;  // cmsHTRANSFORM, once tried_
    mutable bool tried_ = false;
};

}  // namespace pdf2spool
