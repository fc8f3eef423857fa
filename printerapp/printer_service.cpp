#include "printerapp/printer_service.h"

#include <pappl/pappl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/debug/debug.h"
#include "platform/spooler/spooler.h"

namespace printerapp {
namespace {

constexpr const char* DRIVER_NAME = "brevilo";
constexpr const char* PDF = "application/pdf";
// The printers deliver through printconv, not to a device: every job goes to a device that
// takes nothing.
constexpr const char* DEVICE_URI = "brevilo:///";
constexpr const char* DEVICE_ID = "MFG:KORVAL;MDL:Brevilo;CMD:PDF;";
constexpr const char* NOT_PDF_MESSAGE =
    "This printer prints PDF documents (application/pdf) only; images and raster documents are "
    "not accepted.";

struct Service {
    ChainSettings chain;
    // The printers of the platform root, by their names in UTF-8 (the IPP printer names, and
    // what the converter takes).
    std::vector<std::string> printers;
};

Service* service_of(pappl_printer_t* printer) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    return static_cast<Service*>(data.extension);
}

bool print_pdf(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const Service* service = service_of(printer);
    if (service == nullptr) return false;
    JobRequest request;
    const char* ippName = papplPrinterGetName(printer);
    if (std::find(service->printers.begin(), service->printers.end(), ippName) !=
        service->printers.end()) {
        request.printer = ippName;
    }
    if (request.printer.empty()) {
        papplJobSetMessage(job, "The printer %s is not a printer of the platform root.", ippName);
        papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_NONE);
        return false;
    }
    const char* name = papplJobGetName(job);
    const char* user = papplJobGetUsername(job);
    request.documentName = name != nullptr ? name : "";
    request.userName = user != nullptr ? user : "";
    request.document = papplJobGetFilename(job);

    const JobOutcome outcome =
        run_print_job(service->chain, request, [job] { return papplJobIsCanceled(job); });
    if (!outcome.printed && papplJobIsCanceled(job)) return false;  // PAPPL ends it as canceled
    if (!outcome.printed) {
        papplJobSetMessage(job, "%s", outcome.reason.c_str());
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", outcome.reason.c_str());
        return false;
    }
    return true;
}

// Raster documents (PWG raster, Apple raster, and the images PAPPL accepts on its own) would need
// bitmap records of their own; they are refused: the job ends aborted with
// document-format-error and a message that says what the printer takes.
bool refuse_raster(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    papplJobSetMessage(job, "%s", NOT_PDF_MESSAGE);
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    return false;
}
bool refuse_raster_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                        unsigned) {
    return refuse_raster(job, options, device);
}
bool refuse_raster_line(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned,
                        const unsigned char*) {
    return false;
}

// JPEG and PNG documents would be decoded by PAPPL's own image filters inside the service; these
// filters take them first (they are looked up by the printer's format) and refuse them.
bool refuse_image(pappl_job_t* job, pappl_device_t*, void*) {
    return refuse_raster(job, nullptr, nullptr);
}

bool driver_callback(pappl_system_t*, const char* driverName, const char*, const char*,
                     pappl_pr_driver_data_t* data, ipp_t**, void* context) {
    if (std::strcmp(driverName, DRIVER_NAME) != 0) return false;
    data->extension = context;
    data->printfile_cb = print_pdf;
    data->rstartjob_cb = refuse_raster;
    data->rstartpage_cb = refuse_raster_page;
    data->rwriteline_cb = refuse_raster_line;
    data->rendpage_cb = refuse_raster_page;
    data->rendjob_cb = refuse_raster;
    data->format = PDF;
    std::strncpy(data->make_and_model, "KORVAL Brevilo", sizeof data->make_and_model - 1);
    data->ppm = 60;
    data->ppm_color = 60;
    data->kind = PAPPL_KIND_DOCUMENT;
    data->orient_default = IPP_ORIENT_NONE;
    data->color_supported =
        PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
    data->color_default = PAPPL_COLOR_MODE_AUTO;
    data->content_default = PAPPL_CONTENT_AUTO;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->scaling_default = PAPPL_SCALING_AUTO;
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SRGB_8;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    data->num_resolution = 1;
    data->x_resolution[0] = data->y_resolution[0] = 600;
    data->x_default = data->y_default = 600;
    data->left_right = data->bottom_top = 0;
    data->borderless = true;
    static const char* const MEDIA[] = {"iso_a4_210x297mm", "na_letter_8.5x11in",
                                        "na_legal_8.5x14in", "iso_a3_297x420mm",
                                        "iso_a5_148x210mm"};
    data->num_media = static_cast<int>(std::size(MEDIA));
    for (int i = 0; i < data->num_media; ++i)
        data->media[i] = MEDIA[i];
    data->num_source = 1;
    data->source[0] = "auto";
    std::strncpy(data->media_default.size_name, MEDIA[0], sizeof data->media_default.size_name - 1);
    data->media_default.size_width = 21000;
    data->media_default.size_length = 29700;
    std::strncpy(data->media_default.source, "auto", sizeof data->media_default.source - 1);
    data->num_type = 1;
    data->type[0] = "stationery";
    std::strncpy(data->media_default.type, "stationery", sizeof data->media_default.type - 1);
    data->media_ready[0] = data->media_default;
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

}  // namespace

int run_printer_service(const AppOptions& options, const ChainSettings& chain) {
    Service service;
    service.chain = chain;
    for (const platform::PrinterInfo2& printer : platform::enum_printers()) {
        service.printers.push_back(platform::system_to_utf8(printer.printerName));
    }
    if (service.printers.empty()) {
        platform::debug_output("the platform root has no printer; nothing to serve");
    }

    papplDeviceAddScheme("brevilo", PAPPL_DEVTYPE_CUSTOM_LOCAL, nullptr, device_open, device_close,
                         device_read, device_write, device_status, nullptr);
    const std::string papplSpool = (options.stateDir / "ipp").string();
    pappl_system_t* system = papplSystemCreate(
        PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_NO_TLS, "KORVAL Brevilo", options.port, nullptr,
        papplSpool.c_str(), "-", log_level(options.logLevel), nullptr, false);
    if (system == nullptr) {
        platform::debug_output("the printer system cannot be created");
        return 1;
    }
    if (!papplSystemAddListeners(system, options.listen.c_str())) {
        platform::debug_output("cannot listen on " + options.listen + " port " +
                               std::to_string(options.port));
        papplSystemDelete(system);
        return 1;
    }
    pappl_pr_driver_t drivers[] = {
        {DRIVER_NAME, "KORVAL Brevilo", DEVICE_ID, nullptr},
    };
    papplSystemSetPrinterDrivers(system, 1, drivers, nullptr, nullptr, driver_callback, &service);
    papplSystemAddMIMEFilter(system, "image/jpeg", PDF, refuse_image, nullptr);
    papplSystemAddMIMEFilter(system, "image/png", PDF, refuse_image, nullptr);
    int id = 0;
    for (const std::string& name : service.printers) {
        if (papplPrinterCreate(system, ++id, name.c_str(), DRIVER_NAME, DEVICE_ID, DEVICE_URI) ==
            nullptr) {
            platform::debug_output("the IPP printer " + name + " cannot be created");
        }
    }
    papplSystemRun(system);
    // Not deleted: papplSystemRun returns while connection threads may still be closing a
    // request that came in during the shutdown, and deleting the system under them crashes the
    // process. Everything is saved by now; the process ends and takes the rest with it.
    return 0;
}

}  // namespace printerapp
