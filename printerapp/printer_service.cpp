#include "printerapp/printer_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pappl/pappl.h>
#include <png.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/debug/debug.h"
#include "platform/file/file.h"
#include "platform/gdi/device.h"
#include "platform/spooler/spooler.h"
#include "printerapp/job_journal.h"
#include "printerapp/raster_pdf.h"

namespace printerapp {
namespace {

constexpr const char* DRIVER_NAME = "brevilo";
constexpr const char* PDF = "application/pdf";
// The printers deliver through printconv, not to a device: every job goes to a device that
// takes nothing.
constexpr const char* DEVICE_URI = "brevilo:///";
constexpr const char* DEVICE_ID = "MFG:KORVAL;MDL:Brevilo;CMD:PDF;";

// The paper sizes of the device mode that PWG names: the printer's media. The printer prints the
// whole sheet, but a size whose margins are all zero is "borderless" to IPP clients, and CUPS
// then names no plain size in the queue it makes (A4 becomes "A4.Borderless", and a default of
// "A4" that is not in the list falls back to Letter): the sizes are offered with a margin of
// 0.01 mm, which no client rounds to anything but zero on paper, and borderless as well.
struct MediaEntry {
    std::int16_t paperCode;
    const char* pwgName;
};
constexpr MediaEntry MEDIA[] = {
    {platform::DMPAPER_A4, "iso_a4_210x297mm"},
    {platform::DMPAPER_LETTER, "na_letter_8.5x11in"},
    {platform::DMPAPER_LEGAL, "na_legal_8.5x14in"},
    {platform::DMPAPER_EXECUTIVE, "na_executive_7.25x10.5in"},
    {platform::DMPAPER_A3, "iso_a3_297x420mm"},
    {platform::DMPAPER_A5, "iso_a5_148x210mm"},
    {platform::DMPAPER_B4, "jis_b4_257x364mm"},
    {platform::DMPAPER_B5, "jis_b5_182x257mm"},
    {3, "na_ledger_11x17in"},
    {6, "na_invoice_5.5x8.5in"},
    {14, "na_foolscap_8.5x13in"},
};
constexpr int MARGIN = 1;  // hundredths of a millimetre

// Images are decoded by PAPPL and fitted to the paper at this resolution; the pages become a PDF
// with one bitmap each.
constexpr int RASTER_DPI = 300;
// The largest image PAPPL decodes for a job (pixels a side, bytes of the file).
constexpr int MAX_IMAGE_SIDE = 16384;
constexpr std::size_t MAX_IMAGE_BYTES = 64u << 20;
// The most pixels a PNG may have (decoded whole in the service: 3 bytes each).
constexpr std::uint64_t MAX_PNG_PIXELS = 40'000'000;

// Standard error as PAPPL sees it: a pipe to a thread that appends to the real standard error.
// PAPPL rotates a log that is a plain file once it holds 1 MiB, and its rotation takes the log's
// lock twice and hangs the whole service; a pipe has no size, so nothing is ever rotated, and
// the service does not rename or empty a file that is not its own.
class LogSink {
  public:
    ~LogSink() { stop(); }

