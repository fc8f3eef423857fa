#pragma once
// The job-wide state of page translation, owned by the job context: what must survive from one
// record or page to the next (overlay images, held-back records, state caches).

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "platform/emf/metafile_dc.h"
#include "printconv/job/job_context.h"
#include "printconv/pagexlate/bitmaps.h"
#include "printconv/pagexlate/drawing_state.h"
#include "printconv/pagexlate/font_cache.h"
#include "printconv/pagexlate/font_selection_cache.h"
#include "printconv/pagexlate/image_reuse.h"
#include "printconv/pagexlate/mask_group_filter.h"
#include "printconv/pagexlate/metafile_characters.h"
#include "printconv/pagexlate/overlays.h"
#include "printconv/pagexlate/scan_trace.h"

namespace printconv {

// An open run of scan-line records (begin scan to end scan).
struct ScanRun {
    bool open = false;
    // Traces the run's spans into polygons when its pen is a plain one-pixel solid pen.
    std::unique_ptr<ScanTrace> trace;
    // Without a trace the spans go straight into the path; whether any did.
    bool pathStarted = false;
};

struct PageTranslation {
    // The overlay images, loaded once per job.
    OverlayImages overlays;
    // The bitmap band held back for the records that continue it.
    BitmapBands bitmapBands;
    // Small images kept open in the writer, placed again where a later page repeats them.
    ImageReuse imageReuse;

    // The page metafile being recorded (raster output), and its entry in the job's fileList.
    std::unique_ptr<platform::emf::MetafileDC> pageMetafileDC;
    std::optional<std::size_t> pageMetafileEntry;
    // Whether the PDF page was begun, so nothing is written between pages.
    bool pdfPageOpen = false;

    // Fonts realised for text records, kept for the whole job.
    FontCache fontCache;
    // The text records' font selections in the job's writer.
    FontSelectionCache fontSelections;
    // The system code page's characters for the page metafile's text, kept for the whole job.
    MetafileCharacters metafileCharacters;

    PdfStateCache pdfState;
    MetafileObjectCache metafileObjects;
    MaskGroupFilter maskFilter;
    ScanRun scanRun;

    // Reused for the point lists of metafile calls.
    std::vector<platform::emf::Point> pointScratch;
};

// The job's page translation state, created on first use.
PageTranslation& page_translation(JobContext& job);

}  // namespace printconv
