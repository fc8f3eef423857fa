#pragma once
// The conversion of one PDF document into the bytes of one spool file, as the printer driver
// would have written it for a print job of that document: the header with the first page's
// geometry, a page-setup record wherever the page size changes, and for every page a page begin,
// its drawing records and a page end.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pdf2spool/mupdf_context.h"
#include "pdf2spool/page_emitter.h"

namespace pdf2spool {

struct ConversionOptions {
    std::string printerName;   // UTF-8; written in the system code page
    std::string documentName;  // UTF-8
    // Job field items (a two-letter code and its value, UTF-8), written as the stream's first
    // record, as a driver passes what it knows about the job.
    std::vector<std::string> jobFields;
    int dpi = 600;
    bool maskGroups = true;  // the job's output is PDF (see PageGeometry)
    // Limits against damaged and hostile documents.
    std::size_t memoryLimit = std::size_t{1} << 30;  // MuPDF's allocations
    int maxPages = 10000;
    std::size_t maxSpoolBytes = std::size_t{1536} << 20;  // the header's size field is 32 bits
};

struct ConversionResult {
    std::vector<std::uint8_t> spool;
    int pages = 0;
    TextStats stats;
};

// Throws ConversionError with a one-line message for the user.
ConversionResult convert_pdf(std::span<const std::uint8_t> pdf, const ConversionOptions& options);

}  // namespace pdf2spool
