#pragma once
// Helpers shared by the metafile tests: a temporary folder, hex dumps and a standard setup.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/emf/emf_reader.h"
#include "platform/emf/metafile_dc.h"

namespace emf_test {

// A folder of its own for one test, removed afterwards.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "emftestXXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::string hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    char two[3];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0 && i % 4 == 0) out += ' ';
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// An A4 page at 300 dpi on a reference device of the same size.
inline platform::emf::MetafileSetup a4_setup(std::string description = "KORVAL Brevilo") {
    platform::emf::MetafileSetup setup;
    setup.reference = {{2480, 3508}, {210, 297}};
    setup.frame = platform::emf::Rect{0, 0, 21000, 29700};
    setup.description = std::move(description);
    return setup;
}

// Records into memory, closes and parses; fails the test when any step does.
template <typename Draw>
platform::emf::EnhMetafile record(Draw draw,
                                  const platform::emf::MetafileSetup& setup = a4_setup()) {
    auto dc = platform::emf::MetafileDC::create_in_memory(setup);
    draw(*dc);
    EXPECT_TRUE(dc->close());
    std::string error;
    auto metafile = platform::emf::EnhMetafile::parse(dc->take_bytes(), &error);
    if (!metafile) throw std::runtime_error("recorded metafile refused: " + error);
    return std::move(*metafile);
}

inline std::vector<std::uint32_t> types_of(const platform::emf::EnhMetafile& metafile) {
    std::vector<std::uint32_t> types;
    for (const auto& r : metafile.records())
        types.push_back(r.type);
    return types;
}

}  // namespace emf_test