    void start() {
        struct stat info {};
        if (::fstat(STDERR_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        target_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (target_ < 0 || ::dup2(fds[1], STDERR_FILENO) < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            if (target_ >= 0) ::close(target_);
            target_ = -1;
            return;
        }
        ::close(fds[1]);
        source_ = fds[0];
        thread_ = std::thread([this] { copy(); });
    }

    // Standard error goes back to the file; what is still in the pipe is written first. A
    // program the service started that still holds the pipe does not keep the service from
    // ending: after two seconds the copying thread is left to the process's end.
    void stop() {
        if (!thread_.joinable()) return;
        ::dup2(target_, STDERR_FILENO);
        for (int i = 0; i < 200 && !done_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done_) {
            thread_.detach();
            return;
        }
        thread_.join();
        ::close(source_);
        ::close(target_);
    }

  private:
    void copy() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(source_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            ssize_t done = 0;
            while (done < n) {
                const ssize_t w = ::write(target_, buffer + done, static_cast<size_t>(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) break;
                done += w;
            }
        }
        done_ = true;
    }

    int source_ = -1;
    int target_ = -1;
    std::atomic<bool> done_ = false;
    std::thread thread_;
};

// What a job came to, and how the job ends with it: printed only when printconv reported a
// delivery.
struct Outcome {
    bool printed = false;
    bool cancelled = false;
    std::string reason;
    pappl_jreason_t jobReason = PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR;
};

struct Service {
    ChainSettings chain;
    // The printers of the platform root, by their names in UTF-8 (the IPP printer names, and
    // what the converter takes).
    std::vector<std::string> printers;
    std::vector<pappl_printer_t*> ippPrinters;
    std::unique_ptr<JobJournal> journal;
    std::string adminGroup;
    uid_t serviceUid = 0;

    std::mutex mutex;
    // The outcomes of jobs run ahead of their turn (see run_older_first()).
    std::map<std::pair<pappl_printer_t*, int>, Outcome> ahead;
    // Jobs whose chain runs now, and how those that ran ended (see once()).
    std::set<std::pair<pappl_printer_t*, int>> running;
    std::map<std::pair<pappl_printer_t*, int>, bool> ended;
    std::condition_variable endedChanged;
    // Per printer, for look_for_pending_jobs() (its timer thread only).
    std::vector<bool> pausedForRestore;
    std::vector<int> stuck;
    std::atomic<bool> restoring = false;
};

Service* service_of(pappl_printer_t* printer) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    return static_cast<Service*>(data.extension);
}

std::string text_or_empty(const char* text) {
    return text != nullptr ? text : "";
}

// The platform printer of an IPP printer, or empty.
std::string platform_printer(const Service& service, pappl_printer_t* printer) {
    const std::string name = text_or_empty(papplPrinterGetName(printer));
    const bool known = std::find(service.printers.begin(), service.printers.end(), name) !=
                       service.printers.end();
    return known ? name : std::string();
}

bool end_job(pappl_job_t* job, const Outcome& outcome) {
    if (outcome.printed) return true;
    if (outcome.cancelled || papplJobIsCanceled(job)) return false;  // PAPPL ends it canceled
    papplJobSetMessage(job, "%s", outcome.reason.c_str());
    papplJobSetReasons(job, outcome.jobReason, PAPPL_JREASON_NONE);
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", outcome.reason.c_str());
    return false;
}

// Runs the chain on the job's document (the received PDF, or the PDF made from an image or
// raster document); `cancelled` is asked while it runs.
Outcome deliver(Service& service, pappl_job_t* job, const std::filesystem::path& document,
                const std::function<bool()>& cancelled) {
    Outcome result;
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const int jobId = papplJobGetID(job);
    JobRequest request;
    request.printer = platform_printer(service, printer);
    if (request.printer.empty()) {
        result.reason = "The printer is not a printer of the platform root.";
        result.jobReason = PAPPL_JREASON_ABORTED_BY_SYSTEM;
        return result;
    }
    request.documentName = text_or_empty(papplJobGetName(job));
    request.userName = text_or_empty(papplJobGetUsername(job));
    request.document = document;
    const std::string printerName = request.printer;
    request.deliveryReport = service.journal->delivery_report(printerName, jobId);
    Service* owner = &service;
    request.onChild = [owner, printerName, jobId](pid_t pid, const std::filesystem::path& spool) {
        owner->journal->running(printerName, jobId, pid, spool.string());
    };
    const JobOutcome outcome = run_print_job(service.chain, request, cancelled);
    // The job's end is recorded before the proof of its delivery goes.
    service.journal->finished(printerName, jobId);
    platform::delete_file(request.deliveryReport);
    result.printed = outcome.printed;
    result.cancelled = outcome.cancelled;
    result.reason = outcome.reason;
    return result;
}

// ---- Order of jobs --------------------------------------------------------------------------
// PAPPL 1.3 takes the newest pending job next (job-priority does not change that), so a burst
// would be delivered backwards. Holding jobs and releasing them one at a time keeps the order,
// but CUPS's backend takes a held job as finished and stops following it. So the job PAPPL
// starts first delivers the older jobs still pending, oldest first, on their behalf (each
// watched for its own cancel), and each of those, when PAPPL starts it later, ends at once with
// the outcome it already has. PDF and PNG documents can be run ahead; a JPEG or raster document
// needs PAPPL's decoding in its own job and keeps PAPPL's order.

std::optional<std::string> png_to_pdf(pappl_job_t* job, const std::filesystem::path& out);

bool runs_ahead(const char* format) {
    return format != nullptr &&
           (std::strcmp(format, PDF) == 0 || std::strcmp(format, "image/png") == 0);
}

struct PendingJob {
    int id;
    bool ahead;
};

void collect_pending(pappl_job_t* job, void* data) {
    if (papplJobGetState(job) == IPP_JSTATE_PENDING)
        static_cast<std::vector<PendingJob>*>(data)->push_back(
            {papplJobGetID(job), runs_ahead(papplJobGetFormat(job))});
}

bool job_cancelled(pappl_job_t* job) {
    return papplJobIsCanceled(job) || papplJobGetState(job) >= IPP_JSTATE_CANCELED;
}

// The document of a job run ahead, ready for the chain: its PDF, or a PDF made from its PNG.
Outcome deliver_ahead(Service& service, pappl_job_t* older) {
    const std::string format = text_or_empty(papplJobGetFormat(older));
    const std::filesystem::path received = text_or_empty(papplJobGetFilename(older));
    auto cancelled = [older] { return job_cancelled(older); };
    if (format == PDF) return deliver(service, older, received, cancelled);
    Outcome result;
    const std::optional<std::filesystem::path> path =
        platform::make_temp_file(service.chain.spoolDir, "image");
    if (!path) {
        result.reason = "The image cannot be taken: no room in the state folder.";
        return result;
    }
    if (const std::optional<std::string> error = png_to_pdf(older, *path)) {
        result.reason = *error;
        result.jobReason = PAPPL_JREASON_DOCUMENT_FORMAT_ERROR;
    } else {
        result = deliver(service, older, *path, cancelled);
    }
    platform::delete_file(*path);
    return result;
}

void run_older_first(Service& service, pappl_job_t* job) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const int id = papplJobGetID(job);
    for (;;) {
        std::vector<PendingJob> pending;
        const int count = papplPrinterGetNumberOfActiveJobs(printer);
        if (count > 0) papplPrinterIterateActiveJobs(printer, collect_pending, &pending, 1, count);
        std::optional<int> oldest;
        {
            std::lock_guard lock(service.mutex);
            for (const PendingJob& p : pending) {
                if (p.id < id && p.ahead && !service.ahead.contains({printer, p.id}) &&
                    (!oldest || p.id < *oldest))
                    oldest = p.id;
            }
        }
        if (!oldest) return;
        pappl_job_t* older = papplPrinterFindJob(printer, *oldest);
        if (older == nullptr) return;
        const Outcome outcome = deliver_ahead(service, older);
        std::lock_guard lock(service.mutex);
        service.ahead[{printer, *oldest}] = outcome;
    }
}

// The outcome of a job that was run ahead, taken out of the record.
std::optional<Outcome> take_ahead(Service& service, pappl_job_t* job) {
    std::lock_guard lock(service.mutex);
    const auto it = service.ahead.find({papplJobGetPrinter(job), papplJobGetID(job)});
    if (it == service.ahead.end()) return std::nullopt;
    Outcome outcome = it->second;
    service.ahead.erase(it);
    return outcome;
}

// PAPPL 1.3 can start the same job twice when it looks for the next job from two threads at
// once (a job ending while another arrives). The job runs once: a second start waits for the
// first and ends the same way.
bool once(Service& service, pappl_job_t* job, const std::function<bool()>& run) {
    const std::pair<pappl_printer_t*, int> key{papplJobGetPrinter(job), papplJobGetID(job)};
    {
        std::unique_lock lock(service.mutex);
        if (const auto it = service.ended.find(key); it != service.ended.end()) return it->second;
        if (service.running.contains(key)) {
            service.endedChanged.wait(lock, [&] { return service.ended.contains(key); });
            return service.ended[key];
        }
        service.running.insert(key);
    }
    const bool printed = run();
    std::lock_guard lock(service.mutex);
    service.running.erase(key);
    service.ended[key] = printed;
    service.endedChanged.notify_all();
    return printed;
}

bool run_chain(pappl_job_t* job, const std::filesystem::path& document) {
    Service* service = service_of(papplJobGetPrinter(job));
    if (service == nullptr) return false;
    return once(*service, job, [&] {
        if (std::optional<Outcome> done = take_ahead(*service, job)) return end_job(job, *done);
        run_older_first(*service, job);
        return end_job(job,
                       deliver(*service, job, document, [job] { return papplJobIsCanceled(job); }));
    });
}

bool print_pdf(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    return run_chain(job, text_or_empty(papplJobGetFilename(job)));
}

// Image and raster documents: PAPPL decodes them (JPEG, PNG, PWG raster, Apple raster) and fits
// each page to the paper; their rows become the bitmap pages of a PDF beside the spool files,
// which then goes the way of any PDF.
struct RasterJob {
    RasterPdf pdf;
    std::filesystem::path path;
    bool failed = false;
};

RasterJob* raster_of(pappl_job_t* job) {
    return static_cast<RasterJob*>(papplJobGetData(job));
}

void end_raster(pappl_job_t* job) {
    RasterJob* raster = raster_of(job);
    if (raster == nullptr) return;
    papplJobSetData(job, nullptr);
    platform::delete_file(raster->path);
    delete raster;
}

bool raster_start_job(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    Service* service = service_of(papplJobGetPrinter(job));
    if (service == nullptr) return false;
    end_raster(job);
    const std::optional<std::filesystem::path> path =
        platform::make_temp_file(service->chain.spoolDir, "raster");
    if (!path) return false;
    auto raster = std::make_unique<RasterJob>();
    raster->path = *path;
    if (!raster->pdf.open(raster->path)) {
        platform::delete_file(raster->path);
        return false;
    }
    papplJobSetData(job, raster.release());
    return true;
}

bool raster_start_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*,
                       unsigned) {
    RasterJob* raster = raster_of(job);
    if (raster == nullptr || raster->failed) return false;
    const cups_page_header2_t& h = options->header;
    RasterPage page;
    page.width = h.cupsWidth;
    page.height = h.cupsHeight;
    const bool rgb = h.cupsColorSpace == CUPS_CSPACE_SRGB || h.cupsColorSpace == CUPS_CSPACE_RGB ||
                     h.cupsColorSpace == CUPS_CSPACE_ADOBERGB;
    const bool gray = h.cupsColorSpace == CUPS_CSPACE_SW || h.cupsColorSpace == CUPS_CSPACE_W;
    const bool black = h.cupsColorSpace == CUPS_CSPACE_K;
    if (rgb && h.cupsBitsPerPixel == 24) {
        page.components = 3;
        page.bitsPerComponent = 8;
    } else if ((gray || black) && (h.cupsBitsPerPixel == 8 || h.cupsBitsPerPixel == 1)) {
        page.components = 1;
        page.bitsPerComponent = h.cupsBitsPerPixel;
        page.inverted = black;
    } else {
        raster->failed = true;
        return false;
    }
    // The paper as the options give it (hundredths of a millimetre), else the page's pixels.
    const double xdpi = h.HWResolution[0] > 0 ? h.HWResolution[0] : RASTER_DPI;
    const double ydpi = h.HWResolution[1] > 0 ? h.HWResolution[1] : RASTER_DPI;
    page.widthPoints = options->media.size_width > 0 ? options->media.size_width * 72.0 / 2540.0
                                                     : h.cupsWidth * 72.0 / xdpi;
    page.heightPoints = options->media.size_length > 0
                            ? options->media.size_length * 72.0 / 2540.0
                            : h.cupsHeight * 72.0 / ydpi;
    if (!raster->pdf.begin_page(page) || raster->pdf.bytesPerRow() > h.cupsBytesPerLine) {
        raster->failed = true;
        return false;
    }
    return true;
}

bool raster_write_line(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned,
                       const unsigned char* line) {
    RasterJob* raster = raster_of(job);
    if (raster == nullptr || raster->failed) return false;
    if (!raster->pdf.add_row(std::span(line, options->header.cupsBytesPerLine))) {
        raster->failed = true;
        return false;
    }
    return true;
}

bool raster_end_page(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
    RasterJob* raster = raster_of(job);
    if (raster == nullptr || raster->failed) return false;
    if (!raster->pdf.end_page()) raster->failed = true;
    return !raster->failed;
}

bool raster_end_job(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    RasterJob* raster = raster_of(job);
    if (raster == nullptr) return false;
    const bool written = raster->pdf.finish() && !raster->failed;
    bool printed = false;
    if (!written) {
        papplJobSetMessage(job, "The document's pages could not be taken.");
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
        Service* service = service_of(papplJobGetPrinter(job));
        const std::string printer =
            service != nullptr ? platform_printer(*service, papplJobGetPrinter(job)) : "";
        if (service != nullptr) service->journal->finished(printer, papplJobGetID(job));
    } else if (!papplJobIsCanceled(job)) {
        printed = run_chain(job, raster->path);
    }
    end_raster(job);
    return printed;
}

// PNG documents are decoded here, not by PAPPL 1.3, whose PNG reader loops for ever on a
// damaged file (and fills the log). libpng's simplified reader reports every error; the image,
// its transparency laid on white, becomes one page of the job's paper, fitted and centred.
// Nothing, or the reason the image cannot be taken.
std::optional<std::string> png_to_pdf(pappl_job_t* job, const std::filesystem::path& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, text_or_empty(papplJobGetFilename(job)).c_str()))
        return "The PNG image cannot be read: " + std::string(image.message);
    if (image.width == 0 || image.height == 0 ||
        std::uint64_t{image.width} * image.height > MAX_PNG_PIXELS) {
        png_image_free(&image);
        return "The PNG image is larger than this printer takes.";
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    png_color white{0xFF, 0xFF, 0xFF};
    if (!png_image_finish_read(&image, &white, pixels.data(), 0, nullptr)) {
        const std::string why = image.message;
        png_image_free(&image);
        return "The PNG image cannot be read: " + why;
    }

    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, true);
    RasterPage page;
    page.width = image.width;
    page.height = image.height;
    page.components = 3;
    page.bitsPerComponent = 8;
    page.widthPoints = options->media.size_width > 0 ? options->media.size_width * 72.0 / 2540.0
                                                     : 595.28;
    page.heightPoints = options->media.size_length > 0
                            ? options->media.size_length * 72.0 / 2540.0
                            : 841.89;
    papplJobDeletePrintOptions(options);
    fit_to_paper(page);

    RasterPdf pdf;
    bool written = pdf.open(out) && pdf.begin_page(page);
    const std::size_t stride = PNG_IMAGE_ROW_STRIDE(image);
    for (std::uint32_t y = 0; written && y < image.height; ++y)
        written = pdf.add_row(std::span(pixels.data() + y * stride, stride));
    written = written && pdf.end_page() && pdf.finish();
    if (!written) return "The image cannot be taken.";
    return std::nullopt;
}

