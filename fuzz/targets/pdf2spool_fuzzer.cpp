// libFuzzer target for brevilo-pdf2spool's entry: any bytes as a PDF document. The conversion
// must end with a spool file or a ConversionError, within its memory and page limits; whatever
// spool file it writes must be one the spool reader takes whole. One set-up serves every input,
// so that the run spends its time on the documents.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "pdf2spool/converter.h"
#include "printconv/spool/record_cursor.h"
#include "printconv/spool/spool_header.h"

// fontconfig keeps its configuration for the life of the process, as the other programs' tests
// allow for too (tests/lsan.supp).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}

// A conversion makes many short-lived allocations (path segments, polygons, MuPDF's objects):
// with ASan's defaults (a 256 MB quarantine that is recycled again and again, every new block
// filled, 30 frames recorded per allocation) they cost more than the conversion itself. A smaller
// quarantine still catches a use after free within an input; ASAN_OPTIONS overrides these.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16:max_malloc_fill_size=0:malloc_context_size=8";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Fonts and the code page come from a platform root; give the run one of its own.
    if (std::getenv("BREVILO_ROOT") == nullptr) {
        static std::string root = "/tmp/pdf2spool-fuzz-XXXXXX";
        if (::mkdtemp(root.data()) != nullptr) ::setenv("BREVILO_ROOT", root.c_str(), 1);
    }
    return 0;
}

namespace {

// The tables and the MuPDF context cost more than converting a small input: made once, as a
// converter of many documents would. Each conversion empties MuPDF's store first.
pdf2spool::ConversionSetup& setup() {
    static pdf2spool::ConversionSetup* made =
        new pdf2spool::ConversionSetup(std::size_t{128} << 20);
    return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pdf2spool::ConversionOptions options;
    options.printerName = "KORVAL Brevilo";
    options.documentName = "fuzz";
    // The lowest resolution and a few pages: the code paths are the same, the pixels fewer.
    options.dpi = 72;
    options.maxPages = 4;
    options.maxSpoolBytes = std::size_t{16} << 20;
    try {
        pdf2spool::MemorySpool spool;
        pdf2spool::convert_pdf(std::span<const std::uint8_t>(data, size), options, spool, setup());
        const std::span<const std::uint8_t> bytes(spool.bytes);
        const auto header = printconv::spool::parse_spool_header(bytes);
        printconv::spool::check_spool_header(header, bytes.size());
        printconv::spool::RecordCursor cursor(bytes, header.firstRecordOffset());
        while (!cursor.atEnd())
            if (cursor.next().type == printconv::spool::RECORD_END) break;
    } catch (const pdf2spool::ConversionError&) {
    }
    return 0;
}
