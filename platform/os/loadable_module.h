#pragma once
// A library loaded while the program runs, for a part that not every run needs (the windows of
// a program that mostly runs without a display). Every symbol is resolved at load time, so a
// module that does not fit the program is refused at once instead of failing in the middle of
// a job. A loaded module stays until the process ends: libraries like Qt leave exit handlers
// and threads behind that must not outlive their code.

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

class LoadableModule {
  public:
    // Loads the file; nullopt with the loader's reason in `error` when it cannot.
    static std::optional<LoadableModule> load(const std::filesystem::path& file,
                                              std::string& error);
    // The address of an exported symbol, or nullptr.
    void* symbol(const char* name) const;
    // Sets `function` to the exported function `name`; false, with the reason in `error`, when
    // the module has no such symbol.
    template <typename Function>
    bool bind(const char* name, Function& function, std::string& error) const {
        function = reinterpret_cast<Function>(symbol(name));
        if (function == nullptr) error = std::string("no ") + name;
        return function != nullptr;
    }

  private:
    explicit LoadableModule(void* handle) : handle_(handle) {}
    void* handle_;
};

// The file `name` in the folder of the running program, where its modules are installed.
std::optional<std::filesystem::path> module_beside_program(const std::string& name);

// The exported symbol `entry` of the program's module `name` (in the program's folder), loaded
// for the rest of the process; nullptr, with the reason in `error`, when it cannot be had.
void* program_module_entry(const std::string& name, const char* entry, std::string& error);

}  // namespace platform
