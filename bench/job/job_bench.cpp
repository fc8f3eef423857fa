// Whole-job benchmark: printconv converts and delivers a spool file of N empty pages (PDF,
// delivery mode). Reports pages per second and the converter's peak memory for 2000 and 8000
// pages; per-page memory must stay flat, so the two peaks should differ only by the writer's
// object tables.
//
//     job_bench [PAGES...]      (default: 2000 8000)

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "job_run.h"
#include "printconv/spool/spool_writer.h"

namespace {

namespace spool = printconv::spool;

constexpr const char* PRINTER = "KORVAL Brevilo";

std::filesystem::path write_spool(const std::filesystem::path& dir, int pages) {
    spool::SpoolHeader header;
    header.resolution = 600;
    header.pageWidth = 4960;
    header.pageHeight = 7016;
    header.printable = {0, 0, 4960, 7016};
    spool::SpoolWriter writer(header, spool::make_name_field(PRINTER),
                              spool::make_name_field("Benchmark"));
    const std::string_view fields[] = {"aakunde@example.com", "edBenchmark"};
    writer.addJobFields(fields);
    for (int i = 0; i < pages; ++i) {
        writer.addPageBegin();
        writer.addPageEnd();
    }
    writer.addEnd();
    const std::vector<std::uint8_t> bytes = std::move(writer).finish();
    const auto path = dir / ("bench-" + std::to_string(pages) + ".spl");
    if (!bench::write_spool_file(path, bytes)) return {};
    return path;
}

using bench::Measurement;
using bench::run_printconv;

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> pageCounts;
    for (int i = 1; i < argc; ++i)
        pageCounts.push_back(std::atoi(argv[i]));
    if (pageCounts.empty()) pageCounts = {2000, 8000};

    std::string pattern = (std::filesystem::temp_directory_path() / "brevilo-jobbench-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const std::filesystem::path dir = pattern;
    if (!bench::set_up_root(dir, PRINTER)) {
        std::fprintf(stderr, "cannot set up the platform root\n");
        return 1;
    }
    std::printf("%-28s %8s %10s %12s %10s\n", "workload", "pages", "seconds", "pages/s",
                "peak KiB");
    int failures = 0;
    for (int pages : pageCounts) {
        const Measurement m = run_printconv(write_spool(dir, pages));
        if (m.status != 1) ++failures;
        std::printf("%-28s %8d %10.3f %12.0f %10ld\n", "empty pages, PDF, delivery", pages,
                    m.seconds, m.seconds > 0 ? pages / m.seconds : 0.0, m.peakKiB);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return failures == 0 ? 0 : 1;
}
