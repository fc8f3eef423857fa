// The handle's lifetime, object numbering and the closing structures of the document: Info,
// open action, Pages root, Catalog, placeholders, cross-reference table and trailer.

#include <cstring>
#include <ctime>
#include <new>

#include "pdfwriter/encodings.h"
#include "pdfwriter/pdf_internal.h"

using namespace pdfwriter;

namespace {

constexpr int VERSION_MAJOR = 2;
constexpr int VERSION_MINOR = 1;

// These are starting capacities only; pdf_alloc_id doubles the object table when a number no
// longer fits.
constexpr std::size_t INITIAL_OBJECTS = 1024;
constexpr std::size_t INITIAL_CONTENTS = 64;
constexpr std::size_t INITIAL_PAGES = 512;

// Cross-reference entries hold ten digits of offset.
constexpr long MAX_XREF_OFFSET = 9999999999L;

// Keeps the last two decimal digits and pads with a zero, so 7 gives "07". No terminator is
// written; the result is where the next byte goes.
char* put_two_digits(char* at, int value) {
    *at++ = static_cast<char>('0' + value / 10 % 10);
    *at++ = static_cast<char>('0' + value % 10);
    return at;
}

void write_info(PdfWriter* pdf) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // If the conversion fails, the fields restart from zero, and tm_year 0 makes the year 1900.
    if (localtime_r(&now, &local) == nullptr) local = std::tm{};
    int year = local.tm_year + 1900;
    // The date has room for four year digits, written as two pairs: 2024 becomes 20 and 24. A year
    // outside that range is written as 0000.
    if (year < 0 || year > 9999) year = 0;

    pdf_begin_obj(pdf, INFO_OBJECT);
    char* p = pdf->out.reserve();
    p = put_text(p, "<</CreationDate (D:");
    p = put_two_digits(p, year / 100);
    p = put_two_digits(p, year % 100);
    // tm_mon counts from 0, while a PDF date counts months from 1.
    p = put_two_digits(p, local.tm_mon + 1);
    p = put_two_digits(p, local.tm_mday);
    p = put_two_digits(p, local.tm_hour);
    p = put_two_digits(p, local.tm_min);
    p = put_two_digits(p, local.tm_sec);
    p = put_text(p, ")\n/Producer (Papyra ");
    p = put_long(p, VERSION_MAJOR);
    *p++ = '.';
    // The minor version takes two digits, so 2 and 1 read "2.01".
    p = put_two_digits(p, VERSION_MINOR);
    // The escaped parentheses belong to the string's text; the bare one after them ends the
    // string.
    p = put_text(p, " \\(KORVAL Brevilo for Linux\\))\n>>\n");
    pdf->out.commit(p);
    end_obj(pdf);
}

// The action is a destination array that shows the first page fitted to the window. Pages are
// indexed from 1, so at least one page must exist, which finish_document ensures. It also has to
// run before write_catalog, which refers to openActionObject.
void write_open_action(PdfWriter* pdf) {
    pdf->openActionObject = pdf_begin_obj(pdf, 0);
    char* p = pdf->out.reserve();
    p = put_text(p, "[ ");
    p = put_long(p, pdf->pages.items[1]);
    p = put_text(p, " 0 R /Fit ]\n");
    pdf->out.commit(p);
    end_obj(pdf);
}

// The root's number is reserved in init_document, but its body has to wait until the page count
// and the list of kids are final.
void write_pages_root(PdfWriter* pdf) {
    pdf_begin_obj(pdf, PAGES_OBJECT);
    char* p = pdf->out.reserve();
    p = put_text(p, "<</Type /Pages\n/Count ");
    p = put_long(p, pdf->pageCount);
    p = put_text(p, "\n/Kids [");
    pdf->out.commit(p);
    for (int page = 1; page <= pdf->pageCount; ++page) {
        // Each reference gets its own reservation, so the list can grow with the document without
        // outrunning one buffer reservation.
        p = pdf->out.reserve();
        p = put_long(p, pdf->pages.items[page]);
        p = put_text(p, " 0 R");
        *p++ = page % 8 == 0 ? '\n' : ' ';
        pdf->out.commit(p);
    }
    pdf->out.put("]\n>>\n");
    end_obj(pdf);
}

