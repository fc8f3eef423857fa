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
    // Flattened areas on a page before the rest of the page is flattened as one, and the
    // resolution they are rendered at (at most `dpi`).
    int maxFlattensPerPage = 24;
    int flattenDpi = 300;
    std::size_t maxSpoolBytes = std::size_t{1536} << 20;  // the header's size field is 32 bits
};

struct ConversionResult {
    std::vector<std::uint8_t> spool;  // empty when the bytes went to a SpoolSink
    std::size_t spoolBytes = 0;
    int pages = 0;
    TextStats stats;
};

// Where the spool file goes page by page, so that a long document's file (flattened pages make
// megabytes each) is never held in memory whole. Both calls throw ConversionError when the
// bytes cannot be written.
class SpoolSink {
  public:
    virtual ~SpoolSink() = default;
    // Appends bytes at the file's end.
    virtual void append(std::span<const std::uint8_t> bytes) = 0;
    // Writes bytes over what lies at `offset` (the header's file size, at the end).
    virtual void overwrite(std::size_t offset, std::span<const std::uint8_t> bytes) = 0;
};

// The whole file in memory.
class MemorySpool : public SpoolSink {
  public:
    void append(std::span<const std::uint8_t> more) override;
    void overwrite(std::size_t offset, std::span<const std::uint8_t> over) override;
    std::vector<std::uint8_t> bytes;
};

// What a conversion needs that does not depend on the document: the MuPDF context with its
// memory limit, and the face, code page and colour tables. A process that converts many
// documents (the fuzz target) makes it once; each conversion empties MuPDF's resource store
// first, so nothing of an earlier document is used again.
class ConversionSetup {
  public:
    explicit ConversionSetup(std::size_t memoryLimit) : mu(memoryLimit) {}
    MupdfContext mu;
    PageServices services;
};

// Throws ConversionError with a one-line message for the user.
ConversionResult convert_pdf(std::span<const std::uint8_t> pdf, const ConversionOptions& options);
// The same with the file's bytes going to `sink`; the result's spool stays empty.
ConversionResult convert_pdf(std::span<const std::uint8_t> pdf, const ConversionOptions& options,
                             SpoolSink& sink);
// The same with a set-up made beforehand (its memory limit counts, not the options').
ConversionResult convert_pdf(std::span<const std::uint8_t> pdf, const ConversionOptions& options,
                             SpoolSink& sink, ConversionSetup& setup);

}  // namespace pdf2spool
