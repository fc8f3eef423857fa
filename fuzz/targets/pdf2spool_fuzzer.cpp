// libFuzzer target for brevilo-pdf2spool's entry: any bytes as a PDF document. The conversion
// must end with a spool file or a ConversionError, within its memory and page limits; whatever
// spool file it writes must be one the spool reader takes whole. One set-up serves every input,
// so that the run spends its time on the documents.

#include <dlfcn.h>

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

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PDF2SPOOL_FUZZ_SANITIZED 1
#endif
#endif

#ifdef PDF2SPOOL_FUZZ_SANITIZED
// libFuzzer learns from every strcmp in the process through ASan's interceptor, at the cost of
// copying and hashing both strings each time. FreeType's glyph-name lookups (the standard
// fonts' encodings, each name searched through the whole character set for every document)
// made a fifth of the run that way, comparing only names built into the fonts. Calls from code
// linked into this program (ours and MuPDF's) still feed libFuzzer, through a loop that ASan
// checks like any code of the harness; calls from shared libraries, which ASan does not watch
// anyway, go straight to the C library's strcmp.
extern "C" char __executable_start;
extern "C" char etext;
extern "C" void __sanitizer_weak_hook_strcmp(void* callerPc, const char* s1, const char* s2,
                                             int result);

extern "C" __attribute__((no_sanitize("coverage"))) int strcmp(const char* s1, const char* s2) {
    void* caller = __builtin_return_address(0);
    const auto* pc = static_cast<const char*>(caller);
    if (pc < &__executable_start || pc >= &etext) {
        using Compare = int (*)(const char*, const char*);
        static const Compare libc = reinterpret_cast<Compare>(::dlsym(RTLD_NEXT, "strcmp"));
        if (libc != nullptr) return libc(s1, s2);
    }
    std::size_t i = 0;
    while (s1[i] != '\0' && s1[i] == s2[i]) ++i;
    const int result = static_cast<int>(static_cast<unsigned char>(s1[i])) -
                       static_cast<int>(static_cast<unsigned char>(s2[i]));
    __sanitizer_weak_hook_strcmp(caller, s1, s2, result);
    return result;
}
#endif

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
    // The lowest resolution, a few pages and a few flattened areas a page (then the rest of the
    // page as one) at half the page's resolution: the code paths are the same, the pixels
    // fewer. Each flattened area renders the page so far into a bitmap of its own.
    options.dpi = 72;
    options.maxPages = 4;
    options.maxFlattensPerPage = 4;
    options.flattenDpi = 36;
    options.maxSpoolBytes = std::size_t{16} << 20;
    // One buffer for every input's spool file: it keeps its capacity, so that the next file
    // does not grow a new one through ASan's page-mapped large blocks.
    static pdf2spool::MemorySpool& spool = *new pdf2spool::MemorySpool;
    spool.bytes.clear();
    try {
        pdf2spool::convert_pdf(std::span<const std::uint8_t>(data, size), options, spool, setup());
        const std::span<const std::uint8_t> bytes(spool.bytes);
        const auto header = printconv::spool::parse_spool_header(bytes);
        printconv::spool::check_spool_header(header, bytes.size());
        printconv::spool::RecordCursor cursor(bytes, header.firstRecordOffset());
        while (!cursor.atEnd())
            if (cursor.next().type == printconv::spool::RECORD_END) break;
    } catch (const pdf2spool::ConversionError&) {
    }
    // Nothing of the input stays behind: libFuzzer takes an input that leaves more allocations
    // than it frees for a possible leak and runs it again with a leak check.
    pdf2spool::ConversionSetup& kept = setup();
    kept.services.documentFonts.reset();
    kept.services.advances.reset();
    fz_empty_store(kept.mu.get());
    fz_purge_glyph_cache(kept.mu.get());
    return 0;
}
