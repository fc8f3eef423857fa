// Raster output benchmark: the benchmark invoice (N pages) delivered as TIFF and as JPEG pages by
// printconv, and the same invoice as PostScript rendered by Ghostscript's tiffg3 and jpeg devices
// at the same pixel size (672 x 950, an A4 page on the default screen), alternating in the same
// run; medians of the rounds. Reports pages per second, peak memory and the ratio.
//
//     raster_bench [PAGES [ROUNDS [MATERIAL_DIR]]]     (default: 200 3)
//
// MATERIAL_DIR holds gen_invoice.py, which writes the invoice in both forms; default
// $BREVILO_BENCH_MATERIAL, else bench/invoice of the source tree. Needs python3 and gs.
//
// Besides wall time, each run's CPU time (user + system) is reported: on a shared, loaded machine
// wall times swing with the load, CPU times much less.

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "job_run.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* PRINTER = "KORVAL Brevilo";
constexpr const char* LIBERATION = "/usr/share/fonts/truetype/liberation2";

fs::path material_dir(int argc, char** argv) {
    if (argc > 3) return argv[3];
    if (const char* env = std::getenv("BREVILO_BENCH_MATERIAL")) return env;
    return fs::path(BREVILO_SOURCE_DIR) / "bench" / "invoice";
}

// The invoice's spoolgen description with the output kind ("ae" job field) set. Done by a child
// process: the description of 200 pages is large, and a process started by this one counts this
// one's memory in its own peak until it has replaced its image.
bool write_kind(const fs::path& json, const fs::path& out, const std::string& kind) {
    const std::string script =
        "import json,sys\n"
        "job=json.load(open(sys.argv[1]))\n"
        "for r in job['records']:\n"
        "    if r.get('type')=='jobFields': r['items'].append('ae'+sys.argv[3])\n"
        "json.dump(job,open(sys.argv[2],'w'))\n";
    return bench::run_program({"/usr/bin/python3", "-c", script, json.string(), out.string(), kind})
               .status == 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void clear_dir(const fs::path& dir) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir, ignored)) {
        if (entry.path().filename() != "Sendepdf.inf") fs::remove(entry.path(), ignored);
    }
}

struct Series {
    explicit Series(std::string label) : name(std::move(label)) {}
    std::string name;
    std::vector<double> seconds;
    std::vector<double> cpu;
    long peakKiB = 0;
    int failures = 0;
    void add(const bench::Measurement& m, int expected) {
        if (m.status != expected) ++failures;
        seconds.push_back(m.seconds);
        cpu.push_back(m.cpuSeconds);
        peakKiB = std::max(peakKiB, m.peakKiB);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const fs::path material = material_dir(argc, argv);
    if (pages <= 0 || rounds <= 0 || !fs::exists(material / "gen_invoice.py")) {
        std::fprintf(stderr, "usage: raster_bench [PAGES [ROUNDS [MATERIAL_DIR]]]; no %s\n",
                     (material / "gen_invoice.py").c_str());
        return 2;
    }
    std::string pattern = (fs::temp_directory_path() / "brevilo-rasterbench-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path dir = pattern;
    if (!bench::set_up_root(dir, PRINTER)) {
        std::fprintf(stderr, "cannot set up the platform root\n");
        return 1;
    }
    const fs::path bin = fs::path(BREVILO_BINARY_DIR) / "bin";
    const fs::path invoice = dir / "invoice";
    if (bench::run_program({"/usr/bin/python3", (material / "gen_invoice.py").string(),
                            std::to_string(pages), invoice.string()})
            .status != 0) {
        std::fprintf(stderr, "gen_invoice.py failed\n");
        return 1;
    }
    const fs::path gsOut = dir / "gs";
    const fs::path archive = dir / "archiv" / "ZOvorivi";
    fs::create_directories(gsOut);

    struct Kind {
        const char* field;
        const char* device;
        const char* pattern;
        Series ours;
        Series gs;
    };
    Kind kinds[] = {{"1", "tiffg3", "p%04d.tif", Series("printconv TIFF"), Series("gs tiffg3")},
                    {"2", "jpeg", "p%04d.jpg", Series("printconv JPEG (quality 90)"),
                     Series("gs jpeg (JPEGQ 90)")}};
    for (Kind& kind : kinds) {
        const fs::path json = dir / (std::string("job-") + kind.field + ".json");
        if (!write_kind(invoice / "job.json", json, kind.field)) return 1;
    }

    for (int round = 0; round < rounds; ++round) {
        for (Kind& kind : kinds) {
            const fs::path json = dir / (std::string("job-") + kind.field + ".json");
            const fs::path spool = dir / "job.spl";  // printconv deletes it
            if (bench::run_program({(bin / "spoolgen").string(), json.string(), spool.string()})
                    .status != 0) {
                return 1;
            }
            kind.ours.add(bench::run_printconv(spool), 1);
            clear_dir(archive);
            std::vector<std::string> gs = {"/usr/bin/gs",
                                           "-q",
                                           "-dSAFER",
                                           "-dBATCH",
                                           "-dNOPAUSE",
                                           std::string("-sFONTPATH=") + LIBERATION,
                                           std::string("-sDEVICE=") + kind.device,
                                           "-g672x950",
                                           "-r81.29",
                                           "-dFIXEDMEDIA"};
            if (std::string(kind.device) == "jpeg") gs.push_back("-dJPEGQ=90");
            gs.push_back("-o");
            gs.push_back((gsOut / kind.pattern).string());
            gs.push_back((invoice / "job.ps").string());
            kind.gs.add(bench::run_program(gs), 0);
            clear_dir(gsOut);
        }
    }

    std::printf("%d pages of the benchmark invoice at 672 x 950, median of %d rounds\n", pages,
                rounds);
    std::printf("%-30s %8s %8s %8s %8s %9s %6s\n", "run", "wall s", "pages/s", "CPU s", "pages/s",
                "peak KiB", "failed");
    int failures = 0;
    for (Kind& kind : kinds) {
        for (Series* s : {&kind.ours, &kind.gs}) {
            const double t = median(s->seconds);
            const double c = median(s->cpu);
            std::printf("%-30s %8.3f %8.1f %8.3f %8.1f %9ld %6d\n", s->name.c_str(), t,
                        t > 0 ? pages / t : 0.0, c, c > 0 ? pages / c : 0.0, s->peakKiB,
                        s->failures);
            failures += s->failures;
        }
        const double ours = median(kind.ours.seconds);
        const double oursCpu = median(kind.ours.cpu);
        std::printf("%-30s %8s %8.2f %8s %8.2f\n", "  speed ratio (gs / ours)", "",
                    ours > 0 ? median(kind.gs.seconds) / ours : 0.0, "",
                    oursCpu > 0 ? median(kind.gs.cpu) / oursCpu : 0.0);
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return failures == 0 ? 0 : 1;
}
