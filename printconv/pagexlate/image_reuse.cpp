/*
 * Opens images in the writer and keeps small ones open, so that an equal description gets the same
 * handle again. A miss opens a new image and copies its palette and samples for later comparisons.
 * The result says who closes the handle: the caller for an image that is not kept, this list for
 * one that is.
 */
#include "printconv/pagexlate/image_reuse.h"

#include <algorithm>
#include <new>

namespace printconv {

int open_image_content(PdfWriter* pdf, const ImageContent& d) {
    const char* data = reinterpret_cast<const char*>(d.samples.data());
    const auto length = static_cast<long>(d.samples.size());
    // A JPEG is passed with 8 bits per component whatever the description holds, and its palette
    // fields are ignored.
    if (d.jpeg) {
        return PDF_open_image(pdf, "jpeg", "memory", data, length, d.width, d.height, d.components,
                              8, "");
    }
    if (d.paletteEntries > 0) {
        return PDF_open_image_indexed(pdf, "raw", "memory", data, length, d.width, d.height,
                                      d.components, d.bitsPerComponent, "", d.paletteEntries,
                                      d.palette.data());
    }
    return PDF_open_image(pdf, "raw", "memory", data, length, d.width, d.height, d.components,
                          d.bitsPerComponent, "");
}

bool ImageReuse::same(const Kept& kept, const ImageContent& d) {
    // The samples come last, so their bytes are compared only when everything else agrees.
    return kept.width == d.width && kept.height == d.height && kept.components == d.components &&
           kept.bitsPerComponent == d.bitsPerComponent && kept.paletteEntries == d.paletteEntries &&
           kept.jpeg == d.jpeg && std::ranges::equal(kept.palette, d.palette) &&
           std::ranges::equal(kept.samples, d.samples);
}

ReusableImage ImageReuse::open(PdfWriter* pdf, const ImageContent& d) {
    if (pdf != pdf_) {
        // Another writer: the images kept for the old one mean nothing to it.
        kept_.clear();
        pdf_ = pdf;
    }
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (same(*it, d)) {
            // Splicing moves the node without copying its samples and keeps the least recently
            // used image at the back, where the eviction below takes it.
            kept_.splice(kept_.begin(), kept_, it);
            return {kept_.front().image, false};
        }
    }

    ReusableImage opened{open_image_content(pdf, d), true};
    // Exactly 262144 bytes are still kept; one more and the caller closes the image after placing
    // it.
    if (d.samples.size() > MAX_SAMPLE_BYTES) return opened;

    try {
        Kept kept{opened.image,
                  d.width,
                  d.height,
                  d.components,
                  d.bitsPerComponent,
                  d.paletteEntries,
                  d.jpeg,
                  std::vector<unsigned char>(d.palette.begin(), d.palette.end()),
                  std::vector<std::uint8_t>(d.samples.begin(), d.samples.end())};
        kept_.push_front(std::move(kept));
    } catch (const std::bad_alloc&) {
        return opened;  // not remembered: placed once and closed, as any other image
    }
    // Cleared only once the entry is in the list, so that a failed copy leaves the closing to the
    // caller.
    opened.closeAfterPlacing = false;
    // A ninth image closes the one at the back. The new one is at the front, so the handle
    // returned is not the one closed.
    if (kept_.size() > MAX_IMAGES) {
        PDF_close_image(pdf, kept_.back().image);
        kept_.pop_back();
    }
    return opened;
}

}  // namespace printconv