bool print_png_once(Service& service, pappl_job_t* job);

bool print_png(pappl_job_t* job, pappl_device_t*, void*) {
    Service* service = service_of(papplJobGetPrinter(job));
    if (service == nullptr) return false;
    return once(*service, job, [&] { return print_png_once(*service, job); });
}

bool print_png_once(Service& serviceRef, pappl_job_t* job) {
    Service* service = &serviceRef;
    if (std::optional<Outcome> done = take_ahead(*service, job)) return end_job(job, *done);
    run_older_first(*service, job);
    Outcome outcome;
    const std::optional<std::filesystem::path> path =
        platform::make_temp_file(service->chain.spoolDir, "image");
    if (!path) {
        outcome.reason = "The image cannot be taken: no room in the state folder.";
    } else if (const std::optional<std::string> error = png_to_pdf(job, *path)) {
        outcome.reason = *error;
        outcome.jobReason = PAPPL_JREASON_DOCUMENT_FORMAT_ERROR;
    } else {
        outcome = deliver(*service, job, *path, [job] { return papplJobIsCanceled(job); });
    }
    if (path) platform::delete_file(*path);
    if (!outcome.printed && !outcome.cancelled) {
        // An image that cannot be read is not run again after a restart.
        service->journal->finished(platform_printer(*service, papplJobGetPrinter(job)),
                                   papplJobGetID(job));
    }
    return end_job(job, outcome);
}

