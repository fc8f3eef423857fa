/*
 * Turns a font record into a face registered with the platform, through a row of checks that each
 * end in one debug line and leave the job's font table as it was. The record's characters are
 * stored last, so an entry made here has a registered program behind it.
 */
#include "printconv/pagexlate/job_fonts.h"

#include <string>

#include "platform/debug/debug.h"
#include "platform/gdi/font.h"
#include "printconv/pagexlate/truetype/truetype_font.h"
#include "printconv/spool/font_records.h"
#include "printconv/spool/spool_error.h"

namespace printconv {

namespace {

// Names the record by its offset, which is at hand even when parsing failed and there is no face
// name.
void refuse(const spool::Record& record, const std::string& why) {
    platform::debug_output("Font record at " + std::to_string(record.offset) + " refused: " + why +
                           "\n");
}

}  // namespace

void take_job_font(JobContext& job, const spool::Record& record) {
    spool::FontRecord font;
    try {
        font = spool::parse_font_record(record);
    } catch (const spool::SpoolFormatError& error) {
        refuse(record, error.what());
        return;
    }
    if (font.format != spool::FONT_PROGRAM_TRUETYPE) {
        refuse(record, "program format " + std::to_string(font.format));
        return;
    }
    // The slot completion reads the program as a TrueType font; one it cannot read would leave
    // every text of the face without a font.
    if (!parse_truetype(font.program)) {
        refuse(record, "the program is not a TrueType font that can be read");
        return;
    }
    // The first program of a face wins. Testing before the registration keeps a repeated name from
    // reaching the platform, so the stored characters still belong to the program registered with
    // them.
    if (job.jobFonts.contains(font.faceName)) {
        refuse(record, "the face \"" + font.faceName + "\" came with the job already");
        return;
    }
    if (!platform::register_job_font(font.faceName, font.program)) {
        refuse(record, "the program cannot be loaded");
        return;
    }
    job.jobFonts.emplace(font.faceName, font.characters);
}

}  // namespace printconv
