// Walk benchmark: how much the job's windows cost the record walk. The same job (PDF, delivery
// mode, PAGES pages of RECORDS short polylines each) runs in-process with the headless user
// interface and with the Qt windows (offscreen platform): once with the progress window shown
// (as where the desktop has no tray), once with only the tray icon (the window hidden, as it
// starts), alternately, REPEATS times each. The walk is timed from its first
// record to "Beenden ...", as CPU time of the job's thread (the figure to compare: on a shared
// machine the wall time of a walk varies by tens of per cent from run to run) and as wall time.
// The median of each mode is printed, and the slowdown of the windowed walk. Target: at most 5 %.
// Delivery is not measured and is kept short: the bench holds the delivery lock and stops each
// job's lock wait at once, so the job ends without the post-pass.
//
//     ui_walk_bench [PAGES [RECORDS [REPEATS]]]      (default: 1000 2000 9)

#include <stdlib.h>
#include <time.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "job_run.h"
#include "platform/file/file.h"
#include "printconv/delivery/delivery_lock.h"
#include "printconv/intake/job_driver.h"
#include "printconv/spool/spool_writer.h"
#include "printconv/ui/qt_job_ui.h"

namespace {

namespace spool = printconv::spool;
using Clock = std::chrono::steady_clock;

double thread_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Walk {
    double cpu = 0;
    double wall = 0;
};

constexpr const char* PRINTER = "KORVAL Brevilo";

std::vector<std::uint8_t> make_spool(int pages, int records) {
    spool::SpoolHeader header;
    header.resolution = 600;
    header.pageWidth = 4960;
    header.pageHeight = 7016;
    header.printable = {0, 0, 4960, 7016};
    spool::SpoolWriter writer(header, spool::make_name_field(PRINTER),
                              spool::make_name_field("Walk"));
    const std::string_view fields[] = {"aakunde@example.com"};
    writer.addJobFields(fields);
    std::vector<spool::Point> points;
    for (int p = 0; p < pages; ++p) {
        writer.addPageBegin();
        for (int i = 0; i < records; ++i) {
            spool::OutputRecord record;
            record.style = spool::STYLE_POLYLINE;
            record.flags = spool::OUT_HAS_PEN;
            record.pen = {0, 0, 1, 0};
            const int x = 100 + (i * 37) % 4400;
            const int y = 100 + (i * 53) % 6500;
            points = {{x, y}, {x + 120, y}, {x + 120, y + 40}};
            const auto packed = spool::pack_points(points);
            record.pointCount = static_cast<std::uint16_t>(points.size());
            record.pointBytes = packed;
            writer.addOutput(record);
        }
        writer.addPageEnd();
    }
    writer.addEnd();
    return std::move(writer).finish();
}

// Passes everything to the inner interface and notes when the walk starts and ends.
class WalkTimer final : public printconv::JobUi {
  public:
    explicit WalkTimer(printconv::JobUi& inner) : inner_(inner) {}

    class Window final : public printconv::ProgressWindow {
      public:
        Window(WalkTimer& timer, std::unique_ptr<printconv::ProgressWindow> inner)
            : timer_(timer), inner_(std::move(inner)) {}
        void show_text(std::string_view text) override {
            if (text == printconv::TEXT_FINISHING) {
                timer_.end = Clock::now();
                timer_.endCpu = thread_cpu_seconds();
            }
            inner_->show_text(text);
        }
        void dispatch_one_message() override {
            if (!started_) {
                started_ = true;
                timer_.start = Clock::now();
                timer_.startCpu = thread_cpu_seconds();
            }
            inner_->dispatch_one_message();
        }

      private:
        WalkTimer& timer_;
        std::unique_ptr<printconv::ProgressWindow> inner_;
        bool started_ = false;
    };