// Identify-Printer: there is no panel or sound; the request is answered and nothing happens.
void identify(pappl_printer_t*, pappl_identify_actions_t, const char*) {}

bool driver_callback(pappl_system_t*, const char* driverName, const char*, const char*,
                     pappl_pr_driver_data_t* data, ipp_t** attributes, void* context) {
    if (std::strcmp(driverName, DRIVER_NAME) != 0) return false;
    data->extension = context;
    data->printfile_cb = print_pdf;
    data->rstartjob_cb = raster_start_job;
    data->rstartpage_cb = raster_start_page;
    data->rwriteline_cb = raster_write_line;
    data->rendpage_cb = raster_end_page;
    data->rendjob_cb = raster_end_job;
    data->format = PDF;
    std::strncpy(data->make_and_model, "KORVAL Brevilo", sizeof data->make_and_model - 1);
    data->ppm = 60;
    data->ppm_color = 60;
    data->kind = PAPPL_KIND_DOCUMENT;
    data->orient_default = IPP_ORIENT_PORTRAIT;
    data->color_supported =
        PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
    data->color_default = PAPPL_COLOR_MODE_AUTO;
    data->content_default = PAPPL_CONTENT_AUTO;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->scaling_default = PAPPL_SCALING_AUTO;
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    data->num_resolution = 1;
    data->x_resolution[0] = data->y_resolution[0] = RASTER_DPI;
    data->x_default = data->y_default = RASTER_DPI;
    data->left_right = data->bottom_top = MARGIN;
    data->borderless = true;
    data->identify_cb = identify;
    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->num_media = 0;
    for (const MediaEntry& media : MEDIA) {
        if (data->num_media < PAPPL_MAX_MEDIA && platform::paper_size(media.paperCode))
            data->media[data->num_media++] = media.pwgName;
    }
    data->num_source = 1;
    data->source[0] = "auto";
    // The default paper is the device mode's (A4), as printconv sees it.
    const platform::DeviceMode mode;
    const std::optional<platform::PaperSize> paper = platform::paper_size(mode.paperSize);
    for (const MediaEntry& media : MEDIA) {
        if (media.paperCode != mode.paperSize || !paper) continue;
        std::strncpy(data->media_default.size_name, media.pwgName,
                     sizeof data->media_default.size_name - 1);
        data->media_default.size_width = paper->widthTenthMm * 10;
        data->media_default.size_length = paper->heightTenthMm * 10;
    }
    data->media_default.left_margin = data->media_default.right_margin = MARGIN;
    data->media_default.bottom_margin = data->media_default.top_margin = MARGIN;
    std::strncpy(data->media_default.source, "auto", sizeof data->media_default.source - 1);
    data->num_type = 1;
    data->type[0] = "stationery";
    std::strncpy(data->media_default.type, "stationery", sizeof data->media_default.type - 1);
    data->media_ready[0] = data->media_default;

    // What IPP Everywhere clients look for that the driver data has no field for.
    if (attributes != nullptr) {
        if (*attributes == nullptr) *attributes = ippNew();
        static const char* const INTENTS[] = {"auto", "relative", "perceptual"};
        ippAddStrings(*attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD,
                      "print-rendering-intent-supported", 3, nullptr, INTENTS);
        ippAddString(*attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD,
                     "print-rendering-intent-default", nullptr, "auto");
        ippAddBoolean(*attributes, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
        // One-sided only: a back side is never turned.
        ippAddString(*attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD,
                     "pwg-raster-document-sheet-back", nullptr, "normal");
    }
    return true;
}

// The device behind every printer: opens, takes and discards; printconv is where jobs go.
bool device_open(pappl_device_t*, const char*, const char*) {
    return true;
}
void device_close(pappl_device_t*) {}
ssize_t device_read(pappl_device_t*, void*, size_t) {
    return 0;
}
ssize_t device_write(pappl_device_t*, const void*, size_t bytes) {
    return static_cast<ssize_t>(bytes);
}
pappl_preason_t device_status(pappl_device_t*) {
    return PAPPL_PREASON_NONE;
}

pappl_loglevel_t log_level(const std::string& level) {
    if (level == "debug") return PAPPL_LOGLEVEL_DEBUG;
    if (level == "warn") return PAPPL_LOGLEVEL_WARN;
    if (level == "error") return PAPPL_LOGLEVEL_ERROR;
    if (level == "fatal") return PAPPL_LOGLEVEL_FATAL;
    return PAPPL_LOGLEVEL_INFO;
}

// PAPPL 1.3 can miss starting a pending job when a job that was started twice ends (its second
// thread ends after the look for the next job). Every two seconds, an idle printer with pending
// jobs and none processing is told to look again.
struct JobCount {
    int pending = 0;
    int processing = 0;
};

void count_job(pappl_job_t* job, void* data) {
    auto* count = static_cast<JobCount*>(data);
    if (papplJobGetState(job) == IPP_JSTATE_PENDING) ++count->pending;
    if (papplJobGetState(job) == IPP_JSTATE_PROCESSING) ++count->processing;
}

bool look_for_pending_jobs(pappl_system_t*, void* data) {
    Service& service = *static_cast<Service*>(data);
    for (std::size_t i = 0; i < service.ippPrinters.size(); ++i) {
        pappl_printer_t* printer = service.ippPrinters[i];
        // A printer paused for the jobs taken up again after a restart starts now, from this
        // one thread, once the service runs.
        if (service.pausedForRestore[i]) {
            service.pausedForRestore[i] = false;
            papplPrinterResume(printer);
            continue;
        }
        if (papplPrinterGetState(printer) != IPP_PSTATE_IDLE) {
            service.stuck[i] = 0;
            continue;
        }
        JobCount count;
        const int active = papplPrinterGetNumberOfActiveJobs(printer);
        if (active > 0) papplPrinterIterateActiveJobs(printer, count_job, &count, 1, active);
        // Stuck only when seen so twice, two seconds apart: a job that has just arrived is
        // pending for a moment while PAPPL starts it.
        service.stuck[i] = count.pending > 0 && count.processing == 0 ? service.stuck[i] + 1 : 0;
        if (service.stuck[i] >= 2) {
            service.stuck[i] = 0;
            papplPrinterResume(printer);
        }
    }
    return true;
}

// Job events: an accepted job is recorded, a job cancelled before it ran removed from the record.
void job_event(pappl_system_t*, pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event,
               void* data) {
    auto* service = static_cast<Service*>(data);
    if (job == nullptr || printer == nullptr) return;
    const std::string name = platform_printer(*service, printer);
    if (!name.empty() && (event & PAPPL_EVENT_JOB_CREATED) != 0) {
        JournalEntry entry;
        entry.printer = name;
        entry.printerId = papplPrinterGetID(printer);
        entry.jobId = papplJobGetID(job);
        entry.user = text_or_empty(papplJobGetUsername(job));
        entry.name = text_or_empty(papplJobGetName(job));
        entry.format = text_or_empty(papplJobGetFormat(job));
        service->journal->accepted(entry);
        service->journal->id_taken(name, entry.jobId);
    }
    if (!name.empty() && (event & PAPPL_EVENT_JOB_COMPLETED) != 0 &&
        papplJobGetState(job) >= IPP_JSTATE_CANCELED && !service->restoring) {
        // A job cancelled before it ran, or one PAPPL could not decode, never reached the
        // chain, which removes the record of the others.
        service->journal->finished(name, papplJobGetID(job));
        std::lock_guard lock(service->mutex);
        service->ahead.erase({printer, papplJobGetID(job)});
    }
}

// ---- Restart ----------------------------------------------------------------------------------

bool process_is(pid_t pid, const std::string& spool) {
    if (pid <= 0 || spool.empty()) return false;
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    const std::string cmdline(std::istreambuf_iterator<char>(in), {});
    return cmdline.find(spool) != std::string::npos;
}

// A program a job ran when the service stopped may still run: it is stopped (printconv by
// SIGTERM, so that its commit of an output lands before or after the stop) and waited for.
void stop_left_program(const JournalEntry& entry) {
    if (!process_is(entry.child, entry.childSpool)) return;
    ::kill(entry.child, SIGTERM);
    for (int i = 0; i < 150 && process_is(entry.child, entry.childSpool); ++i) {
        if (i == 100) ::kill(entry.child, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The document PAPPL spooled for the job: "pPPPPPjJJJJJJJJJ-NAME.EXT" in its spool folder.
std::optional<std::filesystem::path> spooled_document(const std::filesystem::path& folder,
                                                      int printerId, int jobId) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "p%05dj%09d-", printerId, jobId);
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().string().starts_with(prefix) && it->is_regular_file(error))
            return it->path();
    }
    return std::nullopt;
}

