// The writer's throughput on path-heavy pages, and its memory as the page count grows.
//
//   pdfwriter_bench                       1000 and 10000 pages of 500 path operators each
//
// Reported: operators per second (items), output bytes per second, the writer's own peak heap
// (through counting allocation callbacks: only its tables should grow with the page count) and
// the process's peak resident size (getrusage).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "pdfwriter/pdf.h"

namespace {

constexpr int OPERATORS_PER_PAGE = 500;

// Heap accounting for one writer: a size header in front of every block.
struct HeapCount {
    std::size_t live = 0;
    std::size_t peak = 0;
};

HeapCount& heap_of(PdfWriter* pdf) {
    return *static_cast<HeapCount*>(PDF_get_opaque(pdf));
}

// The handle itself is allocated before it exists; it is counted by the caller.
void* counted_allocate(PdfWriter* pdf, std::size_t size, const char*) {
    auto* block = static_cast<std::size_t*>(std::malloc(size + sizeof(std::size_t)));
    if (block == nullptr) return nullptr;
    *block = size;
    if (pdf != nullptr) {
        HeapCount& heap = heap_of(pdf);
        heap.live += size;
        if (heap.live > heap.peak) heap.peak = heap.live;
    }
    return block + 1;
}

void* counted_reallocate(PdfWriter* pdf, void* block, std::size_t size, const char*) {
    std::size_t* header = static_cast<std::size_t*>(block) - 1;
    std::size_t old = *header;
    auto* grown = static_cast<std::size_t*>(std::realloc(header, size + sizeof(std::size_t)));
    if (grown == nullptr) return nullptr;
    *grown = size;
    HeapCount& heap = heap_of(pdf);
    heap.live = heap.live - old + size;
    if (heap.live > heap.peak) heap.peak = heap.live;
    return grown + 1;
}

void counted_release(PdfWriter* pdf, void* block) {
    std::size_t* header = static_cast<std::size_t*>(block) - 1;
    if (pdf != nullptr) heap_of(pdf).live -= *header;
    std::free(header);
}

// 500 operators: a mix of the converter's usual shapes, colours and line settings.
void draw_page(PdfWriter* pdf, int page) {
    float shift = static_cast<float>(page % 97);
    for (int i = 0; i < OPERATORS_PER_PAGE / 10; ++i) {
        float x = 36.5f + static_cast<float>(i) * 10.25f + shift;
        float y = 700.125f - static_cast<float>(i) * 12.5f;
        PDF_setrgbcolor_fill(pdf, 0.2f, 0.4f, static_cast<float>(i % 10) / 10);
        PDF_set_line_width(pdf, 0.75f);
        PDF_path_move(pdf, x, y);
        PDF_path_line(pdf, x + 120.5f, y - 3.75f);
        PDF_path_curve(pdf, x + 10, y + 20, x + 40, y + 25.5f, x + 60.75f, y);
        PDF_path_close(pdf);
        PDF_fill_stroke(pdf);
        PDF_path_rect_inline(pdf, x, y - 40, 88.5f, 22.25f);
        PDF_clip_end(pdf);
        PDF_setgray_stroke(pdf, 0.5f);
    }
}

long peak_resident_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_PathPages(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("pdfwriter-bench-" + std::to_string(getpid()) + ".pdf");
    std::size_t bytes = 0;
    HeapCount heap;
    for (auto _ : state) {
        heap = HeapCount{};
        PdfWriter* pdf = PDF_new2(pdf_throwing_error_handler, counted_allocate, counted_reallocate,
                                  counted_release, &heap);
        PDF_create_file(pdf, file.c_str());
        for (int page = 0; page < pages; ++page) {
            PDF_begin_page(pdf, 595.2756f, 841.8898f);
            draw_page(pdf, page);
            PDF_end_page(pdf);
        }
        PDF_close(pdf);
        bytes = static_cast<std::size_t>(PDF_get_xref_offset(pdf));
        PDF_free_handle(pdf);
    }
    std::filesystem::remove(file);
    state.SetItemsProcessed(state.iterations() * pages * OPERATORS_PER_PAGE);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["writer_peak_heap_KiB"] = static_cast<double>(heap.peak) / 1024;
    state.counters["heap_bytes_per_page"] = static_cast<double>(heap.peak) / pages;
    state.counters["peak_rss_KiB"] = static_cast<double>(peak_resident_kib());
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

BENCHMARK(BM_PathPages)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
