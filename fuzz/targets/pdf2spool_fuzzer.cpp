// libFuzzer target for brevilo-pdf2spool's entry: any bytes as a PDF document. The conversion
// must end with a spool file or a ConversionError, within its memory and page limits; whatever
// spool file it writes must be one the spool reader takes whole.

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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Fonts and the code page come from a platform root; give the run one of its own.
    if (std::getenv("BREVILO_ROOT") == nullptr) {
        static std::string root = "/tmp/pdf2spool-fuzz-XXXXXX";
        if (::mkdtemp(root.data()) != nullptr) ::setenv("BREVILO_ROOT", root.c_str(), 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pdf2spool::ConversionOptions options;
    options.printerName = "KORVAL Brevilo";
    options.documentName = "fuzz";
    options.dpi = 150;  // smaller pages keep the runs fast; the mapping is the same
    options.memoryLimit = std::size_t{256} << 20;
    options.maxPages = 20;
    options.maxSpoolBytes = std::size_t{64} << 20;
    try {
        const auto result =
            pdf2spool::convert_pdf(std::span<const std::uint8_t>(data, size), options);
        const std::span<const std::uint8_t> spool(result.spool);
        const auto header = printconv::spool::parse_spool_header(spool);
        printconv::spool::check_spool_header(header, spool.size());
        printconv::spool::RecordCursor cursor(spool, header.firstRecordOffset());
        while (!cursor.atEnd())
            if (cursor.next().type == printconv::spool::RECORD_END) break;
    } catch (const pdf2spool::ConversionError&) {
    }
    return 0;
}
