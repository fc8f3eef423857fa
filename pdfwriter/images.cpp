// Images: every image is an XObject written into the file when it is opened (with a palette
// stream first for indexed images), placed on pages with "Do", and closed, which frees its
// table slot while the XObject stays. Opening an image inside a page cuts the page's content
// into a new contents section around the XObject.

#include <climits>
#include <cstring>

#include "pdfwriter/pdf_internal.h"

using namespace pdfwriter;

namespace {

// Indexed by ImageSlot::colorSpace, so the order must match SPACE_GRAY, SPACE_RGB and SPACE_CMYK.
constexpr const char* COLOR_SPACE_NAMES[] = {"DeviceGray", "DeviceRGB", "DeviceCMYK"};
// The PDF default for /Columns of the CCITT filter; a width equal to it need not be written.
constexpr long CCITT_DEFAULT_COLUMNS = 1728;

// The memory source hands over the caller's block in one piece, without copying it.
void memory_init(DataSource*) {}
// Works once per initialisation: the first call passes on the block and clears it, and the cleared
// pointer makes the second call return false, which ends the loop in write_samples. A block of
// length 0 still gives one successful fill, with nothing available.
bool memory_fill(DataSource* source) {
    if (source->block == nullptr) return false;
    source->next = source->block;
    source->available = source->blockSize;
    source->block = nullptr;
    return true;
}
void memory_terminate(DataSource*) {}

// The block stays the caller's and is not copied, so it must remain valid until write_samples has
// drained the source. The cast only changes the character type.
void init_memory_source(DataSource& source, const char* data, std::size_t length) {
    source = DataSource{};
    source.block = reinterpret_cast<const unsigned char*>(data);
    source.blockSize = length;
    source.init = memory_init;
    source.fill = memory_fill;
    source.terminate = memory_terminate;
}

// The bound is the table's capacity, not a count of images, which works because slots that were
// never used are zeroed and so read as not in use.
bool is_open_image(const PdfWriter* pdf, int image) {
    return image >= 0 && static_cast<std::size_t>(image) < pdf->images.capacity &&
           pdf->images.items[image].inUse != 0;
}

// Clearing the pointers after the release makes a second call on the same slot harmless, which
// open_image and release_images rely on. The XObject entry is left alone: the object is already in
// the file and pages may refer to it.
void release_slot(PdfWriter* pdf, ImageSlot& slot) {
    if (slot.ccittParameters != nullptr) pdf_release(pdf, slot.ccittParameters);
    if (slot.sourceReference != nullptr) pdf_release(pdf, slot.sourceReference);
    slot.ccittParameters = nullptr;
    slot.sourceReference = nullptr;
    slot.inUse = 0;
}

// Returns the lowest free slot without marking it as taken, so the number of a closed image is
// handed out again. Growing the table may move it; a reference to a slot should be taken only
// after this call.
int take_free_slot(PdfWriter* pdf) {
    for (std::size_t image = 0; image < pdf->images.capacity; ++image) {
        if (pdf->images.items[image].inUse == 0) return static_cast<int>(image);
    }
    std::size_t old = pdf->images.capacity;
    table_double(pdf, pdf->images, "pdf_grow_images");
    // The added slots must read as free and hold null text pointers, because release_slot runs on
    // them before they are first filled. The first of them has the old capacity as its index.
    std::memset(static_cast<void*>(pdf->images.items + old), 0,
                (pdf->images.capacity - old) * sizeof(ImageSlot));
    return static_cast<int>(old);
}

// "/Columns %d " (unless the fax default), "/Rows %d ", the caller's parameter text, ">>]\n".
void write_ccitt_parameters(PdfWriter* pdf, const ImageSlot& slot) {
    // Finishes the array and dictionary whose opening "[ <<" or "[<<" the caller has written. A
    // 2480 by 3508 image with the parameter text "/K -1" gives "/Columns 2480 /Rows 3508 /K
    // -1>>]"; with a width of 1728 the first entry is left out.
    char* p = pdf->out.reserve();
    if (slot.width != CCITT_DEFAULT_COLUMNS) {
        p = put_text(p, "/Columns ");
        p = put_long(p, slot.width);
        *p++ = ' ';
    }
    p = put_text(p, "/Rows ");
    p = put_long(p, slot.height);
    *p++ = ' ';
    pdf->out.commit(p);
    // The caller's text goes between the dictionary brackets, so it has to consist of entries in
    // PDF syntax.
    if (slot.ccittParameters != nullptr) pdf_puts(pdf, slot.ccittParameters);
    pdf->out.put(">>]\n");
}

// Writes the palette as a stream object of its own and hands back its number for the image's
// /Indexed colour space. It has to be finished before the image object is begun, since indirect
// objects cannot be nested.
void write_palette(PdfWriter* pdf, const ImageSlot& slot, long& paletteObject) {
    paletteObject = pdf_begin_obj(pdf, 0);
    long lengthObject = pdf_alloc_id(pdf);
    char* p = pdf->out.reserve();
    p = put_text(p, "<</Length ");
    p = put_long(p, lengthObject);
    p = put_text(p, " 0 R\n>>\nstream\n");
    pdf->out.commit(p);
    if (slot.components != 1 && slot.components != 3) {
        raise_fatal(pdf, PDF_SYSTEM_ERROR, "Bogus indexed colorspace (%d color components)",
                    slot.components);
    }
    // Three bytes per entry because the base colour space is DeviceRGB, whatever slot.components
    // says: 16 entries make 48 bytes.
    long length = static_cast<long>(slot.paletteEntries) * 3;
    pdf->out.write(reinterpret_cast<const char*>(slot.palette), static_cast<std::size_t>(length));
    // The line end after the palette is not part of the stream's length.
    pdf->out.put("\nendstream\nendobj\n");
    write_length_object(pdf, lengthObject, length);
}

// Completes the dictionary pdf_put_image has begun and then writes the stream. /Length refers to a
// separate object because the size is known only once the source has been drained; that object
// follows after "endobj".
void write_samples(PdfWriter* pdf, ImageSlot& slot) {
    long lengthObject = pdf_alloc_id(pdf);
    char* p = pdf->out.reserve();
    p = put_text(p, "/Length ");
    p = put_long(p, lengthObject);
    p = put_text(p, " 0 R\n>>\nstream\n");
    pdf->out.commit(p);
    long start = pdf->out.tell();
    DataSource& source = slot.source;
    source.init(&source);
    // The source may deliver its data in any number of pieces; each fill sets next and available
    // for one write.
    while (source.fill(&source)) {
        pdf->out.write(reinterpret_cast<const char*>(source.next), source.available);
    }
    source.terminate(&source);
    // Taken before "endstream" is written, so that only the sample bytes are counted.
    long length = pdf->out.tell() - start;
    // No line end between the samples and "endstream".
    pdf->out.put("endstream\nendobj\n");
    write_length_object(pdf, lengthObject, length);
}

// Shared body of both open functions. The meaning of data depends on source: for "memory" it is
// the sample block, for "fileref" and "url" it is the file name or address, which is copied into
// the slot.
int open_image(PdfWriter* pdf, const char* type, const char* source, const char* data, long length,
               int width, int height, int components, int bitsPerComponent, const char* parameters,
               bool indexed, int paletteEntries, const unsigned char* palette) {
    if (pdf->documentState == DOC_NONE) {
        raise_fatal(pdf, PDF_RUNTIME_ERROR, "Wrong order of function calls (PDF_open_image)");
    }
    // No image number exists yet for these two messages: -1 stands for it.
    if (type == nullptr || *type == '\0') {
        raise_fatal(pdf, PDF_VALUE_ERROR, "No image type %d in PDF_open_image", -1);
    }
    if (source == nullptr || *source == '\0') {
        raise_fatal(pdf, PDF_VALUE_ERROR, "No image source %d in PDF_open_image", -1);
    }
    bool fromMemory = std::strcmp(source, "memory") == 0;
    if (data == nullptr && (std::strcmp(type, "raw") == 0 || fromMemory)) {
        raise_fatal(pdf, PDF_VALUE_ERROR, "Bad raw image pointer in PDF_open_image");
    }
    bool ccitt = std::strcmp(type, "ccitt") == 0;
    bool hasParameters = parameters != nullptr && *parameters != '\0';
    if (!ccitt && hasParameters) warn(pdf, "Unnecessary CCITT params in PDF_open_image");

    // Everything is checked before a slot is taken, so a refusal leaves no half-made image.
    int filter;
    if (std::strcmp(type, "jpeg") == 0) {
        filter = FILTER_DCT;
    } else if (ccitt) {
        filter = FILTER_CCITT;
        // A negative length is accepted for fax data and its sign dropped, so -5000 counts as
        // 5000. LONG_MIN has no positive counterpart and stays negative, which the memory check
        // below then refuses.
        if (length < 0 && length != LONG_MIN) length = -length;
    } else if (std::strcmp(type, "raw") == 0) {
        filter = FILTER_NONE;
    } else {
        raise_fatal(pdf, PDF_VALUE_ERROR, "Bogus image type '%s' in PDF_open_image", type);
    }
    int colorSpace;
    switch (components) {
        case 1:
            colorSpace = SPACE_GRAY;
            break;
        case 3:
            colorSpace = SPACE_RGB;
            break;
        case 4:
            colorSpace = SPACE_CMYK;
            break;
        // The code relies on raise_fatal not returning: here and in the type and source checks,
        // the variable would otherwise be used without a value.
        default:
            raise_fatal(pdf, PDF_VALUE_ERROR, "Bogus number of components (%d) in PDF_open_image",
                        components);
    }
    // The upper limit bounds the copy into the slot's palette. The lower one matters because the
    // highest index is written as the entry count minus one, which would be -1 for an empty
    // palette.
    if (indexed && (paletteEntries < 1 || paletteEntries > MAX_PALETTE)) {
        raise_fatal(pdf, PDF_VALUE_ERROR,
                    "Bogus number of palette entries (%d) in PDF_open_image_indexed",
                    paletteEntries);
    }
    if (indexed && palette == nullptr) {
        raise_fatal(pdf, PDF_VALUE_ERROR, "Null palette in PDF_open_image_indexed");
    }
    int kind;
    if (fromMemory) {
        kind = SOURCE_MEMORY;
        // Only memory images use the length; for the other two sources it is ignored.
        if (length < 0) {
            raise_fatal(pdf, PDF_VALUE_ERROR, "Bad image length %ld in PDF_open_image", length);
        }
    } else if (std::strcmp(source, "fileref") == 0) {
        kind = SOURCE_FILEREF;
    } else if (std::strcmp(source, "url") == 0) {
        kind = SOURCE_URL;
    } else {
        raise_fatal(pdf, PDF_VALUE_ERROR, "Bogus image data source '%s' in PDF_open_image", source);
    }

    int image = take_free_slot(pdf);
    ImageSlot& slot = pdf->images.items[image];
    release_slot(pdf, slot);  // texts left by an open that failed half-way
    // Parameters given with another image type are not kept, in line with the warning above.
    if (ccitt && hasParameters) slot.ccittParameters = pdf_strdup(pdf, parameters);
    if (kind != SOURCE_MEMORY) slot.sourceReference = pdf_strdup(pdf, data);
    slot.sourceKind = kind;
    slot.filter = filter;
    slot.colorSpace = colorSpace;
    slot.width = width;
    slot.height = height;
    slot.components = components;
    slot.bitsPerComponent = bitsPerComponent;
    slot.indexed = indexed ? 1 : 0;
    slot.paletteEntries = indexed ? static_cast<unsigned>(paletteEntries) : 0;
    // The palette is copied, unlike the samples, so the caller's array is not needed after the
    // call.
    if (indexed) std::memcpy(slot.palette, palette, slot.paletteEntries * 3);
    if (kind == SOURCE_MEMORY) {
        init_memory_source(slot.source, data, static_cast<std::size_t>(length));
    } else {
        slot.source = DataSource{};
    }
    // Set only once the slot is completely filled, and before pdf_put_image, which refuses a slot
    // not in use. If copying a text fails earlier, the slot stays free and its texts are released
    // when it is taken again.
    slot.inUse = 1;

    // The object goes into the file right away. Placing the image later needs only the slot's
    // sizes and its XObject index, not the samples.
    pdf_put_image(pdf, image);
    return image;
}

}  // namespace

