/*
 * Gives each test a platform root of its own. SetUp makes a temporary directory, points
 * BREVILO_ROOT at it, registers a driver and a printer there and keeps the printer open; TearDown
 * lets go of these before it deletes the directory. The text and number helpers turn their value
 * into bytes and end in the three-argument set_raw, which writes through the open printer. A
 * failed ASSERT_ there leaves only the helper: the test is marked failed, but its body goes on.
 */
#pragma once
// A platform root of its own with one printer "KORVAL Brevilo", and helpers that store settings
// in their two-value form ("NSize" and N) the way the driver's configuration does.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/bytes/bytes.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"

namespace brevilo_test {

class PrinterFixture : public ::testing::Test {
  protected:
    static constexpr const char* PRINTER = "KORVAL Brevilo";

    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "brevilo-intake-XXXXXX");
        // mkdtemp replaces the X's in place, so the string must be writable and root_ can be taken
        // from it only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        platform::close_registry();
        ::setenv("BREVILO_ROOT", root_.c_str(), 1);
        platform::DriverInfo3 driver;
        driver.name = "KORVAL BV Deu";
        ASSERT_TRUE(platform::add_printer_driver(driver));
        platform::PrinterInfo2 info;
        info.printerName = PRINTER;
        info.driverName = driver.name;
        info.portName = "LPT1:";
        ASSERT_TRUE(platform::add_printer(info));
        printer_ = platform::Printer::open(PRINTER);
        ASSERT_TRUE(printer_.has_value());
    }

    void TearDown() override {
        // The printer goes first, while the registry and the directory behind it still exist.
        printer_.reset();
        platform::close_registry();
        ::unsetenv("BREVILO_ROOT");
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // Valid only in a test body: a failed ASSERT_ in SetUp keeps the body from running, so
    // printer_ holds a value here.
    const platform::Printer& printer() const { return *printer_; }
    const std::filesystem::path& root() const { return root_; }

    // The value bytes with an explicit size value (which may disagree with them).
    void set_raw(const std::string& name, const std::vector<std::uint8_t>& bytes,
                 std::vector<std::uint8_t> sizeBytes) {
        ASSERT_TRUE(printer_->set_data(name + "Size", platform::ValueType::Binary, sizeBytes));
        ASSERT_TRUE(printer_->set_data(name, platform::ValueType::Binary, bytes));
    }
    void set_raw(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        set_raw(name, bytes, platform::le_bytes(static_cast<std::uint32_t>(bytes.size())));
    }
    void set_text(const std::string& name, const std::string& text) {
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        // The ending zero is stored and counted: "abc" gives four bytes and a size of 4.
        bytes.push_back(0);
        set_raw(name, bytes);
    }
    void set_number(const std::string& name, std::int32_t number) {
        set_raw(name, platform::le_bytes(number));
    }

  private:
    std::filesystem::path root_;
    std::optional<platform::Printer> printer_;
};

}  // namespace brevilo_test
