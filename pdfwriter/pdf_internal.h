#pragma once
// The PdfWriter handle and the writer's internal helpers, shared by its source files only.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "pdfwriter/fonts.h"
#include "pdfwriter/images.h"
#include "pdfwriter/output_stream.h"
#include "pdfwriter/pdf.h"

namespace pdfwriter {

// A table that starts small and doubles, allocated through the handle's callbacks. Its block is
// either null or valid at every moment, so a handler that throws mid-growth leaves it freeable.
template <typename T>
struct Table {
    static_assert(std::is_trivially_copyable_v<T>, "tables move by reallocation");
    T* items = nullptr;
    std::size_t capacity = 0;
};

void* allocate_array(PdfWriter* pdf, std::size_t count, std::size_t size, const char* tag);
void* reallocate_array(PdfWriter* pdf, void* block, std::size_t count, std::size_t size,
                       const char* tag);

template <typename T>
void table_init(PdfWriter* pdf, Table<T>& table, std::size_t capacity, const char* tag) {
    T* items = static_cast<T*>(allocate_array(pdf, capacity, sizeof(T), tag));
    table.items = items;
    table.capacity = capacity;
}

// Doubles the table; the new entries are left for the caller to set.
template <typename T>
void table_double(PdfWriter* pdf, Table<T>& table, const char* tag) {
    std::size_t capacity = table.capacity * 2;
    T* items = static_cast<T*>(reallocate_array(pdf, table.items, capacity, sizeof(T), tag));
    table.items = items;
    table.capacity = capacity;
}

template <typename T>
void table_release(PdfWriter* pdf, Table<T>& table) {
    if (table.items != nullptr) pdf_release(pdf, table.items);
    table.items = nullptr;
    table.capacity = 0;
}

// Document state.
enum : int { DOC_NONE = 0, DOC_OPEN = 1, DOC_PAGE = 2 };
// Contents state.
enum : int { CONTENTS_NONE = 0, CONTENTS_OPEN = 1, CONTENTS_TEXT = 2 };
// ProcSet flags.
enum : unsigned { PROCSET_IMAGEB = 1, PROCSET_IMAGEC = 2, PROCSET_TEXT = 4 };
// Fill rules.
enum : int { FILL_WINDING = 0, FILL_EVENODD = 1 };

constexpr long PAGES_OBJECT = 1;
constexpr long CATALOG_OBJECT = 2;
constexpr long INFO_OBJECT = 3;

}  // namespace pdfwriter

struct PdfWriter {
    // Callbacks, fixed at creation.
    ErrorHandler errorHandler = nullptr;
    PdfAllocate allocate = nullptr;
    PdfReallocate reallocate = nullptr;
    PdfRelease release = nullptr;
    void* opaque = nullptr;
    bool warnings = true;

    // Output.
    char* fileName = nullptr;

    // Objects: offset per object number (-1 allocated, not written), entry 0 unused.
    pdfwriter::Table<long> offsets;
    long objectCount = 0;
    long openActionObject = 0;
    long xrefOffset = 0;

    // Pages: the page object number per page number (-1 none yet), entry 0 unused.
    pdfwriter::Table<long> pages;
    int pageCount = 0;
    int documentState = pdfwriter::DOC_NONE;

    // The page being written (or the page ended last).
    float pageWidth = 0;
    float pageHeight = 0;
    long resourcesObject = 0;
    // The resources object written last and what it names beside the fonts and images marked
    // inLastResources; a page with the same resources refers to it instead of a copy.
    long lastResourcesObject = 0;
    unsigned lastResourcesProcSet = 0;
    bool lastResourcesHaveXObjects = false;
    pdfwriter::Table<long> contents;
    int contentsCount = 0;
    int contentsState = pdfwriter::CONTENTS_NONE;
    long contentsLengthObject = 0;
    long contentsStart = 0;
    unsigned procSet = 0;
    int fillRule = pdfwriter::FILL_WINDING;

    // Text state.
    int currentFont = -1;
    float currentFontSize = 0;

