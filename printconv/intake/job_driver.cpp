#include "printconv/intake/job_driver.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "pdfwriter/pdf.h"
#include "platform/codepage/codepage.h"
#include "platform/debug/debug.h"
#include "platform/file/file.h"
#include "platform/file/read_behind.h"
#include "printconv/delivery/delivery.h"
#include "printconv/intake/work_directory.h"
#include "printconv/job/settings.h"
#include "printconv/job/writer_failure.h"
#include "printconv/pagexlate/job_fonts.h"
#include "printconv/pagexlate/overlays.h"
#include "printconv/pagexlate/translator.h"
#include "printconv/spool/control_records.h"
#include "printconv/spool/font_records.h"
#include "printconv/spool/record_cursor.h"
#include "printconv/spool/spool_error.h"

namespace printconv {

namespace {

// The device mode the reference context is created and reset with: everything but the three
// fields zero.
platform::DeviceMode device_mode(std::uint32_t fields, std::int16_t orientation,
                                 std::int16_t paperSize, std::int16_t printQuality) {
    platform::DeviceMode mode;
    mode.fields = fields;
    mode.orientation = orientation;
    mode.paperSize = paperSize;
    mode.printQuality = printQuality;
    return mode;
}

constexpr std::uint32_t REFERENCE_DC_FIELDS =
    platform::DM_ORIENTATION | platform::DM_PAPERSIZE | platform::DM_PRINTQUALITY;

std::int32_t frame_extent(std::uint32_t pixels, int millimetres, int resolution) {
    if (resolution <= 0) return 0;
    const long long extent = static_cast<long long>(pixels) * millimetres * 100 / resolution;
    return static_cast<std::int32_t>(
        std::clamp<long long>(extent, std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max()));
}

// Takes the items of the job field record. A damaged item ends the items there; the fields
// taken so far stay and the job goes on.
void take_spool_job_fields(JobFieldList& fields, const spool::Record& record) {
    try {
        spool::JobFieldItems items(record);
        while (!items.atEnd()) {
            const spool::JobFieldItem item = items.next();
            if (!add_spool_job_field(fields, SpoolJobFieldItem{item.kind, item.text})) break;
        }
    } catch (const spool::SpoolFormatError& error) {
        platform::debug_output("Job fields: " + error.reason() + "\n");
    }
}

std::unique_ptr<platform::DeviceContext> create_reference_dc(const platform::Printer& printer,
                                                             const spool::SpoolHeader& header) {
    auto info = printer.info();
    if (!info) return nullptr;
    return platform::DeviceContext::create_printer(
        info->printerName,
        device_mode(REFERENCE_DC_FIELDS, header.orientation, header.paperSize, header.resolution));
}

// Starts the writer on a temporary file in the work directory; false when it could not.
bool start_pdf_writer(JobContext& job) {
    auto temporary = platform::make_temp_file(job.workDir, TEMPORARY_PREFIX);
    if (!temporary) return false;
    try {
        job.pdf = PDF_new2(job_pdf_error_handler, nullptr, nullptr, nullptr, nullptr);
        if (job.pdf != nullptr && PDF_create_file(job.pdf, temporary->c_str()) == 1) {
            job.fileList.assign(1, *temporary);
            return true;
        }
    } catch (const PdfWriterFailure&) {
        platform::debug_output("Exception\n");
    }
    release_pdf_writer(job);
    platform::delete_file(*temporary);
    return false;
}

PageGeometry header_geometry(const spool::SpoolHeader& header) {
    return PageGeometry{header.pageWidth, header.pageHeight, header.printable, header.resolution};
}

void cancel_job(JobContext& job) {
    abort_job(job);
    destroy_progress_window(job);
}

// The fonts that came with the job, wherever they lie in the file: a driver learns the whole
// of a document's glyphs only at its end, so it writes them there. One look over the record
// heads; a damaged framing ends the look, and the walk meets the damage where it lies.
void take_job_fonts(JobContext& job, std::span<const std::uint8_t> view,
                    const spool::SpoolHeader& header) {
    try {
        spool::RecordCursor cursor(view, header.firstRecordOffset());
        while (!cursor.atEnd()) {
            const spool::Record record = cursor.next();
            if (record.type == spool::RECORD_END) break;
            if (record.type == spool::RECORD_FONT) take_job_font(job, record);
        }
    } catch (const spool::SpoolFormatError&) {
    }
}

}  // namespace

spool::Rect frame_rectangle(const platform::DeviceContext& dc, std::uint32_t pageWidth,
                            std::uint32_t pageHeight) {
    using platform::DeviceCap;
    return spool::Rect{
        0, 0, frame_extent(pageWidth, dc.caps(DeviceCap::HORZSIZE), dc.caps(DeviceCap::HORZRES)),
        frame_extent(pageHeight, dc.caps(DeviceCap::VERTSIZE), dc.caps(DeviceCap::VERTRES))};
}

void abort_job(JobContext& job) noexcept {
    try {
        discard_page_metafile(job);
        if (job.pdf != nullptr) close_overlays(job);
    } catch (...) {
        platform::debug_output("Exception\n");
    }
    release_pdf_writer(job);
    delete_job_files(job);
    job.referenceDC.reset();
    job.contentObjects.clear();
    job.pageOpen = false;
}

int run_job(JobContext& job, std::span<const std::uint8_t> view, const spool::SpoolHeader& header,
            unsigned targetFlags) {
    const spool::SpoolNames names = spool::read_spool_names(view, header);
    // Both the spool file and the spooler name the printer in the system code page.
    job.printer = platform::Printer::open(std::string(names.printerName));
    if (!job.printer) {
        // The name comes from the file: its control bytes do not reach the terminal.
        std::string shown = platform::system_to_utf8(names.printerName);
        for (char& c : shown) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        }
        platform::debug_output("The spool file is for the printer \"" + shown +
                               "\", which is not set up: job not converted");
        return 0;
    }
    // The settings are read from the printer data as it stands now, once for the whole job: the
    // pages read some of them again and again, and a job converts with one set of settings.
    job.printer->hold_data();

