#pragma once
// The job-wide state of page translation, owned by the job context: what must survive from one
// record or page to the next (overlay images, held-back records, state caches).

#include "printconv/intake/job_context.h"

namespace printconv {

struct PageTranslation {
    // Overlay images are loaded once per job; filled in by the overlay translator.
};

// The job's page translation state, created on first use.
PageTranslation& page_translation(JobContext& job);

}  // namespace printconv
