#include "printconv/delivery/raster_module.h"

#include <optional>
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
    const auto file = platform::module_beside_program(RASTER_MODULE_FILE);
    if (!file) {
        loaded.error = "the program's folder is unknown";
        return loaded;
    }
    // A loaded module stays until the process ends (LoadableModule), so its entry does too.
    const auto module = platform::LoadableModule::load(*file, loaded.error);
    if (!module) return loaded;
    loaded.entry = reinterpret_cast<DeliverRasterPages>(module->symbol(RASTER_MODULE_ENTRY));
    if (loaded.entry == nullptr) loaded.error = std::string(file->string()) + " has no entry";
    return loaded;
}

}  // namespace

void deliver_raster_output(JobContext& job, const spool::SpoolHeader& header, bool mailMode,
                           std::string_view name, long& number, OutputKind outputKind) {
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