namespace pdfwriter {

// Image slots are zeroed so that they count as free and hold no texts. XObject entries need no
// clearing: each is assigned in full when appended, and those at or beyond xobjectCount are not
// read.
void init_images(PdfWriter* pdf) {
    table_init(pdf, pdf->images, INITIAL_IMAGES, "pdf_init_images");
    std::memset(static_cast<void*>(pdf->images.items), 0, pdf->images.capacity * sizeof(ImageSlot));
    table_init(pdf, pdf->xobjects, INITIAL_XOBJECTS, "pdf_init_xobjects");
    pdf->xobjectCount = 0;
}

void release_images(PdfWriter* pdf) {
    // Goes through all slots, not just the open ones, because a free slot may still hold texts
    // from an open that failed. The texts must go before the table that points to them.
    for (std::size_t image = 0; image < pdf->images.capacity; ++image) {
        release_slot(pdf, pdf->images.items[image]);
    }
    table_release(pdf, pdf->images);
    table_release(pdf, pdf->xobjects);
    pdf->xobjectCount = 0;
}

}  // namespace pdfwriter

int PDF_open_image(PdfWriter* pdf, const char* type, const char* source, const char* data,
                   long length, int width, int height, int components, int bitsPerComponent,
                   const char* parameters) {
    return open_image(pdf, type, source, data, length, width, height, components, bitsPerComponent,
                      parameters, false, 0, nullptr);
}

