#pragma once
// A platform root of its own for one test: a fresh temporary directory as BREVILO_ROOT, with the
// registry connection closed on the way in and out so no state leaks between tests.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/registry/registry.h"

namespace brevilo_test {

class TempRoot {
  public:
    TempRoot() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brevilo-test-XXXXXX");
        if (const char* dir = ::mkdtemp(pattern.data())) path_ = dir;
        if (const char* old = std::getenv("BREVILO_ROOT")) previous_ = old;
        platform::close_registry();
        ::setenv("BREVILO_ROOT", path_.c_str(), 1);
    }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;
    ~TempRoot() {
        platform::close_registry();
        if (previous_) {
            ::setenv("BREVILO_ROOT", previous_->c_str(), 1);
        } else {
            ::unsetenv("BREVILO_ROOT");
        }
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    std::optional<std::string> previous_;
};

}  // namespace brevilo_test
