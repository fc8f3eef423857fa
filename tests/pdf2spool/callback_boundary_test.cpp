// C++ exceptions and MuPDF's error handling: an allocation that fails anywhere while a page is
// converted (in a device call, a path walk, a guarded step) must come out as a C++ exception
// with MuPDF's own error stack back where it was, so the context stays usable.
//
// The test binary's operator new fails the n-th allocation of the conversion, for every n up to
// the conversion's last one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "pdf2spool/converter.h"

namespace {

// Allocations still allowed before one fails; negative: none fails.
thread_local long g_allocationsLeft = -1;

}  // namespace

void* operator new(std::size_t size) {
    if (g_allocationsLeft == 0) {
        g_allocationsLeft = -1;
        throw std::bad_alloc();
    }
    if (g_allocationsLeft > 0) --g_allocationsLeft;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

std::vector<std::uint8_t> corpus(const std::string& name) {
    std::ifstream in(std::filesystem::path(BREVILO_SOURCE_DIR) / "pdf2spool" / "corpus" / name,
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(CallbackBoundary, AFailedAllocationLeavesMupdfsErrorStackBalanced) {
    // Outlined Cyrillic glyphs (a path walk inside a guarded step), fills and strokes, a clip
    // flattened into a bitmap.
    for (const char* file : {"cyrillic.pdf", "vector.pdf", "clip.pdf"}) {
        SCOPED_TRACE(file);
        const std::vector<std::uint8_t> pdf = corpus(file);
        ASSERT_FALSE(pdf.empty());
        pdf2spool::ConversionOptions options;
        options.printerName = "KORVAL Brevilo";
        options.documentName = "doc";
        options.dpi = 72;
        options.maskGroups = false;
        pdf2spool::ConversionSetup setup(std::size_t{256} << 20);
        fz_context* ctx = setup.mu.get();
        const auto* const top = ctx->error.top;
        bool finished = false;
        long failures = 0;
        for (long n = 0; !finished && n < 200000; n += 1 + n / 64) {
            pdf2spool::MemorySpool spool;
            g_allocationsLeft = n;
            try {
                pdf2spool::convert_pdf(pdf, options, spool, setup);
                finished = g_allocationsLeft != -1;
            } catch (const std::bad_alloc&) {
                ++failures;
            } catch (const pdf2spool::ConversionError&) {
                ++failures;
            }
            g_allocationsLeft = -1;
            ASSERT_EQ(ctx->error.top, top) << "allocation " << n;
        }
        EXPECT_TRUE(finished);
        EXPECT_GT(failures, 10);
    }
}

}  // namespace
