// Vector benchmark: 500 pages of 2000 graphics records each (polylines, polygons of both fill
// rules, rectangles, ellipses, arcs, clipped shapes, pens changing every few records), drawn by
// the page translation into a PDF document and, separately, into page metafiles. Reports pages
// per second and peak memory of each; memory must not grow with the page count.
//
//     vector_bench [PAGES [RECORDS]]      (default: 500 2000)

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pdfwriter/pdf.h"
#include "platform/gdi/device.h"
#include "platform/registry/registry.h"
#include "printconv/job/job_context.h"
#include "printconv/job/writer_failure.h"
#include "printconv/pagexlate/translator.h"
#include "printconv/spool/spool_writer.h"

namespace {

namespace spool = printconv::spool;

// One page's records, laid out as in a spool file, and where each starts.
struct PageRecords {
    // Records lie back to back, each an 8-byte head followed by its payload, with nothing between
    // them.
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> starts;
};

// The offset is noted before anything is appended, so it points at the record's head, and the size
// written into the head counts head and payload together. record_at relies on both.
void add_record(PageRecords& page, const spool::OutputRecord& record) {
    const auto payload = spool::encode_output_record(record);
    const auto size = static_cast<std::uint32_t>(payload.size() + spool::RECORD_HEAD_SIZE);
    page.starts.push_back(page.bytes.size());
    const std::uint32_t head[2] = {spool::RECORD_GRAPHICS, size};
    // Both head fields go out low byte first, so a size of 0x0123 becomes 23 01 00 00.
    for (std::uint32_t value : head) {
        for (int i = 0; i < 4; ++i)
            page.bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    page.bytes.insert(page.bytes.end(), payload.begin(), payload.end());
}

// Every value derives from the index i alone, so the workload is the same in each run and in both
// modes.
PageRecords make_page(int records) {
    PageRecords page;
    static const std::uint16_t STYLES[] = {
        spool::STYLE_POLYLINE, spool::STYLE_POLYLINE,    spool::STYLE_RECTANGLE,
        spool::STYLE_ELLIPSE,  spool::STYLE_WINDPOLYGON, spool::STYLE_ALTPOLYGON,
        spool::STYLE_ARC,      spool::STYLE_POLYLINE,    spool::STYLE_POLYBEZIER};
    std::vector<spool::Point> points;
    for (int i = 0; i < records; ++i) {
        spool::OutputRecord record;
        record.style = STYLES[i % std::size(STYLES)];
        record.flags = spool::OUT_HAS_PEN | spool::OUT_HAS_BRUSH;
        // Records 9, 19, 29 and so on are clipped. Ten and the nine styles share no factor, so
        // over 90 records the clip meets every entry of the style table.
        if (i % 10 == 9) record.flags |= spool::OUT_HAS_CLIP;
        // A new pen every fourth record, a new brush every seventh.
        record.pen = {static_cast<std::uint32_t>((i / 4) * 0x10203) & 0xFFFFFF,
                      static_cast<std::int16_t>((i / 4) % 3), 1 + (i / 4) % 5, 0};
        // The mask keeps the colour within 24 bits: step 85 gives 0xFFAA55, and step 86 would give
        // 0x102AC56 but is cut to 0x02AC56.
        record.brush = {static_cast<std::uint32_t>((i / 7) * 0x30201) & 0xFFFFFF, spool::BS_SOLID,
                        0};
        record.clip = {100, 100, 4000, 6000};
        // Scatters the shapes: i = 200 gives x = 100 + 7400 % 4400 = 3100 and, below, y = 100 +
        // 10600 % 6500 = 4200. No shape reaches beyond x = 4699 or y = 6799, so all stay on the
        // 4960 x 7016 page.
        const int x = 100 + (i * 37) % 4400;
        const int y = 100 + (i * 53) % 6500;
        points.clear();
        switch (record.style) {
            case spool::STYLE_RECTANGLE:
            case spool::STYLE_ELLIPSE:
                points = {{x, y}, {x + 200, y + 120}};
                break;
            case spool::STYLE_ARC:
                points = {{x, y}, {x + 200, y + 200}, {x + 200, y + 100}, {x + 100, y}, {0, 0}};
                break;
            case spool::STYLE_POLYBEZIER:
                points = {{x, y}, {x + 50, y - 80}, {x + 150, y + 80}, {x + 200, y}};
                break;
            default:
                // Used by polylines and both polygon styles. The y offsets jump about below 90 (0,
                // 7, 28, 63, 22, 85, ...), so the polygons cross themselves and the two fill rules
                // differ.
                for (int k = 0; k < 12; ++k)
                    points.push_back({x + k * 17, y + (k * k * 7) % 90});
                break;
        }
        const auto packed = spool::pack_points(points);
        record.pointCount = static_cast<std::uint16_t>(points.size());
        record.pointBytes = packed;
        add_record(page, record);
    }
    return page;
}

// The result only views page.bytes, so the page must outlive it and must not grow meanwhile. i
// must be below starts.size().
spool::Record record_at(const PageRecords& page, std::size_t i) {
    spool::Record record;
    const std::size_t start = page.starts[i];
    // A record ends where the next one starts, and the last one at the end of the bytes.
    const std::size_t end = i + 1 < page.starts.size() ? page.starts[i + 1] : page.bytes.size();
    record.type = spool::RECORD_GRAPHICS;
    record.size = static_cast<std::uint32_t>(end - start);
    record.offset = start;
    record.bytes = std::span<const std::uint8_t>(page.bytes).subspan(start, end - start);
    record.payload = record.bytes.subspan(spool::RECORD_HEAD_SIZE);
    return record;
}

// Runs one mode; returns the seconds it took.
double run_mode(bool pdf, const std::filesystem::path& dir, int pages, const PageRecords& page) {
    const printconv::PageGeometry geometry{4960, 7016, spool::Rect{100, 100, 4860, 6916}, 600};
    // The same A4 sheet as the geometry, in hundredths of a millimetre: 21000 / 2540 * 600 is
    // about 4960 pixels.
    const spool::Rect frame{0, 0, 21000, 29700};
    const unsigned flags = pdf ? printconv::TARGET_PDF : printconv::TARGET_METAFILE;
    printconv::JobContext job;
    job.workDir = dir;
    job.referenceDC = platform::DeviceContext::create_screen();
    if (pdf) {
        job.pdf = PDF_new2(printconv::job_pdf_error_handler, nullptr, nullptr, nullptr, nullptr);
        if (PDF_create_file(job.pdf, (dir / "bench.pdf").c_str()) != 1) return -1;
    }
    // Creating the screen context and opening the PDF file are left out of the timing.
    const auto start = std::chrono::steady_clock::now();
    // The same page is drawn each time, so a peak that rises with the page count comes from state
    // kept between pages.
    for (int p = 0; p < pages; ++p) {
        printconv::begin_page(job, job.referenceDC.get(), frame, geometry, flags);
        for (std::size_t i = 0; i < page.starts.size(); ++i) {
            printconv::translate_record(job, record_at(page, i), geometry, flags);
        }
        printconv::end_page(job, flags);
        if (!pdf) {
            // Raster output would consume the page; the benchmark only records it.
            std::filesystem::remove(job.fileList.back());
            // The entry goes with its file, otherwise the list would grow by one name per page.
            job.fileList.pop_back();
        }
    }
    // Finishing and closing count towards the time, since work put off until the end of the
    // document belongs to its cost.
    printconv::finish_translation(job, flags);
    printconv::close_document(job);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 500;
    const int records = argc > 2 ? std::atoi(argv[2]) : 2000;
    if (pages <= 0 || records <= 0) {
        std::fprintf(stderr, "usage: vector_bench [PAGES [RECORDS]]\n");
        return 2;
    }
    char pattern[] = "/tmp/brevilo-vector-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const std::filesystem::path dir = pattern;
    ::setenv("BREVILO_ROOT", (dir / "root").c_str(), 1);
    // Built before the forks, so both children draw identical records and neither one's time
    // includes building them.
    const PageRecords page = make_page(records);

    std::printf("workload: %d pages x %d graphics records (%zu bytes per page)\n", pages, records,
                page.bytes.size());
    for (const bool pdf : {true, false}) {
        std::fflush(stdout);  // the child must not print the parent's buffer again
        // Each mode gets its own process because peak memory is a high-water mark that never
        // falls: in a shared process the second figure could not drop below the first.
        const pid_t child = ::fork();
        if (child == 0) {
            const double seconds = run_mode(pdf, dir, pages, page);
            std::printf("%-9s %8.1f pages/s  %7.2f s", pdf ? "pdf" : "metafile", pages / seconds,
                        seconds);
            if (pdf) {
                std::printf(
                    "  (%.1f MB document)",
                    static_cast<double>(std::filesystem::file_size(dir / "bench.pdf")) / 1e6);
            }
            // _exit does not flush stdio, so without this the child's line would be lost.
            std::fflush(stdout);
            ::_exit(seconds > 0 ? 0 : 1);
        }
        int status = 0;
        // Filled by wait4 for this one child. Linux reports ru_maxrss in kilobytes, hence the
        // division by 1024 below.
        struct rusage usage {};
        ::wait4(child, &status, 0, &usage);
        std::printf("  peak memory %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