    std::unique_ptr<printconv::ProgressWindow> create_progress_window(
        printconv::JobContext& job) override {
        return std::make_unique<Window>(*this, inner_.create_progress_window(job));
    }
    // The lock wait is stopped at once: the walk is measured, not the delivery.
    class StopAtOnce final : public printconv::WaitDialog {
      public:
        void run() override {}
        void close() override {}
    };
    std::unique_ptr<printconv::WaitDialog> create_wait_dialog() override {
        return std::make_unique<StopAtOnce>();
    }
    bool run_compose_dialog(printconv::JobContext& job) override {
        return inner_.run_compose_dialog(job);
    }

    Clock::time_point start;
    Clock::time_point end;
    double startCpu = 0;
    double endCpu = 0;

  private:
    printconv::JobUi& inner_;
};

Walk walk_time(printconv::JobUi& ui, const std::vector<std::uint8_t>& bytes) {
    WalkTimer timer(ui);
    printconv::JobContext job;
    job.ui = &timer;
    printconv::run_job(job, bytes, spool::parse_spool_header(bytes),
                       printconv::TARGET_METAFILE | printconv::TARGET_PDF);
    return Walk{timer.endCpu - timer.startCpu,
                std::chrono::duration<double>(timer.end - timer.start).count()};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int records = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 9;
    if (pages <= 0 || records <= 0 || repeats <= 0) return 2;

    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    QApplication::setQuitOnLastWindowClosed(false);

    std::string pattern = (std::filesystem::temp_directory_path() / "brevilo-uiwalk-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const std::filesystem::path dir = pattern;
    if (!bench::set_up_root(dir, PRINTER)) {
        std::fprintf(stderr, "cannot set up the platform root\n");
        return 1;
    }
    const auto bytes = make_spool(pages, records);
    auto headless = printconv::make_headless_ui();
    auto windowed = printconv::ui::make_qt_ui({.trayAvailable = false});
    auto tray = printconv::ui::make_qt_ui({.trayAvailable = true});

    std::vector<Walk> plain;
    std::vector<Walk> shown;
    std::vector<Walk> hidden;
    // Held for the whole run: every job's delivery finds it taken.
    const auto workDir = dir / "archiv" / "ZOvorivi";
    platform::create_directories(workDir);
    auto lock = platform::open_or_create_locked(printconv::delivery_lock_path(workDir));
    if (!lock) return 1;
    walk_time(*headless, bytes);  // warm-up: fonts, caches, page-ins
    for (int i = 0; i < repeats; ++i) {
        plain.push_back(walk_time(*headless, bytes));
        shown.push_back(walk_time(*windowed, bytes));
        hidden.push_back(walk_time(*tray, bytes));
    }
    auto cpu = [](const std::vector<Walk>& v) {
        std::vector<double> out;
        for (const Walk& w : v)
            out.push_back(w.cpu);
        return median(out);
    };
    auto wall = [](const std::vector<Walk>& v) {
        std::vector<double> out;
        for (const Walk& w : v)
            out.push_back(w.wall);
        return median(out);
    };
    const double recordsTotal = static_cast<double>(pages) * records;
    std::printf("walk of %d pages x %d polylines (%.0f records), median of %d runs each\n", pages,
                records, recordsTotal, repeats);
    std::printf("%-24s %10s %14s %10s\n", "mode", "cpu s", "records/s", "wall s");
    auto row = [&](const char* mode, const std::vector<Walk>& v) {
        std::printf("%-24s %10.3f %14.0f %10.3f\n", mode, cpu(v), recordsTotal / cpu(v), wall(v));
    };
    row("headless", plain);
    row("window shown (no tray)", shown);
    row("window hidden, tray", hidden);
    std::printf("slowdown, window shown: %+.1f %% (cpu), %+.1f %% (wall)\n",
                (cpu(shown) / cpu(plain) - 1) * 100, (wall(shown) / wall(plain) - 1) * 100);
    std::printf("slowdown, tray only:    %+.1f %% (cpu), %+.1f %% (wall)\n",
                (cpu(hidden) / cpu(plain) - 1) * 100, (wall(hidden) / wall(plain) - 1) * 100);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
