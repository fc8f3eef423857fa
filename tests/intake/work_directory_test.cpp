#include "printconv/intake/work_directory.h"

#include <gtest/gtest.h>

#include "tests/support/printer_fixture.h"

namespace printconv {
namespace {

class WorkDirectoryTest : public brevilo_test::PrinterFixture {};

TEST_F(WorkDirectoryTest, CreatesEveryFolderOnTheWay) {
    const auto base = root() / "archiv" / "neu" / "tief";
    set_text("ArchiveDirectory", base.string() + "/");
    const auto workDir = prepare_work_directory(printer());
    EXPECT_EQ(workDir, base / "ZOvorivi");
    EXPECT_TRUE(std::filesystem::is_directory(workDir));
}

TEST_F(WorkDirectoryTest, MissingEmptyOrTooLongFallsBackToTheTemporaryDirectory) {
    const auto temp = root() / "tmp";
    std::filesystem::create_directories(temp);
    ::setenv("TMPDIR", temp.c_str(), 1);

    EXPECT_EQ(prepare_work_directory(printer()), temp / "ZOvorivi");
    set_text("ArchiveDirectory", "");
    EXPECT_EQ(prepare_work_directory(printer()), temp / "ZOvorivi");

    // 259 bytes are accepted, 260 refused.
    std::string accepted = (root() / "a").string();
    accepted += std::string(259 - accepted.size(), 'x');
    set_text("ArchiveDirectory", accepted);
    EXPECT_EQ(prepare_work_directory(printer()), std::filesystem::path(accepted) / "ZOvorivi");
    set_text("ArchiveDirectory", accepted + "y");
    EXPECT_EQ(prepare_work_directory(printer()), temp / "ZOvorivi");
    ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace printconv