void write_catalog(PdfWriter* pdf) {
    pdf_begin_obj(pdf, CATALOG_OBJECT);
    char* p = pdf->out.reserve();
    p = put_text(p, "<</Type /Catalog\n/OpenAction ");
    p = put_long(p, pdf->openActionObject);
    p = put_text(p, " 0 R\n/Pages ");
    p = put_long(p, PAGES_OBJECT);
    p = put_text(p, " 0 R\n>>\n");
    pdf->out.commit(p);
    end_obj(pdf);
}

// Numbers handed out but never written still need an object, or the table has holes. The
// body is the null object: an object with no body at all is not valid syntax.
void write_placeholders(PdfWriter* pdf) {
    for (long number = 1; number <= pdf->objectCount; ++number) {
        // pdf_alloc_id stores -1 and pdf_begin_obj replaces it with the real offset, so -1 here
        // means the object never began.
        if (pdf->offsets.items[number] != -1) continue;
        warn(pdf, "Object %ld allocated but not used", number);
        pdf_begin_obj(pdf, number);
        pdf->out.put("null\n");
        end_obj(pdf);
    }
}

// Fills from the last digit backwards: 1234 in width 10 gives 0000001234. Digits beyond the width
// would be dropped, which is why the offsets are checked against MAX_XREF_OFFSET first.
char* put_padded(char* at, long value, int width) {
    for (int place = width - 1; place >= 0; --place) {
        at[place] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return at + width;
}

void write_xref_and_trailer(PdfWriter* pdf) {
    long xref = pdf->out.tell();
    // The table follows all the objects, so if its own offset fits in ten digits, theirs do too.
    if (xref > MAX_XREF_OFFSET) {
        raise_fatal(pdf, PDF_IO_ERROR, "PDF file '%s' too large for its cross-reference table",
                    pdf->fileName != nullptr ? pdf->fileName : "");
    }
    pdf->xrefOffset = xref;
    char* p = pdf->out.reserve();
    p = put_text(p, "xref\n0 ");
    // The count includes entry 0, the head of the free list, which is written as the fixed line
    // below. Three objects therefore give "0 4".
    p = put_long(p, pdf->objectCount + 1);
    p = put_text(p, "\n0000000000 65535 f \n");
    pdf->out.commit(p);
    for (long number = 1; number <= pdf->objectCount; ++number) {
        p = pdf->out.reserve();
        p = put_padded(p, pdf->offsets.items[number], 10);
        // Ten digits and these ten bytes make the 20 bytes that the format fixes for an entry.
        // Readers compute an entry's position from that size, so the space before the newline must
        // stay.
        p = put_text(p, " 00000 n \n");
        pdf->out.commit(p);
    }
    p = pdf->out.reserve();
    p = put_text(p, "trailer\n<</Size ");
    p = put_long(p, pdf->objectCount + 1);
    p = put_text(p, "\n/Info ");
    p = put_long(p, INFO_OBJECT);
    p = put_text(p, " 0 R\n/Root ");
    p = put_long(p, CATALOG_OBJECT);
    p = put_text(p, " 0 R\n>>\nstartxref\n");
    p = put_long(p, xref);
    p = put_text(p, "\n%%EOF\n");
    pdf->out.commit(p);
}

}  // namespace

