#pragma once
// Images that recur on many pages of a job (the letterhead logo of every invoice page) are
// written into the PDF once and placed again on the later pages: one image object, shared by the
// pages' resources, instead of one per page. The writer allows this by design: an open image may
// be placed on any later page until it is closed.
//
// Only small images are remembered (a copy of their samples is compared byte for byte, never a
// hash), and only a few at a time, so the memory this costs is small and bounded.

#include <cstddef>
#include <cstdint>
#include <list>
#include <span>
#include <vector>

#include "pdfwriter/pdf.h"

namespace printconv {

// What an image is made of: equal descriptions give equal image objects.
struct ImageContent {
    int width = 0;
    int height = 0;
    int components = 3;
    int bitsPerComponent = 8;
    int paletteEntries = 0;                  // 0: no palette
    std::span<const unsigned char> palette;  // paletteEntries RGB triples
    std::span<const std::uint8_t> samples;   // or, with jpeg, a JPEG file
    bool jpeg = false;
};

// An image ready to be placed, and whether the caller closes it after placing (a remembered image
// stays open for the pages to come).
struct ReusableImage {
    int image = -1;
    bool closeAfterPlacing = true;
};

// Opens a new image of raw samples, or of a JPEG file, from memory (the writer copies them into
// the file at once).
int open_image_content(PdfWriter* pdf, const ImageContent& content);

class ImageReuse {
  public:
    // Images whose samples are larger are written every time: they are rarely repeated (scans,
    // photos) and a copy of them would cost more memory than it saves in the file.
    static constexpr std::size_t MAX_SAMPLE_BYTES = 256 * 1024;
    static constexpr std::size_t MAX_IMAGES = 8;

    ImageReuse() = default;
    ImageReuse(const ImageReuse&) = delete;
    ImageReuse& operator=(const ImageReuse&) = delete;

    // The open image with exactly this description, or a new one opened now (raw samples from
    // memory). Writer failures pass through; nothing is remembered then.
    ReusableImage open(PdfWriter* pdf, const ImageContent& description);

    // The kept images stay open until the writer is freed, which closes every open image.

  private:
    struct Kept {
        int image = -1;
        int width = 0, height = 0, components = 0, bitsPerComponent = 0, paletteEntries = 0;
        bool jpeg = false;
        std::vector<unsigned char> palette;
        std::vector<std::uint8_t> samples;
    };
    static bool same(const Kept& kept, const ImageContent& description);

    PdfWriter* pdf_ = nullptr;  // the writer the kept images belong to
    std::list<Kept> kept_;      // most recently used first
};

}  // namespace printconv