    spool::RecordCursor cursor(view, header.firstRecordOffset());
    spool::Record record = cursor.next();
    if (record.type == spool::RECORD_JOB_FIELDS) {
        take_spool_job_fields(job.jobFields, record);
        record = cursor.next();
    }

    take_job_fonts(job, view, header);

    const bool dialogNeeded = apply_job_field_defaults(job.jobFields, *job.printer);
    if (dialogNeeded && read_mail_setting(*job.printer) == 0 && !job.ui->run_compose_dialog(job)) {
        job.printer.reset();
        return 0;
    }

    job.workDir = prepare_work_directory(*job.printer);
    job.progressWindow = job.ui->create_progress_window(job);
    show_progress_text(job, TEXT_PREPARING);

    const OutputKind outputKind = output_kind_of(job.jobFields);
    targetFlags &= outputKind == OUTPUT_PDF ? TARGET_PDF : TARGET_METAFILE;

    spool::Rect frame;
    job.referenceDC = create_reference_dc(*job.printer, header);
    if (job.referenceDC) {
        frame = frame_rectangle(*job.referenceDC, header.pageWidth, header.pageHeight);
    } else {
        targetFlags &= ~TARGET_METAFILE;
    }

    if ((targetFlags & TARGET_PDF) && !start_pdf_writer(job)) targetFlags &= ~TARGET_PDF;
    load_overlays(job);

    PageGeometry page = header_geometry(header);
    const bool streamV10 = header.streamVersion == spool::STREAM_VERSION_1_0;
    const bool streamV11 = header.streamVersion == spool::STREAM_VERSION_1_1;
    bool beginPending = true;
    bool firstPage = true;
    // The walk reads the spool file once, front to back: what lies behind it leaves memory.
    platform::ReadBehind readBehind(view);

    for (; record.type != spool::RECORD_END; record = cursor.next()) {
        readBehind.done_up_to(record.offset);
        if (job.progressWindow) job.progressWindow->dispatch_one_message();
        if (job.cancelRequested) {
            cancel_job(job);
            return 1;
        }
        // Taken before the walk; not a drawing: it neither begins a page nor draws on one.
        if (record.type == spool::RECORD_FONT) continue;
        if (record.type == spool::RECORD_PAGE_SETUP && job.referenceDC) {
            const spool::PageSetupRecord setup = spool::parse_page_setup(record);
            job.referenceDC->reset(
                device_mode(setup.fieldMask, setup.orientation, setup.paperSize, setup.resolution));
            page =
                PageGeometry{setup.pageWidth, setup.pageHeight, setup.printable, setup.resolution};
            frame = frame_rectangle(*job.referenceDC, page.width, page.height);
        }

        if (streamV10) {
            // A 1.0 stream has no page-begin record: the first record after a page end begins
            // the next page.
            if (beginPending) {
                beginPending = false;
                if (firstPage) {
                    firstPage = false;
                } else {
                    end_page(job, targetFlags);
                }
                begin_page(job, job.referenceDC.get(), frame, page, targetFlags);
            }
            if (record.type == spool::RECORD_PAGE_END) beginPending = true;
            translate_record(job, record, page, targetFlags);
        } else if (streamV11) {
            if (record.type == spool::RECORD_PAGE_BEGIN) {
                begin_page(job, job.referenceDC.get(), frame, page, targetFlags);
            } else if (record.type == spool::RECORD_PAGE_END) {
                end_page(job, targetFlags);
            } else {
                translate_record(job, record, page, targetFlags);
            }
        }
    }

    if (job.cancelRequested) {
        cancel_job(job);
        return 1;
    }
    show_progress_text(job, TEXT_FINISHING);
    finish_translation(job, targetFlags);
    // The last page of a 1.0 stream ends here; a stream without a single record has none.
    if (streamV10 && !firstPage) end_page(job, targetFlags);
    job.referenceDC.reset();

    const bool documentComplete = close_document(job);
    deliver_output(job, header, names.documentName, outputKind, documentComplete);
    destroy_progress_window(job);
    return 1;
}

}  // namespace printconv
