/*
 * Forwards a job's image pages to an entry point looked up by name in the raster module, or
 * reports why that failed.
 */
#include "printconv/delivery/raster_module.h"

#include <string>

#include "platform/debug/debug.h"
#include "platform/os/loadable_module.h"

namespace printconv {

namespace {

struct LoadedEntry {
    DeliverRasterPages entry = nullptr;
    std::string error;
};

LoadedEntry load_entry() {
    LoadedEntry loaded;
    // A lookup by name checks no types; the static_assert beside the entry's definition keeps this
    // cast valid.
    loaded.entry = reinterpret_cast<DeliverRasterPages>(
        platform::program_module_entry(RASTER_MODULE_FILE, RASTER_MODULE_ENTRY, loaded.error));
    return loaded;
}

}  // namespace

void deliver_raster_output(JobContext& job, const spool::SpoolHeader& header, bool mailMode,
                           std::string_view name, long& number, OutputKind outputKind) {
    // Initialised on the first call only, so a failed load also stays for the life of the process.
    static const LoadedEntry loaded = load_entry();
    if (loaded.entry != nullptr) {
        loaded.entry(job, header, mailMode, name, number, outputKind);
        return;
    }
    platform::debug_output("The page images cannot be made: " + loaded.error +
                           "; nothing is delivered and the spool file is kept.\n");
    job.keepSpoolFile = true;
}

}  // namespace printconv
