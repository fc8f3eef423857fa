/*
 * Creates the job's translation state on first request and stores it in the job context with its
 * matching deleter.
 */
#include "printconv/pagexlate/page_translation.h"

namespace printconv {

namespace {

void delete_page_translation(PageTranslation* state) {
    delete state;
}

}  // namespace

PageTranslation& page_translation(JobContext& job) {
    if (!job.pageTranslation) {
        job.pageTranslation = PageTranslationPtr(new PageTranslation(), &delete_page_translation);
    }
    return *job.pageTranslation;
}

}  // namespace printconv