    pdfwriter::Table<pdfwriter::FontSlot> fonts;
    int fontCount = 0;
    // Font output: the subsetter of embedded TrueType fonts and the subset-tag generator.
    PdfFontSubsetter subsetter = nullptr;
    void* subsetterOpaque = nullptr;
    bool subsetTagSeedSet = false;
    unsigned subsetTagSeed = 0;
    std::uint32_t randomState = 0;
    // The text code page: the glyph of each code where it differs from WinAnsiEncoding (owned
    // copies, null elsewhere), and how many codes differ.
    bool codePageSet = false;
    char* codePageNames[256] = {};
    int codePageDifferences = 0;
    // The resource file: its categories in the order they first appeared, whether it has been
    // read, and the name to read when the environment names none (unset: "papyra.upr").
    pdfwriter::ResourceCategory* resources = nullptr;
    bool resourceFileRead = false;
    char* resourceFileName = nullptr;
    pdfwriter::Table<pdfwriter::ImageSlot> images;
    pdfwriter::Table<pdfwriter::XObjectEntry> xobjects;
    int xobjectCount = 0;

    // Last member: the buffer is large and nothing after it is touched on the hot path.
    pdfwriter::OutputStream out;
};

namespace pdfwriter {

// Raises a class that does not return (the handler throws or ends the process).
[[noreturn]] void raise_fatal(PdfWriter* pdf, int errorClass, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void warn(PdfWriter* pdf, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Number text straight into a buffer; each returns the end of what it wrote.
char* put_real(char* at, float value);
char* put_long(char* at, long value);
char* put_text(char* at, const char* text, std::size_t length);
template <std::size_t N>
char* put_text(char* at, const char (&literal)[N]) {
    return put_text(at, literal, N - 1);
}

// Writes "endobj\n" after an object body.
void end_obj(PdfWriter* pdf);
// A length object: "N 0 obj\n<length>\nendobj\n".
void write_length_object(PdfWriter* pdf, long number, long length);

// Writes a PDF name's characters (without the slash): bytes that a name cannot hold as they
// are (blanks, delimiters, "#", control and non-ASCII bytes) as "#xx".
void write_name(PdfWriter* pdf, const char* name);

// Stores the slot's /Flags (pdf_make_font_flags for a slot that is not counted yet).
void compute_font_flags(FontSlot& slot);

// The path the resource file gives for key in category, or null. The file is read on the first
// lookup; a category the file lacks is a warning.
const char* pdf_find_resource(PdfWriter* pdf, const char* category, const char* key);
// Adds one entry; prefix is the current prefix line ("/dir") or null. A category other than
// "FontOutline", "FontAFM", "FontTT" and "FontPFM" is class 9.
void pdf_add_resource(PdfWriter* pdf, const char* category, const char* key, const char* value,
                      const char* prefix);
// Reads the resource file once (a missing file is a warning).
void pdf_read_resource_file(PdfWriter* pdf);
// Reads the entries of an open resource file (the part of pdf_read_resource_file after the open;
// also the fuzz target's way in).
void pdf_read_resource_stream(PdfWriter* pdf, std::FILE* file);
void release_resources(PdfWriter* pdf);

// Fills slot from the AFM file at path, with widths placed for the encoding (a symbol font
// keeps its built-in one); 1 on success, 0 after a warning.
int pdf_load_afm_metrics(PdfWriter* pdf, FontSlot* slot, const char* name, int encoding,
                         const char* path);
// The same from an open AFM file; path only names it in the warnings (also the fuzz target's
// way in).
int pdf_load_afm_stream(PdfWriter* pdf, FontSlot* slot, const char* name, int encoding,
                        std::FILE* stream, const char* path);
// Reads AFM metrics from stream into slot (its header fields and AfmData) and the file's font
// name into fontName; 0 when the file parsed cleanly, negative otherwise.
int pdf_parse_afm(PdfWriter* pdf, std::FILE* stream, FontSlot* slot, std::string* fontName);

void init_document(PdfWriter* pdf);
void finish_document(PdfWriter* pdf);

}  // namespace pdfwriter
