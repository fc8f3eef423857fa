// The PDF post-pass over large temporary files written by the real PDF writer:
//   photo_and_scan  pages of A4 size, each with one RGB photo (480 x 320) and one 1-bit scan
//                   (1240 x 1754, A4 at 150 dpi), with "Farb" 0 (JPEG) and -1 (Flate);
//   text_pages      pages of drawing operators only (about 6 KB of content each).
// Reports pages per second, input megabytes per second and the process's peak memory.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pdfwriter/pdf.h"
#include "printconv/postpass/post_pass.h"
#include "printconv/postpass/writer_tables.h"
#include "sample_images.h"

namespace {

// As the unique_ptr's deleter, it frees the handle on every way out of write_document, including
// the early return and an exception from the error handler.
struct WriterCloser {
    void operator()(PdfWriter* pdf) const { PDF_free_handle(pdf); }
};

// pages stays 0 until the document has been written and closed, and main takes 0 as the sign of
// failure.
struct Workload {
    printconv::PostPassInput input;
    int pages = 0;
    std::uintmax_t bytes = 0;
};

// Writes the document and returns the tables the closed writer hands to the post-pass.
template <typename DrawPage>
Workload write_document(const std::filesystem::path& temp, int pages, DrawPage draw_page) {
    std::unique_ptr<PdfWriter, WriterCloser> writer(
        PDF_new2(pdf_throwing_error_handler, nullptr, nullptr, nullptr, nullptr));
    PdfWriter* pdf = writer.get();
    Workload w;
    if (PDF_create_file(pdf, temp.c_str()) != 1) return w;
    for (int page = 0; page < pages; ++page) {
        PDF_begin_page(pdf, 595, 842);
        draw_page(pdf, page);
        PDF_end_page(pdf);
        const long* contents = PDF_get_page_contents(pdf);
        // Appended after each PDF_end_page, so the list is in page order; a page may add several
        // entries, hence the count.
        w.input.contentObjects.insert(w.input.contentObjects.end(), contents,
                                      contents + PDF_get_page_contents_count(pdf));
    }
    // The document must be closed before its tables and file size are taken, but the handle has to
    // stay alive for take_writer_tables; it is freed only on return.
    PDF_close(pdf);
    w.input.temporaryPath = temp;
    printconv::take_writer_tables(w.input, pdf);
    w.pages = pages;
    w.bytes = std::filesystem::file_size(temp);
    return w;
}

// The pixel buffers are built once and captured by reference, which holds because write_document
// calls the lambda only before it returns. The photo, at scale 1 from (57, 430), reaches up to
// (537, 750), below the bar at 780.
Workload photo_and_scan(const std::filesystem::path& temp, int pages) {
    std::vector<std::uint8_t> photo = postpass_test::photo_rgb(480, 320);
    std::vector<std::uint8_t> scan = postpass_test::scan_bits(1240, 1754);
    // Two RGB entries: a 0 bit selects white, a 1 bit black.
    const unsigned char paperAndInk[] = {255, 255, 255, 0, 0, 0};
    return write_document(temp, pages, [&](PdfWriter* pdf, int) {
        PDF_setrgbcolor_fill(pdf, 0.1f, 0.1f, 0.5f);
        PDF_path_rect(pdf, 40, 780, 515, 20);
        PDF_fill(pdf);
        int image =
            PDF_open_image(pdf, "raw", "memory", reinterpret_cast<const char*>(photo.data()),
                           static_cast<long>(photo.size()), 480, 320, 3, 8, "");
        PDF_place_imageStretch(pdf, image, 57, 430, 1, 1);
        PDF_close_image(pdf, image);
        image = PDF_open_image_indexed(
            pdf, "raw", "memory", reinterpret_cast<const char*>(scan.data()),
            static_cast<long>(scan.size()), 1240, 1754, 1, 1, "", 2, paperAndInk);
        // Scale 0.48 is 72 / 150: 1240 x 0.48 = 595.2 and 1754 x 0.48 = 841.92, so the scan fills
        // the 595 x 842 page.
        PDF_place_imageStretch(pdf, image, 0, 0, 0.48f, 0.48f);
        PDF_close_image(pdf, image);
    });
}

Workload text_pages(const std::filesystem::path& temp, int pages) {
    return write_document(temp, pages, [](PdfWriter* pdf, int page) {
        // The lines run from y = 800 down to 800 - 149 x 5.1 = 40.1 and end at x = 527.05 at most
        // (line % 37 = 36), so they stay on the page. Adding the page number shifts the grey
        // levels, so neighbouring pages differ.
        for (int line = 0; line < 150; ++line) {
            float y = 800.0f - static_cast<float>(line) * 5.1f;
            PDF_setgray_stroke(pdf, static_cast<float>((line + page) % 10) / 10.0f);
            PDF_path_move(pdf, 40.5f, y);
            PDF_path_line(pdf, 300.25f + static_cast<float>(line % 37) * 6.3f, y + 0.7f);
            PDF_stroke_path(pdf);
        }
    });
}

// A high-water mark for the whole process: it never falls, so a later benchmark's figure also
// covers the earlier ones and the writing of the input documents.
long peak_memory_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Works on a copy of the input, so setting farb and the output path leaves the registered workload
// unchanged. The library may call this several times with different iteration counts; each call
// removes its output at the end.
void run_post_pass(benchmark::State& state, const Workload& w, int farb) {
    printconv::PostPassInput input = w.input;
    input.farb = farb;
    input.outputPath = input.temporaryPath;
    // For example, text_pages.pdf becomes text_pages.out.pdf beside it, so the input survives for
    // the next iteration.
    input.outputPath.replace_extension(".out.pdf");
    for (auto _ : state) {
        if (!printconv::finish_pdf(input)) state.SkipWithError("finish_pdf gave up");
    }
    state.SetItemsProcessed(state.iterations() * w.pages);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(w.bytes));
    // The library multiplies this by the iterations and divides by the time: 200 pages in 10
    // iterations over 4 s give 500 pages/s.
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(w.pages),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    state.counters["in_MB"] = static_cast<double>(w.bytes) / 1e6;
    state.counters["out_MB"] =
        static_cast<double>(std::filesystem::file_size(input.outputPath)) / 1e6;
    state.counters["peak_rss_MB"] = static_cast<double>(peak_memory_kb()) / 1024.0;
    std::filesystem::remove(input.outputPath);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("brevilo-postpass-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const int pages = 200;
    // Both documents are written before any benchmark is registered, so their cost stays out of
    // the timings.
    Workload images = photo_and_scan(dir / "photo_and_scan.pdf", pages);
    Workload text = text_pages(dir / "text_pages.pdf", pages);
    if (images.pages == 0 || text.pages == 0) {
        std::fprintf(stderr, "cannot write the temporary documents in %s\n", dir.c_str());
        return 1;
    }
    // The same document runs twice, with farb 0 and -1, so the two results differ only in that
    // setting. UseRealTime bases the rates on wall time, which includes waiting for the disk.
    benchmark::RegisterBenchmark("photo_and_scan/200_pages/jpeg", run_post_pass, images, 0)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("photo_and_scan/200_pages/lossless", run_post_pass, images, -1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("text_pages/200_pages", run_post_pass, text, 0)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Only now may the directory go: the registered workloads refer to the files in it until the
    // run is over.
    std::filesystem::remove_all(dir);
    return 0;
}