void restore_jobs(Service& service, const std::filesystem::path& ippFolder) {
    service.restoring = true;
    std::vector<JournalEntry> entries = service.journal->unfinished();
    std::vector<std::filesystem::path> restored;
    for (const JournalEntry& entry : entries) stop_left_program(entry);
    // Spool files and logs of the last run are leftovers now.
    std::error_code error;
    for (std::filesystem::directory_iterator it(service.chain.spoolDir, error), end;
         !error && it != end; it.increment(error)) {
        platform::delete_file(it->path());
    }
    for (std::size_t i = 0; i < service.printers.size(); ++i) {
        const std::string& name = service.printers[i];
        pappl_printer_t* printer = service.ippPrinters[i];
        int next = std::max(service.journal->next_id(name), 1);
        // Paused while the jobs are created again, and until the service runs: PAPPL would
        // start a job as it is created, and two creations close together can start the same
        // job twice.
        papplPrinterPause(printer);
        for (const JournalEntry& entry : entries) {
            if (entry.printer != name) continue;
            next = std::max(next, entry.jobId + 1);
            const std::filesystem::path report = service.journal->delivery_report(name, entry.jobId);
            const std::optional<std::filesystem::path> document =
                spooled_document(ippFolder, entry.printerId, entry.jobId);
            std::error_code e;
            if (std::filesystem::exists(report, e) || !document) {
                // Delivered before the stop, or never received whole: nothing to run again.
                service.journal->finished(name, entry.jobId);
                platform::delete_file(report);
                if (document) platform::delete_file(*document);
                continue;
            }
            papplPrinterSetNextJobID(printer, entry.jobId);
            pappl_job_t* job = papplJobCreateWithFile(
                printer, entry.user.c_str(), entry.format.c_str(), entry.name.c_str(), 0, nullptr,
                document->c_str());
            if (job == nullptr) {
                service.journal->finished(name, entry.jobId);
                platform::delete_file(*document);
            } else {
                restored.push_back(*document);
                papplLog(papplPrinterGetSystem(printer), PAPPL_LOGLEVEL_INFO,
                         "Job %d of %s taken up again after a restart.", entry.jobId,
                         name.c_str());
            }
        }
        papplPrinterSetNextJobID(printer, next);
        service.pausedForRestore[i] = true;
    }
    // Documents of jobs that ended (delivered ahead of their turn, say) before the stop.
    for (std::filesystem::directory_iterator it(ippFolder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string file = it->path().filename().string();
        int p = 0, j = 0;
        if (std::sscanf(file.c_str(), "p%5dj%9d-", &p, &j) == 2 &&
            std::find(restored.begin(), restored.end(), it->path()) == restored.end())
            platform::delete_file(it->path());
    }
    // Entries of printers that are gone.
    for (const JournalEntry& entry : entries) {
        if (std::find(service.printers.begin(), service.printers.end(), entry.printer) ==
            service.printers.end())
            service.journal->finished(entry.printer, entry.jobId);
    }
    service.restoring = false;
}

// ---- Access --------------------------------------------------------------------------------
// Who asks: on the loopback, the kernel tells which user owns the client's socket; from the
// network nobody is known (the service has no password store), so a network client may print
// and look, but neither cancel nor change anything. Administrators: root, the service's own
// user, CUPS's user "lp" (its backend relays every local user's print and cancel), and the
// members of the admin group.

struct Peer {
    bool local = false;
    std::optional<uid_t> uid;
};

// The owner of the TCP socket at the other end of the connection, from the kernel's table of
// sockets: the line whose local address is the client's and whose remote address is ours.
std::optional<uid_t> socket_owner(const sockaddr_storage& client, const sockaddr_storage& server) {
    auto hex_address = [](const sockaddr_storage& a, std::string& address, unsigned& port) {
        char text[64];
        if (a.ss_family == AF_INET) {
            const auto& in = reinterpret_cast<const sockaddr_in&>(a);
            std::snprintf(text, sizeof text, "%08X", in.sin_addr.s_addr);
            port = ntohs(in.sin_port);
        } else {
            const auto& in6 = reinterpret_cast<const sockaddr_in6&>(a);
            std::uint32_t words[4];
            std::memcpy(words, &in6.sin6_addr, sizeof words);
            std::snprintf(text, sizeof text, "%08X%08X%08X%08X", words[0], words[1], words[2],
                          words[3]);
            port = ntohs(in6.sin6_port);
        }
        address = text;
    };
    std::string clientAddress, serverAddress;
    unsigned clientPort = 0, serverPort = 0;
    hex_address(client, clientAddress, clientPort);
    hex_address(server, serverAddress, serverPort);
    char local[80], remote[80];
    std::snprintf(local, sizeof local, "%s:%04X", clientAddress.c_str(), clientPort);
    std::snprintf(remote, sizeof remote, "%s:%04X", serverAddress.c_str(), serverPort);
    std::ifstream table(client.ss_family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, localField, remoteField, state, queues, timer, retransmits, uid;
        fields >> slot >> localField >> remoteField >> state >> queues >> timer >> retransmits >>
            uid;
        if (localField == local && remoteField == remote) {
            std::uint32_t value = 0;
            auto [ptr, ec] = std::from_chars(uid.data(), uid.data() + uid.size(), value);
            if (ec == std::errc() && ptr == uid.data() + uid.size()) return value;
        }
    }
    return std::nullopt;
}

Peer peer_of(pappl_client_t* client) {
    Peer peer;
    const int fd = httpGetFd(papplClientGetHTTP(client));
    sockaddr_storage remote{}, local{};
    socklen_t remoteLength = sizeof remote, localLength = sizeof local;
    if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) {
        return peer;
    }
    if (remote.ss_family == AF_LOCAL) {
        ucred credentials{};
        socklen_t length = sizeof credentials;
        peer.local = true;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0)
            peer.uid = credentials.uid;
        return peer;
    }
    if (remote.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(remote);
        peer.local = (ntohl(in.sin_addr.s_addr) >> 24) == 127;
    } else if (remote.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(remote);
        peer.local = IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr) != 0;
    }
    if (peer.local) peer.uid = socket_owner(remote, local);
    return peer;
}

