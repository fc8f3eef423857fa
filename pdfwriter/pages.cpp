// Pages: the page object, its resources object and its contents sections (a page's content is
// cut into several streams when an image XObject has to be written in the middle of it), and
// the bracketing of text objects inside a contents stream.

#include "pdfwriter/pdf_internal.h"

using namespace pdfwriter;

namespace {

// Whether the page's resources dictionary would repeat the one written last to the byte: the
// same procedure sets, fonts and images (the dictionary names them in table order).
bool resources_as_last_written(const PdfWriter* pdf) {
    // Object number 0 means that no resources object has been written yet. The XObject flag is
    // compared separately because the /XObject entry depends on the document having images, not on
    // this page using them: a page without images still differs once the first image exists.
    if (pdf->lastResourcesObject == 0 || pdf->procSet != pdf->lastResourcesProcSet ||
        (pdf->xobjectCount > 0) != pdf->lastResourcesHaveXObjects) {
        return false;
    }
    // Compared as true or false, slot by slot; one font more or less than last time is enough to
    // need a new object.
    for (int font = 0; font < pdf->fontCount; ++font) {
        const FontSlot& slot = pdf->fonts.items[font];
        if ((slot.usedOnPage != 0) != (slot.inLastResources != 0)) return false;
    }
    for (int xobject = 0; xobject < pdf->xobjectCount; ++xobject) {
        const XObjectEntry& entry = pdf->xobjects.items[xobject];
        if ((entry.usedOnPage != 0) != (entry.inLastResources != 0)) return false;
    }
    return true;
}

// Resets the marks for the next page. The inLastResources marks stay, because they describe an
// object that later pages may still share.
void clear_page_usage(PdfWriter* pdf) {
    for (int font = 0; font < pdf->fontCount; ++font)
        pdf->fonts.items[font].usedOnPage = 0;
    for (int xobject = 0; xobject < pdf->xobjectCount; ++xobject)
        pdf->xobjects.items[xobject].usedOnPage = 0;
}

}  // namespace

void PDF_begin_page(PdfWriter* pdf, float width, float height) {
    if (pdf->documentState != DOC_OPEN) {
        raise_fatal(pdf, PDF_RUNTIME_ERROR, "Wrong order of function calls (PDF_begin_page)");
    }
    // Written as asked either way; a size that is not a number counts as too small.
    if (!(width >= 18) || width > 14400 || !(height >= 18) || height > 14400) {
        warn(pdf, "Page size incompatible with Acrobat 4");
    } else if (width < 72 || width > 3240 || height < 72 || height > 3240) {
        warn(pdf, "Page size incompatible with Acrobat 3");
    }

    // Pages count from 1, so entry 0 of the table is not used here and a table of capacity 8 must
    // grow for page 8.
    int page = pdf->pageCount + 1;
    if (static_cast<std::size_t>(page) >= pdf->pages.capacity) {
        std::size_t old = pdf->pages.capacity;
        table_double(pdf, pdf->pages, "pdf_grow_pages");
        // The new entries need the -1 mark, which the test below reads as "no object number yet".
        for (std::size_t entry = old; entry < pdf->pages.capacity; ++entry) {
            pdf->pages.items[entry] = -1;
        }
    }
    // A number already in the entry is kept, so references written with it stay right. The page
    // count is raised only afterwards, so a throw while growing or numbering leaves it unchanged.
    if (pdf->pages.items[page] == -1) pdf->pages.items[page] = pdf_alloc_id(pdf);
    pdf->pageCount = page;

    pdf->pageWidth = width;
    pdf->pageHeight = height;
    // The page state and the empty section state must be set before the call below: it raises a
    // fatal error outside a page and returns at once if a section seems open.
    pdf->documentState = DOC_PAGE;
    pdf->contentsCount = 0;
    pdf->contentsState = CONTENTS_NONE;
    pdf->procSet = 0;
    pdf->fillRule = FILL_WINDING;
    pdf_begin_contents_section(pdf);
}