int PDF_open_image_indexed(PdfWriter* pdf, const char* type, const char* source, const char* data,
                           long length, int width, int height, int components, int bitsPerComponent,
                           const char* parameters, int paletteEntries,
                           const unsigned char* palette) {
    return open_image(pdf, type, source, data, length, width, height, components, bitsPerComponent,
                      parameters, true, paletteEntries, palette);
}

void pdf_put_image(PdfWriter* pdf, int image) {
    if (!is_open_image(pdf, image)) {
        raise_fatal(pdf, PDF_VALUE_ERROR, "Bad image number %d in pdf_put_image", image);
    }
    ImageSlot& slot = pdf->images.items[image];
    // Guards the index into COLOR_SPACE_NAMES.
    if (slot.colorSpace < SPACE_GRAY || slot.colorSpace > SPACE_CMYK) {
        raise_fatal(pdf, PDF_SYSTEM_ERROR, "Bad number of color components");
    }
    bool inPage = pdf->documentState == DOC_PAGE;
    // Page content is a stream object too, so it has to be closed before another object can begin.
    // A new section is opened at the end, and the page carries on there.
    if (inPage) pdf_end_contents_section(pdf);

    long paletteObject = 0;
    if (slot.indexed != 0) write_palette(pdf, slot, paletteObject);

    // Growing here affects only the XObject table, so the slot reference taken above stays valid.
    if (static_cast<std::size_t>(pdf->xobjectCount) >= pdf->xobjects.capacity) {
        table_double(pdf, pdf->xobjects, "pdf_grow_xobjects");
    }
    // The position in this table becomes the resource name /In. Entries are only appended while
    // the document is written, so a name keeps its object even after the image is closed and its
    // slot reused.
    int xobject = pdf->xobjectCount;
    long number = pdf_begin_obj(pdf, 0);
    pdf->xobjects.items[xobject] = XObjectEntry{number, 0, 0};
    pdf->xobjectCount = xobject + 1;
    slot.xobject = xobject;

    char* p = pdf->out.reserve();
    p = put_text(p, "<</Type /XObject\n/Subtype /Image\n/Width ");
    p = put_long(p, slot.width);
    p = put_text(p, "\n/Height ");
    p = put_long(p, slot.height);
    p = put_text(p, "\n/BitsPerComponent ");
    p = put_long(p, slot.bitsPerComponent);
    p = put_text(p, "\n/ColorSpace ");
    if (slot.indexed != 0) {
        p = put_text(p, "[/Indexed /DeviceRGB ");
        // PDF wants the highest valid index here, not the number of entries: 16 colours with
        // palette object 12 give "[/Indexed /DeviceRGB 15 12 0 R ]".
        p = put_long(p, static_cast<long>(slot.paletteEntries) - 1);
        *p++ = ' ';
        p = put_long(p, paletteObject);
        p = put_text(p, " 0 R ]\n");
    } else {
        *p++ = '/';
        const char* name = COLOR_SPACE_NAMES[slot.colorSpace];
        p = put_text(p, name, std::strlen(name));
        *p++ = '\n';
    }
    pdf->out.commit(p);

    if (slot.sourceKind == SOURCE_MEMORY) {
        // Raw samples match neither case and get no /Filter entry at all.
        if (slot.filter == FILTER_CCITT) {
            pdf->out.put("/Filter [/CCITTFaxDecode]\n/DecodeParms [ <<");
            write_ccitt_parameters(pdf, slot);
        } else if (slot.filter == FILTER_DCT) {
            pdf->out.put("/Filter [/DCTDecode]\n");
        }
        write_samples(pdf, slot);
    } else {
        // The samples stay in the named file; the stream itself is empty.
        if (slot.filter == FILTER_CCITT) {
            // For a stream kept in an external file, PDF reads the filter from /FFilter and
            // /FDecodeParms; the plain keys would describe the empty stream in this file.
            pdf->out.put("/FFilter [/CCITTFaxDecode]\n/FDecodeParms [<<");
            write_ccitt_parameters(pdf, slot);
        } else if (slot.filter == FILTER_DCT) {
            pdf->out.put("/FFilter [/DCTDecode]\n");
        }
        if (slot.sourceKind == SOURCE_FILEREF) {
            pdf->out.put("/F ");
            pdf_put_literal(pdf, slot.sourceReference);
        } else {
            pdf->out.put("/F << /FS /URL /F ");
            pdf_put_literal(pdf, slot.sourceReference);
            pdf->out.put(" >>");
        }
        pdf->out.put(" /Length 0 >>\nstream\nendstream\nendobj\n");
    }

    if (inPage) pdf_begin_contents_section(pdf);
}

