/*
 * Converts a PDF held in memory into a spool file, page by page. The shorter overloads supply a
 * memory sink or a fresh setup and end in the last one, which does the work. It opens the
 * document, starts the writer from the first page's size and passes each finished page to the
 * sink; the document's fonts and the end record follow. Last of all it writes the total size into
 * the header, which the sink already holds. A failure leaves by exception, and the sink may then
 * hold part of a file.
 */
#include "pdf2spool/converter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "platform/codepage/codepage.h"
#include "platform/gdi/device.h"
#include "printconv/spool/spool_writer.h"

namespace pdf2spool {

namespace sp = printconv::spool;

namespace {

// The paper code that stays when none of the listed sizes fits.
constexpr std::int16_t DMPAPER_USER = 256;
// Pages beyond 200 inches on a side are not paper.
constexpr float MAX_PAGE_POINTS = 14400;

// What a page setup describes, apart from the resolution. Pages that compare equal need no setup
// record between them; since the sizes are whole pixels, differences lost in rounding do not
// count.
struct PageSize {
    int width = 0;  // device pixels
    int height = 0;
    std::int16_t orientation = platform::DMORIENT_PORTRAIT;
    std::int16_t paperSize = DMPAPER_USER;
    bool operator==(const PageSize&) const = default;
};

// The device-mode paper code a driver would report for the size, portrait or landscape.
PageSize page_size(float widthPt, float heightPt, int dpi) {
    PageSize size;
    // A point is 1/72 inch: at 600 dpi, 595 by 842 points becomes 4958 by 7017 pixels.
    size.width = static_cast<int>(std::lround(widthPt * dpi / 72.0));
    size.height = static_cast<int>(std::lround(heightPt * dpi / 72.0));
    // A square page counts as portrait.
    size.orientation =
        widthPt > heightPt ? platform::DMORIENT_LANDSCAPE : platform::DMORIENT_PORTRAIT;
    // Comparing short side with short side lets a landscape page find the same paper code as a
    // portrait one. 595 by 842 points gives about 2099 by 2970, within the tolerance of 20 (2 mm)
    // of A4's 2100 by 2970. The first match in the list wins.
    const double shortMm = std::min(widthPt, heightPt) * 254.0 / 72.0;  // tenths of a mm
    const double longMm = std::max(widthPt, heightPt) * 254.0 / 72.0;
    for (std::int16_t code :
         {platform::DMPAPER_A4, platform::DMPAPER_LETTER, platform::DMPAPER_LEGAL,
          platform::DMPAPER_A3, platform::DMPAPER_A5, platform::DMPAPER_B4, platform::DMPAPER_B5,
          platform::DMPAPER_EXECUTIVE}) {
        const auto paper = platform::paper_size(code);
        if (paper && std::fabs(paper->widthTenthMm - shortMm) <= 20 &&
            std::fabs(paper->heightTenthMm - longMm) <= 20) {
            size.paperSize = code;
            break;
        }
    }
    return size;
}

// Owns a document or page for the span of the conversion.
struct Document {
    fz_context* ctx;
    fz_document* doc = nullptr;
    fz_stream* stream = nullptr;
    ~Document() {
        // MuPDF's drop functions ignore null, so members that were never filled need no test.
        fz_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
    }
};

// Lives for one pass of the page loop, so the page is dropped before the next is loaded, and also
// when an exception leaves the loop. That is always before the document is dropped.
struct Page {
    fz_context* ctx;
    fz_page* page = nullptr;
    ~Page() { fz_drop_page(ctx, page); }
};

// Loads a page and stores its size in bounds. The caller owns the page returned.
fz_page* load_page(MupdfContext& mu, fz_document* doc, const int number, fz_rect& bounds) {
    fz_context* ctx = mu.get();
    // fz_try is built on setjmp, so a plain local changed inside it could have a stale value in
    // fz_catch; volatile and fz_var prevent that.
    fz_page* volatile loaded = nullptr;
    fz_var(loaded);
    fz_try(ctx) {
        loaded = fz_load_page(ctx, doc, number);
        bounds = fz_bound_page(ctx, loaded);
    }
    fz_catch(ctx) {
        // If measuring fails, the page is already loaded and must be dropped here. throw_caught
        // has to leave by exception, or the dropped page would be returned.
        fz_drop_page(ctx, loaded);
        throw_caught(mu, "cannot read a page");
    }
    return loaded;
}

}  // namespace

void MemorySpool::append(std::span<const std::uint8_t> more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

void MemorySpool::overwrite(std::size_t offset, std::span<const std::uint8_t> over) {
    // The offset is tested first so that the subtraction cannot wrap, and no sum is formed that
    // could overflow. With 10 bytes held, writing 4 at offset 8 throws.
    if (offset > bytes.size() || over.size() > bytes.size() - offset)
        throw ConversionError("the spool file is shorter than its header");
    std::copy(over.begin(), over.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

ConversionResult convert_pdf(std::span<const std::uint8_t> pdf, const ConversionOptions& options) {
    MemorySpool sink;
    ConversionResult result = convert_pdf(pdf, options, sink);
    // The streaming overload returns only the size, page count and statistics; the bytes are in
    // the sink.
    result.spool = std::move(sink.bytes);
    return result;
}

ConversionResult convert_pdf(std::span<const std::uint8_t> pdf, const ConversionOptions& options,
                             SpoolSink& sink) {
    // The memory limit is applied here, through the new setup. The overload that is handed a setup
    // does not look at options.memoryLimit itself.
    ConversionSetup setup(options.memoryLimit);
    return convert_pdf(pdf, options, sink, setup);
}

ConversionResult convert_pdf(std::span<const std::uint8_t> pdf, const ConversionOptions& options,
                             SpoolSink& sink, ConversionSetup& setup) {
    // The upper bound also keeps the later casts of the resolution to std::int16_t in range.
    if (options.dpi < 72 || options.dpi > 2400)
        throw ConversionError("the printer's resolution of " + std::to_string(options.dpi) +
                              " dpi is outside 72..2400");
    MupdfContext& mu = setup.mu;
    fz_context* ctx = mu.get();
    // The setup may have served an earlier conversion, so its cached resources and statistics are
    // cleared first.
    fz_empty_store(ctx);
    mu.rearm();
    PageServices& services = setup.services;
    services.stats = {};
    Document document{ctx};
    int pageCount = 0;
    // Noted inside fz_try and acted on after it: a C++ exception thrown out of that block would
    // leave MuPDF's own error stack unbalanced.
    bool locked = false;
    {
        fz_stream* volatile stream = nullptr;
        fz_document* volatile doc = nullptr;
        fz_var(stream);
        fz_var(doc);
        fz_try(ctx) {
            // The stream reads the caller's buffer without copying it, so pdf must stay valid
            // until the conversion ends.
            stream = fz_open_memory(ctx, pdf.data(), pdf.size());
            doc = fz_open_document_with_stream(ctx, "application/pdf", stream);
            if (fz_needs_password(ctx, doc) && !fz_authenticate_password(ctx, doc, ""))
                locked = true;
            else
                pageCount = fz_count_pages(ctx, doc);
        }
        fz_catch(ctx) {
            fz_drop_document(ctx, doc);
            fz_drop_stream(ctx, stream);
            throw_caught(mu, "the file is not a readable PDF document");
        }
        // Ownership passes to document only after the try has succeeded. Until then fz_catch drops
        // both objects, so neither is dropped twice.
        document.stream = stream;
        document.doc = doc;
    }
    if (locked) throw ConversionError("the PDF document is protected by a password");
    if (pageCount <= 0) throw ConversionError("the PDF document has no pages");
    if (pageCount > options.maxPages)
        throw ConversionError("the PDF document has " + std::to_string(pageCount) +
                              " pages, more than the " + std::to_string(options.maxPages) +
                              " the converter accepts");

    // The document's fonts that travel with the job: faces made as the pages meet their glyphs,
    // their records written when every page is.
    services.documentFonts.reset();
    // The fonts are built from the GlyphAdvances object, so the old fonts go before it is replaced
    // and the new ones are made after.
    services.advances = std::make_unique<GlyphAdvances>(mu);
    services.documentFonts =
        std::make_unique<DocumentFonts>(mu, services.codePage, *services.advances);

    // Empty until the first page is loaded, because the header needs that page's size.
    std::optional<sp::SpoolWriter> writer;
    PageSize current;
    const std::string printer = platform::utf8_to_system(options.printerName);
    const std::string documentName = platform::utf8_to_system(options.documentName);

    for (int number = 0; number < pageCount; ++number) {
        Page page{ctx};
        fz_rect bounds{};
        mu.watch_errors();
        page.page = load_page(mu, document.doc, number, bounds);
        const float widthPt = bounds.x1 - bounds.x0;
        const float heightPt = bounds.y1 - bounds.y0;
        // Written as a negated "all in range" so that a NaN, which fails every comparison, is
        // rejected too. At 2400 dpi the largest side accepted is 480000 pixels, which fits an int.
        if (!(widthPt >= 1 && heightPt >= 1 && widthPt <= MAX_PAGE_POINTS &&
              heightPt <= MAX_PAGE_POINTS))
            throw ConversionError("page " + std::to_string(number + 1) +
                                  " has a size the converter does not accept");
        const PageSize size = page_size(widthPt, heightPt, options.dpi);
        const sp::Rect printable{0, 0, size.width, size.height};
        if (!writer) {
            sp::SpoolHeader header;
            header.orientation = size.orientation;
            header.paperSize = size.paperSize;
            header.pageWidth = static_cast<std::uint32_t>(size.width);
            header.pageHeight = static_cast<std::uint32_t>(size.height);
            header.printable = printable;
            header.resolution = static_cast<std::int16_t>(options.dpi);
            writer.emplace(header, sp::make_name_field(printer), sp::make_name_field(documentName));
            if (!options.jobFields.empty()) {
                std::vector<std::string> items;
                for (const auto& field : options.jobFields)
                    items.push_back(platform::utf8_to_system(field));
                // The views point into the strings of items, so they are made only once that
                // vector has stopped growing.
                const std::vector<std::string_view> views(items.begin(), items.end());
                writer->addJobFields(views);
            }
        } else if (!(size == current)) {
            // The comparison is with the page before, not with the header: for A4, A4, A3, A4 a
            // setup record precedes the third page and the fourth.
            sp::PageSetupRecord setup;
            setup.fieldMask =
                platform::DM_ORIENTATION | platform::DM_PAPERSIZE | platform::DM_PRINTQUALITY;
            setup.orientation = size.orientation;
            setup.paperSize = size.paperSize;
            setup.resolution = static_cast<std::int16_t>(options.dpi);
            setup.pageWidth = static_cast<std::uint32_t>(size.width);
            setup.pageHeight = static_cast<std::uint32_t>(size.height);
            setup.printable = printable;
            writer->addPageSetup(setup);
        }
        current = size;

        PageGeometry geometry;
        geometry.width = size.width;
        geometry.height = size.height;
        geometry.dpi = options.dpi;
        geometry.maskGroups = options.maskGroups;
        geometry.maxFlattens = std::max(1, options.maxFlattensPerPage);
        geometry.flattenDpi = options.flattenDpi;
        const float scale = static_cast<float>(options.dpi) / 72.0f;
        // The translation applies first and moves the page's corner to the origin, still in
        // points; then comes the scaling. With x0 = 10 at 600 dpi, x = 82 lands on pixel 600. In
        // the other order the shift would be 10 pixels instead of 10 points.
        geometry.ctm = fz_concat(fz_translate(-bounds.x0, -bounds.y0), fz_scale(scale, scale));
        writer->addPageBegin();
        emit_page(mu, page.page, geometry, services, *writer);
        writer->addPageEnd();
        // One damaged page fails the whole conversion, rather than letting an incomplete page go
        // to print.
        if (mu.errors() > 0)
            throw ConversionError("page " + std::to_string(number + 1) +
                                  " is damaged and cannot be printed whole (" + mu.first_error() +
                                  ")");
        // offset() counts the whole file, including bytes already taken. Testing before the append
        // keeps the page that passes the limit out of the sink.
        if (writer->offset() > options.maxSpoolBytes)
            throw ConversionError("the spool file would pass " +
                                  std::to_string(options.maxSpoolBytes >> 20) + " MiB at page " +
                                  std::to_string(number + 1));
        // Handing over the bytes after each page keeps the writer from holding the whole file in
        // memory.
        sink.append(writer->takeBytes());
    }
    services.documentFonts->write_records(*writer);
    if (writer->offset() > options.maxSpoolBytes)
        throw ConversionError("the spool file would pass " +
                              std::to_string(options.maxSpoolBytes >> 20) +
                              " MiB with the document's fonts");
    writer->addEnd();
    sink.append(writer->takeBytes());
    const std::size_t size = writer->offset();
    // The header's size field has four bytes, so a larger total could not be written there.
    if (size > std::numeric_limits<std::uint32_t>::max())
        throw ConversionError("the spool file would pass 4 GiB");
    std::uint8_t sizeField[4];
    // Lowest byte first: a size of 0x00012345 is stored as 45 23 01 00.
    for (int i = 0; i < 4; ++i)
        sizeField[i] = static_cast<std::uint8_t>(size >> (8 * i));
    // The header left with the first page, so a sink must be able to change bytes it has already
    // received.
    sink.overwrite(sp::SpoolWriter::FILE_SIZE_OFFSET, sizeField);
    ConversionResult result;
    result.spoolBytes = size;
    result.pages = pageCount;
    result.stats = services.stats;
    return result;
}

}  // namespace pdf2spool
