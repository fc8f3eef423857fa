#pragma once
// The image table (open images, reused slots) and the XObject table (every image XObject the
// document holds, in the order written; its index k is the resource name /Ik).

#include <cstddef>

struct PdfWriter;

namespace pdfwriter {

// A pull source of image samples: init, then fill until it reports no more data (each call
// sets next/available), then terminate.
struct DataSource {
    const unsigned char* next;
    std::size_t available;
    // Private to the source.
    const unsigned char* block;
    std::size_t blockSize;
    void (*init)(DataSource* source);
    bool (*fill)(DataSource* source);
    void (*terminate)(DataSource* source);
};

enum : int { SOURCE_MEMORY = 0, SOURCE_FILEREF = 1, SOURCE_URL = 2 };
enum : int { FILTER_NONE = 0, FILTER_CCITT = 3, FILTER_DCT = 4 };
enum : int { SPACE_GRAY = 0, SPACE_RGB = 1, SPACE_CMYK = 2 };

constexpr int MAX_PALETTE = 256;

struct ImageSlot {
    char* sourceReference;  // owned; file name or URL, null for memory images
    int sourceKind;
    int width;
    int height;
    int bitsPerComponent;
    int components;
    int filter;
    int colorSpace;
    int indexed;
    unsigned paletteEntries;
    unsigned char palette[MAX_PALETTE * 3];
    int inUse;
    char* ccittParameters;  // owned
    int xobject;
    DataSource source;
};

struct XObjectEntry {
    long object;
    int usedOnPage;
    int inLastResources;  // named in the resources object written last
};

constexpr int INITIAL_IMAGES = 16;
constexpr int INITIAL_XOBJECTS = 16;

void init_images(PdfWriter* pdf);
void release_images(PdfWriter* pdf);

}  // namespace pdfwriter

// Writes the image's XObject (and palette stream) now; called by the open operations.
void pdf_put_image(PdfWriter* pdf, int image);
// "/XObject <<...>>" with the images placed on the page just ended; written whenever the
// document has an image XObject, so it may be empty.
void pdf_write_xobject_resources(PdfWriter* pdf);