namespace pdfwriter {

void end_obj(PdfWriter* pdf) {
    pdf->out.put("endobj\n");
}

// A stream's length is known only after its data is out. Its dictionary therefore refers to a
// number allocated beforehand, and this writes the value under that number once the stream has
// ended.
void write_length_object(PdfWriter* pdf, long number, long length) {
    pdf_begin_obj(pdf, number);
    char* p = pdf->out.reserve();
    p = put_long(p, length);
    p = put_text(p, "\nendobj\n");
    pdf->out.commit(p);
}

// Every table is stored in the handle as soon as it exists, so a failure half-way leaves a
// handle that PDF_free_handle releases completely.
void init_document(PdfWriter* pdf) {
    // PDF_close leaves this table in place, so a handle takes one document and a second
    // PDF_create_file ends here.
    if (pdf->offsets.items != nullptr) {
        raise_fatal(pdf, PDF_RUNTIME_ERROR, "Wrong order of function calls (PDF_create_file)");
    }
    table_init(pdf, pdf->offsets, INITIAL_OBJECTS, "PDF_init_document");
    table_init(pdf, pdf->contents, INITIAL_CONTENTS, "PDF_init_document");
    table_init(pdf, pdf->pages, INITIAL_PAGES, "PDF_init_document");
    for (std::size_t page = 0; page < pdf->pages.capacity; ++page)
        pdf->pages.items[page] = -1;
    pdf->objectCount = 0;
    pdf->pageCount = 0;
    pdf->contentsCount = 0;
    pdf->lastResourcesObject = 0;

    // These must be the first three allocations, in this order: the numbers have to equal
    // PAGES_OBJECT, CATALOG_OBJECT and INFO_OBJECT, which the writers use directly.
    pdf_alloc_id(pdf);  // the Pages root: 1
    pdf_alloc_id(pdf);  // the Catalog: 2
    pdf->documentState = DOC_OPEN;
    pdf_alloc_id(pdf);  // the Info dictionary: 3

    init_images(pdf);
    init_fonts(pdf);
}

void finish_document(PdfWriter* pdf) {
    if (pdf->documentState == DOC_PAGE) {
        PDF_end_page(pdf);
        warn(pdf, "Didn't close last page");
    }
    // A successful close sets DOC_NONE at the end, so closing twice is reported here.
    if (pdf->documentState != DOC_OPEN) {
        raise_fatal(pdf, PDF_RUNTIME_ERROR, "Wrong order of function calls (PDF_close)");
    }
    // The open action refers to page 1, so a document without pages gets a blank one of 100 by
    // 100.
    if (pdf->pageCount == 0) {
        PDF_begin_page(pdf, 100, 100);
        PDF_end_page(pdf);
        warn(pdf, "Empty document");
    }
    // The order matters. Steps that hand out object numbers, such as the fonts, come before
    // write_placeholders, which fills the remaining gaps; the table comes last because it lists
    // the final offsets.
    write_info(pdf);
    write_open_action(pdf);
    pdf_write_fonts(pdf);
    write_pages_root(pdf);
    write_catalog(pdf);
    write_placeholders(pdf);
    write_xref_and_trailer(pdf);
    // The document is complete: nothing more may be added to it.
    pdf->documentState = DOC_NONE;
}

}  // namespace pdfwriter

PdfWriter* PDF_new2(ErrorHandler handler, PdfAllocate allocate, PdfReallocate reallocate,
                    PdfRelease release, void* opaque) {
    if (handler == nullptr) handler = pdf_default_error_handler;
    // Without an allocator all three callbacks are replaced, even if the others were given, so
    // that memory is never released by a function from another family.
    if (allocate == nullptr) {
        allocate = pdf_default_malloc;
        reallocate = pdf_default_realloc;
        release = pdf_default_free;
    } else if (reallocate == nullptr || release == nullptr) {
        // Growing or releasing a table would have nowhere to go.
        handler(nullptr, PDF_VALUE_ERROR, "Incomplete allocation callbacks in PDF_new2");
        return nullptr;
    }
    // No handle exists yet, so the callback gets null in its place; PDF_free_handle does the same
    // when it releases this block.
    void* memory = allocate(nullptr, sizeof(PdfWriter), "PDF_new2");
    if (memory == nullptr) {
        handler(nullptr, PDF_MEMORY_ERROR, "Couldn't allocate PDF object");
        return nullptr;
    }
    PdfWriter* pdf = new (memory) PdfWriter;  // default-initialised: the buffer stays untouched
    pdf->errorHandler = handler;
    pdf->allocate = allocate;
    pdf->reallocate = reallocate;
    pdf->release = release;
    pdf->opaque = opaque;
    pdf->warnings = true;
    return pdf;
}

