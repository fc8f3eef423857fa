/*
 * Checks the print spooler's records: drivers, the printers that refer to them, and the typed data
 * attached to a printer. The fixture registers one driver in a fresh root before each test,
 * because a printer naming an unknown driver is refused. Changes made through one printer handle
 * reach the others, except a handle that has been told to hold its data. Removal runs the other
 * way round from setup: the printer goes first, then its driver.
 */
#include "platform/spooler/spooler.h"

#include <gtest/gtest.h>

#include "temp_root.h"

namespace {

using brevilo_test::TempRoot;
using platform::Printer;
using platform::ValueType;

// The environment is left unset; the stored record comes back with local_environment() filled in.
platform::DriverInfo3 bv_driver() {
    platform::DriverInfo3 driver;
    driver.version = 2;
    driver.name = "KORVAL BV Deu";
    driver.driverPath = "kvbvdekd.dll";
    driver.dataFile = "kvbvdecf.ppd";
    driver.configFile = "kvbvdeui.dll";
    // The driver, data and configuration files appear here again beside the extra program. The
    // round trip compares the whole vector, so order counts too.
    driver.dependentFiles = {"kvbvdekd.dll", "kvbvdeui.dll", "kvbvdesn.exe", "kvbvdecf.ppd"};
    return driver;
}

// Takes its driver name from the record in bv_driver(). The two strings must stay equal, or
// add_printer refuses every queue built here.
platform::PrinterInfo2 queue(const std::string& name) {
    platform::PrinterInfo2 info;
    info.printerName = name;
    info.portName = "LPT1:";
    info.driverName = "KORVAL BV Deu";
    info.printProcessor = "winprint";
    info.attributes = platform::PRINTER_ATTRIBUTE_LOCAL;
    return info;
}

class Spooler : public ::testing::Test {
  protected:
    // The root member is constructed before SetUp runs, so the driver lands in this test's own
    // store. A failed ASSERT here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(platform::add_printer_driver(bv_driver())); }
    TempRoot root;
};

TEST_F(Spooler, DriverRecordRoundTripsAndOwnsItsDirectory) {
    auto drivers = platform::enum_printer_drivers();
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_EQ(drivers[0].name, "KORVAL BV Deu");
    EXPECT_EQ(drivers[0].version, 2u);
    EXPECT_EQ(drivers[0].configFile, "kvbvdeui.dll");
    EXPECT_EQ(drivers[0].dependentFiles, bv_driver().dependentFiles);
    EXPECT_EQ(drivers[0].environment, platform::local_environment());
    EXPECT_EQ(platform::printer_driver_directory(),
              root.path() / "drivers" / platform::local_environment());
    EXPECT_TRUE(std::filesystem::is_directory(platform::printer_driver_directory()));

    // A path-like environment never becomes a folder outside the root.
    platform::DriverInfo3 bad = bv_driver();
    // The environment is used as a folder name below drivers, where \"..\" would lead back up to
    // the parent.
    bad.environment = "..";
    EXPECT_FALSE(platform::add_printer_driver(bad));
    EXPECT_TRUE(platform::printer_driver_directory("../x").empty());
}

TEST_F(Spooler, PrintersAreFoundByTheirExactName) {
    ASSERT_TRUE(platform::add_printer(queue("KORVAL Brevilo")));
    EXPECT_FALSE(platform::add_printer(queue("KORVAL Brevilo")));
    EXPECT_FALSE(platform::add_printer(queue("korval brevilo")));  // would share its key
    // A backslash separates registry keys, so such a name could not stand for a single key.
    EXPECT_FALSE(platform::add_printer(queue("A\\B")));
    platform::PrinterInfo2 noDriver = queue("Other");
    noDriver.driverName = "Missing";
    EXPECT_FALSE(platform::add_printer(noDriver));

    EXPECT_TRUE(Printer::open("KORVAL Brevilo"));
    // Adding and opening compare names differently: a name that differs just in case is refused as
    // a duplicate, but it does not open the existing printer either.
    EXPECT_FALSE(Printer::open("KORVAL BREVILO"));
    EXPECT_FALSE(Printer::open("korval brevilo"));

    auto info = Printer::open("KORVAL Brevilo")->info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->printerName, "KORVAL Brevilo");
    EXPECT_EQ(info->portName, "LPT1:");
    EXPECT_EQ(info->printProcessor, "winprint");
    EXPECT_EQ(info->attributes, 0x40u);

    auto printers = platform::enum_printers();
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0].printerName, "KORVAL Brevilo");

    // The driver is in use and stays; once the printer is gone it can go.
    EXPECT_FALSE(platform::delete_printer_driver("KORVAL BV Deu"));
    // Deleting needs the exact spelling as well. The printer survives this call, which is why the
    // next one still succeeds.
    EXPECT_FALSE(platform::delete_printer("korval brevilo"));
    EXPECT_TRUE(platform::delete_printer("KORVAL Brevilo"));
    EXPECT_TRUE(platform::enum_printers().empty());
    EXPECT_TRUE(platform::delete_printer_driver("KORVAL BV Deu"));
    EXPECT_FALSE(platform::delete_printer_driver("KORVAL BV Deu"));
}

