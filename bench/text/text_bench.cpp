// Text records through the PDF half of the text translator: font choice (realising the font
// through fontconfig and FreeType for every record), the TJ array, colours and the text matrix.
//
//   text_bench       invoice-like lines with advances, in a standard face and in an embedded one
//
// Reported: text records per second (items) and the process's peak resident size.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pdfwriter/pdf.h"
#include "printconv/pagexlate/text_output.h"

namespace {

constexpr int RECORDS_PER_PAGE = 200;

struct Line {
    std::string characters;
    std::vector<std::uint8_t> advances;
    printconv::spool::TextRecord record;
};

// One invoice line: 40 characters, 46-pixel cells, at the line's height on the page.
void make_line(Line& line, const char* face, int index) {
    line.characters = "Beratung Netzwerkplanung 8 Std. 95,00 EUR";
    line.advances.clear();
    for (std::size_t i = 0; i < line.characters.size(); ++i) {
        line.advances.push_back(46);
        line.advances.push_back(0);
    }
    auto& r = line.record;
    r.x = 100;
    r.y = static_cast<std::int16_t>(100 + 30 * index);
    r.charCount = static_cast<std::uint16_t>(line.characters.size());
    r.characters = {reinterpret_cast<const std::uint8_t*>(line.characters.data()),
                    line.characters.size()};
    r.advanceBytes = line.advances;
    r.options = printconv::spool::TEXT_HAS_WIDTHS;
    r.faceName = face;
    r.cellHeight = 93;
    r.internalLeading = 10;
    r.ascent = 75;
    r.weight = 400;
    r.realizedWeight = 400;
    r.textColour = index % 2 ? 0x555555 : 0;
}

void long_run(benchmark::State& state, const char* face, std::int32_t ttfEmbeding) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("text_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<Line> lines(RECORDS_PER_PAGE);
    for (int i = 0; i < RECORDS_PER_PAGE; ++i)
        make_line(lines[i], face, i);
    printconv::TextFontEnvironment environment;
    environment.workDir = &dir;
    environment.ttfEmbeding = [ttfEmbeding] { return ttfEmbeding; };

    long records = 0;
    for (auto _ : state) {
        // One job: its fonts are realised once and kept for all its pages.
        printconv::FontCache fonts;
        environment.fonts = &fonts;
        PdfWriter* pdf = PDF_new2(nullptr, nullptr, nullptr, nullptr, nullptr);
        PDF_create_file(pdf, (dir / "bench.pdf").c_str());
        for (int page = 0; page < 5; ++page) {
            PDF_begin_page(pdf, 595.0f, 842.0f);
            printconv::PdfStateCache cache;
            for (const Line& line : lines) {
                printconv::draw_text_pdf(pdf, cache, line.record, environment);
            }
            PDF_end_page(pdf);
            records += RECORDS_PER_PAGE;
        }
        PDF_close(pdf);
        PDF_free_handle(pdf);
    }
    state.SetItemsProcessed(records);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_kib"] = static_cast<double>(usage.ru_maxrss);
    std::filesystem::remove_all(dir);
}

BENCHMARK_CAPTURE(long_run, standard_face, "Arial", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(long_run, embedded_face, "DejaVu Sans", 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