// The tables are set up before the file is opened, so after a -1 the handle still owns them and
// has to go to PDF_free_handle.
int PDF_create_file(PdfWriter* pdf, const char* fileName) {
    init_document(pdf);
    if (!pdf->out.open(fileName)) return -1;
    pdf->fileName = pdf_strdup(pdf, fileName);
    // The comment line holds four bytes above 127, which tells transfer programs that the file is
    // binary.
    pdf->out.put("%PDF-1.3\n%\xE2\xE3\xCF\xD3\n");
    return 1;
}

// The handle stays allocated after this, and its counts and offsets can still be read until
// PDF_free_handle.
void PDF_close(PdfWriter* pdf) {
    finish_document(pdf);
    if (!pdf->out.close()) {
        raise_fatal(pdf, PDF_IO_ERROR, "Couldn't write PDF file '%s' (%s)",
                    pdf->fileName != nullptr ? pdf->fileName : "",
                    strerrordesc_np(pdf->out.error()));
    }
}

void PDF_free_handle(PdfWriter* pdf) {
    if (pdf == nullptr) return;
    pdf->out.close();
    release_images(pdf);
    release_fonts(pdf);
    release_code_page(pdf);
    release_resources(pdf);
    table_release(pdf, pdf->offsets);
    table_release(pdf, pdf->pages);
    table_release(pdf, pdf->contents);
    if (pdf->fileName != nullptr) pdf_release(pdf, pdf->fileName);
    pdf->fileName = nullptr;
    // The callback is copied out first, because the handle that holds it is destroyed before its
    // memory is given back.
    PdfRelease release = pdf->release;
    pdf->~PdfWriter();
    release(nullptr, pdf);
}

void* PDF_get_opaque(const PdfWriter* pdf) {
    return pdf->opaque;
}

// Reserves a number without writing anything, so that other objects can refer to it before its
// body exists.
long pdf_alloc_id(PdfWriter* pdf) {
    if (pdf->offsets.items == nullptr) {
        raise_fatal(pdf, PDF_RUNTIME_ERROR, "Wrong order of function calls (pdf_alloc_id)");
    }
    long number = pdf->objectCount + 1;
    // Slot 0 is never handed out, so a capacity of 1024 holds numbers 1 to 1023 and the request
    // for 1024 grows the table first.
    if (static_cast<std::size_t>(number) >= pdf->offsets.capacity) {
        table_double(pdf, pdf->offsets, "pdf_alloc_id");
    }
    pdf->offsets.items[number] = -1;
    pdf->objectCount = number;
    return number;
}

// Number 0 asks for a new object; any other number must already have come from pdf_alloc_id.
long pdf_begin_obj(PdfWriter* pdf, long number) {
    if (number == 0) {
        number = pdf_alloc_id(pdf);
    } else if (number < 0 || number > pdf->objectCount) {
        raise_fatal(pdf, PDF_SYSTEM_ERROR, "Bad object number %ld in pdf_begin_obj", number);
    }
    // The offset is taken before the header goes out, because the cross-reference entry must point
    // at the "N 0 obj" line itself.
    pdf->offsets.items[number] = pdf->out.tell();
    char* p = pdf->out.reserve();
    p = put_long(p, number);
    p = put_text(p, " 0 obj\n");
    pdf->out.commit(p);
    return number;
}

long PDF_get_object_count(const PdfWriter* pdf) {
    return pdf->objectCount;
}
// Indexed by object number from 1 up to the object count; a number not yet written reads -1. The
// array belongs to the handle and may move when pdf_alloc_id grows it.
const long* PDF_get_object_offsets(const PdfWriter* pdf) {
    return pdf->offsets.items;
}
long PDF_get_xref_offset(const PdfWriter* pdf) {
    return pdf->xrefOffset;
}
long PDF_get_catalog_object(const PdfWriter*) {
    return CATALOG_OBJECT;
}
long PDF_get_info_object(const PdfWriter*) {
    return INFO_OBJECT;
}
int PDF_get_page_count(const PdfWriter* pdf) {
    return pdf->pageCount;
}