void PDF_end_page(PdfWriter* pdf) {
    if (pdf->documentState != DOC_PAGE) {
        raise_fatal(pdf, PDF_RUNTIME_ERROR, "Wrong order of function calls (PDF_end_page)!");
    }
    // Comes first, because the page object cannot start inside an open stream.
    pdf_end_contents_section(pdf);

    // Most pages of a job use the same fonts and images: they share one resources object.
    const bool shared = resources_as_last_written(pdf);
    // A new number is taken before the page object is written, so that the page can refer forward
    // to resources that follow it.
    long resources = shared ? pdf->lastResourcesObject : pdf_alloc_id(pdf);
    pdf->resourcesObject = resources;
    pdf_begin_obj(pdf, pdf->pages.items[pdf->pageCount]);
    char* p = pdf->out.reserve();
    p = put_text(p, "<</Type /Page\n/Parent ");
    p = put_long(p, PAGES_OBJECT);
    p = put_text(p, " 0 R\n/Resources ");
    p = put_long(p, resources);
    p = put_text(p, " 0 R\n/MediaBox [0 0 ");
    p = put_real(p, pdf->pageWidth);
    *p++ = ' ';
    p = put_real(p, pdf->pageHeight);
    p = put_text(p, "]\n/Contents [");
    pdf->out.commit(p);
    for (int section = 0; section < pdf->contentsCount; ++section) {
        // Space is reserved anew for each section, since one reservation guarantees only 512 bytes
        // and a page may have many sections.
        p = pdf->out.reserve();
        p = put_long(p, pdf->contents.items[section]);
        p = put_text(p, " 0 R ");
        pdf->out.commit(p);
    }
    pdf->out.put("]\n>>\n");
    end_obj(pdf);

    // The page already points to the earlier object, so only the usage marks and the state are
    // left to do.
    if (shared) {
        clear_page_usage(pdf);
        pdf->documentState = DOC_OPEN;
        return;
    }
    // These three values are what resources_as_last_written compares at the end of the next page.
    pdf->lastResourcesObject = resources;
    pdf->lastResourcesProcSet = pdf->procSet;
    pdf->lastResourcesHaveXObjects = pdf->xobjectCount > 0;
    pdf_begin_obj(pdf, resources);
    p = pdf->out.reserve();
    p = put_text(p, "<</ProcSet [/PDF");
    if ((pdf->procSet & PROCSET_IMAGEB) != 0) p = put_text(p, " /ImageB");
    if ((pdf->procSet & PROCSET_IMAGEC) != 0) p = put_text(p, " /ImageC");
    if ((pdf->procSet & PROCSET_TEXT) != 0) p = put_text(p, " /Text");
    p = put_text(p, "]\n");
    pdf->out.commit(p);
    pdf_write_font_resources(pdf);
    pdf_write_xobject_resources(pdf);
    pdf->out.put(">>\n");
    end_obj(pdf);

    pdf->documentState = DOC_OPEN;
}

void pdf_begin_contents_section(PdfWriter* pdf) {
    if (pdf->documentState != DOC_PAGE) {
        raise_fatal(pdf, PDF_SYSTEM_ERROR,
                    "Tried to start contents section outside page description");
    }
    // A section that is already open, with or without a text object, is simply continued.
    if (pdf->contentsState != CONTENTS_NONE) return;
    if (static_cast<std::size_t>(pdf->contentsCount) >= pdf->contents.capacity) {
        table_double(pdf, pdf->contents, "pdf_begin_contents_section");
    }
    // Both numbers first, so that a failure leaves no half-open section behind.
    long number = pdf_alloc_id(pdf);
    // The length gets an object of its own, because it is known only when the stream ends and the
    // stream's dictionary is already written by then.
    long length = pdf_alloc_id(pdf);
    pdf_begin_obj(pdf, number);
    pdf->contents.items[pdf->contentsCount++] = number;
    char* p = pdf->out.reserve();
    p = put_text(p, "<</Length ");
    p = put_long(p, length);
    p = put_text(p, " 0 R\n>>\nstream\n");
    pdf->out.commit(p);
    pdf->contentsLengthObject = length;
    // Taken after the commit, so that the position includes the "stream" line and the length
    // counts content alone.
    pdf->contentsStart = pdf->out.tell();
    pdf->contentsState = CONTENTS_OPEN;
}

void pdf_end_contents_section(PdfWriter* pdf) {
    if (pdf->documentState != DOC_PAGE) {
        raise_fatal(pdf, PDF_SYSTEM_ERROR,
                    "Tried to end contents section outside page description");
    }
    if (pdf->contentsState == CONTENTS_NONE) return;
    // Must run before the state is cleared, as it acts only in the text state, and before the
    // length is taken, as its "ET" line belongs to the stream.
    PDF_end_text_object(pdf);
    pdf->contentsState = CONTENTS_NONE;
    // A section starting at offset 1000 and ending at 1250 has length 250; "endstream" is written
    // afterwards and not counted.
    long length = pdf->out.tell() - pdf->contentsStart;
    pdf->out.put("endstream\nendobj\n");
    write_length_object(pdf, pdf->contentsLengthObject, length);
}

// Repeated calls write a single "BT", so callers need not track the state. Opening text also marks
// the page as needing the /Text procedure set.
void pdf_begin_text_object(PdfWriter* pdf) {
    if (pdf->contentsState == CONTENTS_TEXT) return;
    pdf->out.put("BT\n");
    pdf->contentsState = CONTENTS_TEXT;
    pdf->procSet |= PROCSET_TEXT;
}

// Does nothing outside a text object, which lets pdf_end_contents_section call it unconditionally.
void PDF_end_text_object(PdfWriter* pdf) {
    if (pdf->contentsState != CONTENTS_TEXT) return;
    pdf->out.put("ET\n");
    pdf->contentsState = CONTENTS_OPEN;
}

int PDF_get_page_contents_count(const PdfWriter* pdf) {
    return pdf->contentsCount;
}
// Points into the handle's own table, not to a copy, so a later page overwrites the numbers.
const long* PDF_get_page_contents(const PdfWriter* pdf) {
    return pdf->contents.items;
}