// An image XObject fills the unit square, so the matrix carries its full size: 200 by 100 samples
// at scale 0.5, placed at 72, 600, give "100 0 0 50 72 600 cm". Negative factors are accepted and
// mirror the image.
void PDF_place_imageStretch(PdfWriter* pdf, int image, float x, float y, float scaleX,
                            float scaleY) {
    if (!is_open_image(pdf, image)) {
        raise_fatal(pdf, PDF_VALUE_ERROR, "Bad image number %d in PDF_place_image", image);
    }
    if (pdf->documentState != DOC_PAGE) {
        raise_fatal(pdf, PDF_RUNTIME_ERROR,
                    "Wrong order of function calls (PDF_place_imageStretch)");
    }
    const ImageSlot& slot = pdf->images.items[image];
    // A factor of 0 would make the matrix impossible to invert. Memory images have no source
    // reference, hence the substitute text for the message.
    if (scaleX == 0 || scaleY == 0) {
        raise_fatal(pdf, PDF_VALUE_ERROR, "Scale factor 0 for image %s",
                    slot.sourceReference != nullptr ? slot.sourceReference : "(null)");
    }
    pdf->procSet |= slot.components == 3 || slot.indexed != 0 ? PROCSET_IMAGEC : PROCSET_IMAGEB;

    // Do and q are not allowed inside a text object. Afterwards a contents section must be open to
    // receive the operators, so one is begun if there is none.
    PDF_end_text_object(pdf);
    if (pdf->contentsState == CONTENTS_NONE) pdf_begin_contents_section(pdf);
    float width = static_cast<float>(slot.width) * scaleX;
    float height = static_cast<float>(slot.height) * scaleY;
    char* p = pdf->out.reserve();
    p = put_text(p, "q\nn\n");
    p = put_real(p, width);
    p = put_text(p, " 0 0 ");
    p = put_real(p, height);
    *p++ = ' ';
    p = put_real(p, x);
    *p++ = ' ';
    p = put_real(p, y);
    p = put_text(p, " cm\n/I");
    // The name uses the XObject index, not the image number; the two drift apart as soon as a
    // closed image's slot is reused. The surrounding q and Q keep the matrix from affecting later
    // content.
    p = put_long(p, slot.xobject);
    p = put_text(p, " Do\nQ\n");
    pdf->out.commit(p);
    // Without this mark pdf_write_xobject_resources would leave the name out, and the page could
    // not resolve its /In.
    pdf->xobjects.items[slot.xobject].usedOnPage = 1;
}

