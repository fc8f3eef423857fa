// fontconfig keeps its configuration and caches for the life of the process; releasing them at
// the end lets the leak checker see only what the code under test keeps.

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

namespace {

class FontconfigRelease : public ::testing::Environment {
  public:
    void TearDown() override { FcFini(); }
};

const auto* const fontconfigRelease =
    ::testing::AddGlobalTestEnvironment(new FontconfigRelease);  // gtest takes ownership

}  // namespace