std::string user_name(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return {};
    return found->pw_name;
}

bool in_group(uid_t uid, const std::string& groupName) {
    if (groupName.empty()) return false;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return false;
    group groupEntry{};
    group* groupFound = nullptr;
    std::vector<char> groupBuffer(65536);
    if (::getgrnam_r(groupName.c_str(), &groupEntry, groupBuffer.data(), groupBuffer.size(),
                     &groupFound) != 0 ||
        groupFound == nullptr)
        return false;
    if (found->pw_gid == groupFound->gr_gid) return true;
    for (char** member = groupFound->gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (std::strcmp(*member, found->pw_name) == 0) return true;
    }
    return false;
}

bool is_admin(const Service& service, uid_t uid) {
    if (uid == 0 || uid == service.serviceUid) return true;
    if (user_name(uid) == "lp") return true;
    return in_group(uid, service.adminGroup);
}

bool is_print_operation(ipp_op_t op) {
    return op == IPP_OP_PRINT_JOB || op == IPP_OP_CREATE_JOB || op == IPP_OP_SEND_DOCUMENT ||
           op == IPP_OP_VALIDATE_JOB || op == IPP_OP_PRINT_URI || op == IPP_OP_SEND_URI ||
           op == IPP_OP_VALIDATE_DOCUMENT || op == IPP_OP_CLOSE_JOB;
}


