/*
 * Opens shared libraries with dlopen and looks up their symbols; program_module_entry joins the
 * steps, from the program's folder to the file, the handle and the address, and stops with a
 * reason at the first that fails.
 */
#include "platform/os/loadable_module.h"

#include <dlfcn.h>

#include "platform/os/os.h"

namespace platform {

std::optional<LoadableModule> LoadableModule::load(const std::filesystem::path& file,
                                                   std::string& error) {
    // Local: the module's symbols do not take part in later lookups of other modules.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror may return null, and a std::string must not be assigned a null pointer.
        const char* reason = ::dlerror();
        error = reason != nullptr ? reason : "cannot be loaded";
        return std::nullopt;
    }
    return LoadableModule(handle);
}

void* LoadableModule::symbol(const char* name) const {
    return ::dlsym(handle_, name);
}

std::optional<std::filesystem::path> module_beside_program(const std::string& name) {
    auto program = own_program_path();
    if (!program) return std::nullopt;
    return program->parent_path() / name;
}

void* program_module_entry(const std::string& name, const char* entry, std::string& error) {
    const auto file = module_beside_program(name);
    if (!file) {
        error = "the program's folder is unknown";
        return nullptr;
    }
    const auto module = LoadableModule::load(*file, error);
    if (!module) return nullptr;
    // The address outlives `module`: its handle is not passed to dlclose when it goes out of
    // scope, so the code stays mapped.
    void* address = module->symbol(entry);
    if (address == nullptr) error = file->string() + " has no " + entry;
    return address;
}

}  // namespace platform