TEST_F(Spooler, PrinterDataKeepsTypesBytesAndAgeOrder) {
    ASSERT_TRUE(platform::add_printer(queue("KORVAL Brevilo")));
    auto printer = Printer::open("KORVAL Brevilo");
    ASSERT_TRUE(printer);
    EXPECT_FALSE(printer->get_data("Mail"));
    EXPECT_TRUE(printer->enum_data().empty());

    const std::vector<std::uint8_t> text{'C', ':', 0xDF, 0};
    // The number 1 as four bytes with the lowest first; printer data takes raw bytes even for a
    // Dword.
    const std::vector<std::uint8_t> number{1, 0, 0, 0};
    const std::vector<std::uint8_t> odd{0xAA, 0x00};
    ASSERT_TRUE(printer->set_data("ArchiveDirectory", ValueType::Binary, text));
    ASSERT_TRUE(printer->set_data("Mail", ValueType::Dword, number));
    // The type is a label kept beside the bytes: this is marked as a string, yet its two bytes
    // must come back unaltered, zero included.
    ASSERT_TRUE(printer->set_data("MailSize", ValueType::String, odd));

    auto mail = printer->get_data("Mail");
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->type, ValueType::Dword);
    EXPECT_EQ(mail->data, number);
    EXPECT_EQ(printer->get_data("MailSize")->data, odd);
    EXPECT_EQ(printer->get_data("MailSize")->type, ValueType::String);

    ASSERT_TRUE(printer->delete_data("ArchiveDirectory"));
    ASSERT_TRUE(printer->set_data("ArchiveDirectory", ValueType::Binary, text));
    auto all = printer->enum_data();
    ASSERT_EQ(all.size(), 3u);
    // Written as ArchiveDirectory, Mail, MailSize; deleting and rewriting the first one leaves
    // Mail, MailSize, ArchiveDirectory.
    EXPECT_EQ(all[0].name, "Mail");
    EXPECT_EQ(all[2].name, "ArchiveDirectory");
    EXPECT_EQ(all[2].data, text);

    // Changing the description (as a driver move does) keeps the printer data.
    auto info = printer->info();
    info->driverName = "Changed";
    // No driver called Changed was registered: set_info accepts a name that add_printer would turn
    // down.
    ASSERT_TRUE(printer->set_info(*info));
    EXPECT_EQ(printer->info()->driverName, "Changed");
    EXPECT_EQ(printer->enum_data().size(), 3u);

    // A handle outliving its printer reads and writes nothing.
    ASSERT_TRUE(platform::delete_printer("KORVAL Brevilo"));
    EXPECT_FALSE(printer->get_data("Mail"));
    EXPECT_FALSE(printer->set_data("Mail", ValueType::Dword, number));
}

// A job's printer holds its data: what others change later is not seen by it (but by a printer
// opened afterwards), its own writes are, and names still compare without regard to case.
TEST_F(Spooler, HeldPrinterDataStaysAsItWasExceptForItsOwnWrites) {
    ASSERT_TRUE(platform::add_printer(queue("KORVAL Brevilo")));
    auto job = Printer::open("KORVAL Brevilo");
    auto other = Printer::open("KORVAL Brevilo");
    ASSERT_TRUE(job && other);
    const std::vector<std::uint8_t> one{1, 0, 0, 0};
    const std::vector<std::uint8_t> two{2, 0, 0, 0};
    ASSERT_TRUE(other->set_data("Farb", ValueType::Dword, one));
    ASSERT_TRUE(other->set_data("Swartz", ValueType::Dword, one));

    job->hold_data();
    // Copied after hold_data, so the copy has to carry the held values too and is checked beside
    // the original below.
    const Printer copy = *job;
    ASSERT_TRUE(other->set_data("Farb", ValueType::Dword, two));
    ASSERT_TRUE(other->delete_data("Swartz"));
    ASSERT_TRUE(other->set_data("Mail", ValueType::Dword, two));
    // The cast gives both list elements the same pointer type, without which the loop's list could
    // not be deduced. In the store Farb is now 2, Swartz is gone and Mail is new, while both held
    // printers still show Farb as 1, Swartz, and no Mail.
    for (const Printer* held : {static_cast<const Printer*>(&*job), &copy}) {
        ASSERT_TRUE(held->get_data("FARB"));
        EXPECT_EQ(held->get_data("FARB")->data, one);
        EXPECT_EQ(held->get_data("Farb")->name, "Farb");
        ASSERT_TRUE(held->get_data("swartz"));
        EXPECT_FALSE(held->get_data("Mail"));
        EXPECT_EQ(held->enum_data().size(), 2u);
    }
    // A printer opened now has nothing held and reads the 2 from the store.
    EXPECT_EQ(Printer::open("KORVAL Brevilo")->get_data("Farb")->data, two);

    // Its own writes: the store's present values are taken in, the others' changes with them.
    ASSERT_TRUE(job->set_data("Versenden", ValueType::Dword, one));
    EXPECT_EQ(job->get_data("Versenden")->data, one);
    // Before job's own write this was still 1; writing Versenden brought in the 2 that the other
    // handle had stored.
    EXPECT_EQ(job->get_data("Farb")->data, two);
    ASSERT_TRUE(job->delete_data("Versenden"));
    EXPECT_FALSE(job->get_data("Versenden"));
    // Two entries as before the write, but different ones: Farb and Mail now, where the held data
    // had Farb and Swartz.
    EXPECT_EQ(job->enum_data().size(), 2u);
}

}  // namespace