http_status_t authorize(pappl_client_t* client, const char*, gid_t, void* data) {
    const Service& service = *static_cast<const Service*>(data);
    const Peer peer = peer_of(client);
    const bool admin = peer.uid && is_admin(service, *peer.uid);
    ipp_t* request = papplClientGetRequest(client);
    const ipp_op_t op = request != nullptr ? ippGetOperation(request) : IPP_OP_CUPS_NONE;
    if (is_print_operation(op)) {
        // A local user who is no administrator prints under the login name; what an
        // administrator (CUPS relaying its users' jobs) or a network client names is taken.
        if (peer.uid && !admin) {
            const std::string name = user_name(*peer.uid);
            if (!name.empty()) papplClientSetUsername(client, name.c_str());
        }
        return HTTP_STATUS_CONTINUE;
    }
    if (admin) return HTTP_STATUS_CONTINUE;
    if (!peer.uid) return HTTP_STATUS_FORBIDDEN;
    if (op == IPP_OP_CANCEL_JOB || op == IPP_OP_HOLD_JOB || op == IPP_OP_RELEASE_JOB ||
        op == IPP_OP_SET_JOB_ATTRIBUTES) {
        // A job's owner may act on it.
        pappl_printer_t* printer = papplClientGetPrinter(client);
        ipp_attribute_t* id = ippFindAttribute(request, "job-id", IPP_TAG_INTEGER);
        pappl_job_t* job = printer != nullptr && id != nullptr
                               ? papplPrinterFindJob(printer, ippGetInteger(id, 0))
                               : papplClientGetJob(client);
        const std::string name = user_name(*peer.uid);
        if (job != nullptr && !name.empty() && name == text_or_empty(papplJobGetUsername(job)))
            return HTTP_STATUS_CONTINUE;
        return HTTP_STATUS_FORBIDDEN;
    }
    return HTTP_STATUS_FORBIDDEN;
}

}  // namespace