// The image number is invalid from here on, until a later open hands it out again. Pages that
// already show the image are not affected.
void PDF_close_image(PdfWriter* pdf, int image) {
    if (!is_open_image(pdf, image)) {
        raise_fatal(pdf, PDF_VALUE_ERROR, "Bad image number %d in PDF_close_image", image);
    }
    release_slot(pdf, pdf->images.items[image]);
}

// Once any XObject exists the dictionary is written, even if it stays empty because the page uses
// none.
void pdf_write_xobject_resources(PdfWriter* pdf) {
    if (pdf->xobjectCount == 0) return;
    pdf->out.put("/XObject <<");
    for (int xobject = 0; xobject < pdf->xobjectCount; ++xobject) {
        XObjectEntry& entry = pdf->xobjects.items[xobject];
        // The page's mark is copied before it is cleared: inLastResources keeps it for later
        // readers, while usedOnPage starts again at 0 for the next page. Entries not used get 0
        // here, which removes a mark left from an earlier page.
        entry.inLastResources = entry.usedOnPage;
        if (entry.usedOnPage == 0) continue;
        entry.usedOnPage = 0;
        char* p = pdf->out.reserve();
        p = put_text(p, "/I");
        p = put_long(p, xobject);
        *p++ = ' ';
        p = put_long(p, entry.object);
        p = put_text(p, " 0 R\n");
        pdf->out.commit(p);
    }
    pdf->out.put(">>\n");
}

int PDF_get_xobject_count(const PdfWriter* pdf) {
    return pdf->xobjectCount;
}

// Valid indexes run from 0 to the count minus one and include XObjects of closed images. The
// result 0 is unambiguous, since PDF reserves object number 0 and no image can have it.
long PDF_get_xobject_object(const PdfWriter* pdf, int xobject) {
    if (xobject < 0 || xobject >= pdf->xobjectCount) return 0;
    return pdf->xobjects.items[xobject].object;
}