int run_printer_service(const AppOptions& options, const ChainSettings& chain) {
    LogSink logSink;
    logSink.start();
    Service service;
    service.chain = chain;
    service.adminGroup = options.adminGroup;
    service.serviceUid = ::getuid();
    const std::filesystem::path jobsFolder = options.stateDir / "jobs";
    if (!platform::create_directories(jobsFolder)) {
        platform::debug_output("the state folder's jobs folder cannot be created");
        return 1;
    }
    service.journal = std::make_unique<JobJournal>(jobsFolder);
    for (const platform::PrinterInfo2& printer : platform::enum_printers()) {
        service.printers.push_back(platform::system_to_utf8(printer.printerName));
    }
    if (service.printers.empty()) {
        platform::debug_output("the platform root has no printer; nothing to serve");
    }

    papplDeviceAddScheme("brevilo", PAPPL_DEVTYPE_CUSTOM_LOCAL, nullptr, device_open, device_close,
                         device_read, device_write, device_status, nullptr);
    const std::filesystem::path ippFolder = options.stateDir / "ipp";
    const std::string papplSpool = ippFolder.string();
    pappl_system_t* system = papplSystemCreate(
        PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_NO_TLS, "KORVAL Brevilo", options.port, nullptr,
        papplSpool.c_str(), "-", log_level(options.logLevel), nullptr, false);
    if (system == nullptr) {
        platform::debug_output("the printer system cannot be created");
        return 1;
    }
    papplSystemSetMaxLogSize(system, 0);
    if (!papplSystemAddListeners(system, options.listen.c_str())) {
        platform::debug_output("cannot listen on " + options.listen + " port " +
                               std::to_string(options.port));
        papplSystemDelete(system);
        return 1;
    }
    papplSystemSetAuthCallback(system, "Basic", authorize, &service);
    if (!options.adminGroup.empty()) papplSystemSetAdminGroup(system, options.adminGroup.c_str());
    papplSystemSetMaxImageSize(system, MAX_IMAGE_BYTES, MAX_IMAGE_SIDE, MAX_IMAGE_SIDE);
    papplSystemSetEventCallback(system, job_event, &service);
    pappl_pr_driver_t drivers[] = {
        {DRIVER_NAME, "KORVAL Brevilo", DEVICE_ID, nullptr},
    };
    papplSystemSetPrinterDrivers(system, 1, drivers, nullptr, nullptr, driver_callback, &service);
    papplSystemAddMIMEFilter(system, "image/png", PDF, print_png, nullptr);
    int id = 0;
    std::vector<std::string> served;
    for (const std::string& name : service.printers) {
        pappl_printer_t* printer =
            papplPrinterCreate(system, ++id, name.c_str(), DRIVER_NAME, DEVICE_ID, DEVICE_URI);
        if (printer == nullptr) {
            platform::debug_output("the IPP printer " + name + " cannot be created");
            continue;
        }
        // No ink, toner or paper runs out here: one supply, always full, says so to the
        // clients that ask for the printer's supplies.
        pappl_supply_t supply{};
        supply.color = PAPPL_SUPPLY_COLOR_NO_COLOR;
        std::strncpy(supply.description, "No consumables (the printer delivers files)",
                     sizeof supply.description - 1);
        supply.is_consumed = true;
        supply.level = 100;
        supply.type = PAPPL_SUPPLY_TYPE_OTHER;
        papplPrinterSetSupplies(printer, 1, &supply);
        served.push_back(name);
        service.ippPrinters.push_back(printer);
    }
    service.printers = served;
    service.pausedForRestore.assign(service.ippPrinters.size(), false);
    service.stuck.assign(service.ippPrinters.size(), 0);
    restore_jobs(service, ippFolder);
    papplSystemAddTimerCallback(system, 0, 2, look_for_pending_jobs, &service);
    papplSystemRun(system);
    // Not deleted: papplSystemRun returns while connection threads may still be closing a
    // request that came in during the shutdown, and deleting the system under them crashes the
    // process. Everything is saved by now; the process ends and takes the rest with it.
    logSink.stop();
    return 0;
}

}  // namespace printerapp
