// The installer's parts without a screen: the command line, the log and its undoing, the printer
// installation on the spooler, and the default target folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../platform/temp_root.h"
#include "installer/command_line.h"
#include "installer/installation.h"
#include "installer/printer_install.h"
#include "installer/shortcuts.h"
#include "installer/uninstall_log.h"
#include "platform/os/os.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/spooler/spooler.h"

namespace {

namespace fs = std::filesystem;
using installer::CommandLineAction;
using installer::InstallerOptions;
using installer::LogKind;

// Each row runs on fresh options, so the expected values are the defaults plus whatever the
// arguments changed. Start menu links and the printer name must keep their defaults in every row,
// since no argument in the table touches them.
TEST(CommandLine, ArgumentsAreWholeCaseSensitiveAndHandledInOrder) {
    struct Case {
        std::vector<std::string> args;
        CommandLineAction action;
        bool silent;
        std::string targetDir;
        bool desktopLink;
    };
    // The third row holds near misses (wrong case, wrong dash, extra characters), which are passed
    // over without an error. A bare "/f" gives an empty folder, and of two "/f" the later wins.
    // Help ends the handling on the spot: in "/d", "/?", "/s" the desktop link is already off but
    // silent is not yet on, and in "/s", "--help", "/d" the "/d" is never reached.
    const Case cases[] = {
        {{}, CommandLineAction::Run, false, "", true},
        {{"/s", "/f/srv/tools"}, CommandLineAction::Run, true, "/srv/tools", true},
        {{"/S", "/D", "/F/x", "-s", "/s2", "s"}, CommandLineAction::Run, false, "", true},
        {{"/d", "/f"}, CommandLineAction::Run, false, "", false},
        {{"/fa b", "/fsecond"}, CommandLineAction::Run, false, "second", true},
        {{"/d", "/?", "/s"}, CommandLineAction::ShowHelp, false, "", false},
        {{"/s", "--help", "/d"}, CommandLineAction::PrintUsage, true, "", true},
    };
    for (const Case& c : cases) {
        InstallerOptions options;
        EXPECT_EQ(installer::handle_command_line(c.args, options), c.action);
        EXPECT_EQ(options.silent, c.silent);
        EXPECT_EQ(options.targetDir, c.targetDir);
        EXPECT_EQ(options.desktopLink, c.desktopLink);
        EXPECT_TRUE(options.startMenuLinks);
        EXPECT_EQ(options.printerName, "KORVAL Brevilo");
    }
    EXPECT_STREQ(installer::HELP_TEXT,
                 "/? \t- Diese Hilfe\n/s \t- Silent mode\n/fPath \t- Zielverzeichnis\n/d \t- "
                 "Unterdrückt die Verknüpfung auf dem Desktop");
}

TEST(UninstallLog, LogsOnlyWhileOnAndWritesNewestFirst) {
    installer::UninstallLog log;
    // Dropped, not queued: turning logging on later does not bring this entry back.
    log.add_log_entry(LogKind::File, "/ignored");
    EXPECT_TRUE(log.entries().empty());
    log.set_logging(true);
    log.add_log_entry(LogKind::Directory, "/t");
    log.add_log_entry(LogKind::File, "/t/a");
    log.add_log_entry(LogKind::RegistryKey, "Software\\K", installer::ROOT_LOCAL_MACHINE);
    using namespace std::string_literals;
    // One record is a kind byte (0 file, 1 directory, 2 registry key), the text and a terminating
    // zero. A registry key is followed by its root as four bytes, low byte first: 02 00 00 80 is
    // 0x80000002. The s suffix keeps the embedded zeros, at which a plain C string would end.
    EXPECT_EQ(log.log_bytes(),
              "\x02Software\\K\0\x02\0\0\x80"s
              "\x00/t/a\0"s
              "\x01/t\0"s);
    log.free_log();
    EXPECT_EQ(log.log_bytes(), "");
}

TEST(UninstallLog, RollbackRemovesFilesEmptyFoldersAndLeafKeysOnly) {
    brevilo_test::TempRoot root;
    const fs::path t = root.path() / "t";
    installer::UninstallLog log;
    log.set_logging(true);
    // Creates and logs t, t/a and t/a/b, outermost first. Undoing the log from its newest entry
    // therefore meets the deepest folder first, when its parents still hold it.
    installer::create_folders_logged((t / "a" / "b").string(), log);
    ASSERT_TRUE(fs::is_directory(t / "a" / "b"));
    std::ofstream(t / "a" / "b" / "logged.txt") << "x";
    std::ofstream(t / "a" / "foreign.txt") << "not ours";
    // Logged after its folder, so the rollback deletes the file before it tries the folder, which
    // must be empty by then.
    log.add_log_entry(LogKind::File, (t / "a" / "b" / "logged.txt").string());
    // The child key makes Software\P a key that is no leaf. Software\Leaf has none below it, and
    // Software\Missing is logged further down without ever being created, so the rollback must get
    // past an entry with nothing to remove.
    ASSERT_TRUE(platform::RegistryKey::create(platform::Hive::LocalMachine, "Software\\P\\Child"));
    ASSERT_TRUE(platform::RegistryKey::create(platform::Hive::LocalMachine, "Software\\Leaf"));
    log.add_log_entry(LogKind::RegistryKey, "Software\\P", installer::ROOT_LOCAL_MACHINE);
    log.add_log_entry(LogKind::RegistryKey, "Software\\Leaf", installer::ROOT_LOCAL_MACHINE);
    log.add_log_entry(LogKind::RegistryKey, "Software\\Missing", installer::ROOT_LOCAL_MACHINE);

    // The undoing goes Missing, Leaf, P, logged.txt, b, a, t. The folder b is empty once its file
    // is gone and disappears; a still holds foreign.txt and stays, and so does t above it.
    log.rollback_log();
    EXPECT_FALSE(fs::exists(t / "a" / "b"));
    EXPECT_TRUE(fs::exists(t / "a" / "foreign.txt"));  // a folder with foreign files stays
    EXPECT_TRUE(platform::RegistryKey::open(platform::Hive::LocalMachine, "Software\\P"));
    EXPECT_FALSE(platform::RegistryKey::open(platform::Hive::LocalMachine, "Software\\Leaf"));
    // Folders created: every missing one on the way, the root's own parent was there already.
    ASSERT_GE(log.entries().size(), 3u);
    // The entries are still in the log after the rollback, and entries() lists them oldest first,
    // the reverse of the order in log_bytes().
    EXPECT_EQ(log.entries()[0].text, t.string());
    EXPECT_EQ(log.entries()[2].text, (t / "a" / "b").string());
}

// A platform root with an old queue on the previous driver, holding printer data.
class PrinterInstall : public ::testing::Test {
  protected:
    // The driver is registered before the queue that names it. Tests call this more than once, so
    // adding the same driver again has to succeed as well. A failed ASSERT here leaves only this
    // helper; the calling test goes on.
    void add_old_queue(const std::string& name) {
        platform::DriverInfo3 previous;
        previous.name = installer::PREVIOUS_DRIVER_NAME;
        ASSERT_TRUE(platform::add_printer_driver(previous));
        platform::PrinterInfo2 info;
        info.printerName = name;
        info.portName = "LPT1:";
        info.driverName = installer::PREVIOUS_DRIVER_NAME;
        info.printProcessor = "winprint";
        info.attributes = platform::PRINTER_ATTRIBUTE_LOCAL;
        ASSERT_TRUE(platform::add_printer(info));
        auto printer = platform::Printer::open(name);
        // Printer data are raw bytes: the string carries its own terminating zero, and the number
        // below is the value 1 in four bytes, low byte first.
        ASSERT_TRUE(
            printer->set_data("ArchiveDirectory", platform::ValueType::String, {'/', 'a', 0}));
        ASSERT_TRUE(printer->set_data("Mail", platform::ValueType::Dword, {1, 0, 0, 0}));
    }
    // Names come back in the spooler's own order, and the tests compare whole vectors, so a
    // changed order of queues fails them too.
    static std::vector<std::string> printers_on(const std::string& driver) {
        std::vector<std::string> names;
        for (const auto& p : platform::enum_printers()) {
            if (p.driverName == driver) names.push_back(p.printerName);
        }
        return names;
    }

    brevilo_test::TempRoot root;
};

TEST_F(PrinterInstall, DriverSetsFollowThePlatform) {
    auto nt = installer::driver_set_for(platform::OsPlatform::Nt);
    auto old = installer::driver_set_for(platform::OsPlatform::Windows9x);
    // Both sets are dereferenced below, so a missing one has to stop the test here. An unknown
    // platform has no set at all.
    ASSERT_TRUE(nt && old);
    EXPECT_FALSE(installer::driver_set_for(platform::OsPlatform::Unknown));
    EXPECT_EQ(nt->archive, "data.002");
    EXPECT_EQ(nt->fileCount, 4);
    EXPECT_EQ(nt->description.version, 2u);
    EXPECT_EQ(nt->description.driverPath, "kvbvdekd.dll");
    EXPECT_EQ(nt->description.dataFile, "kvbvdecf.ppd");
    EXPECT_EQ(nt->description.configFile, "kvbvdeui.dll");
    // The dependent files name the driver, configuration and data files again, and their number
    // equals fileCount: four here, two in the older set, where one .drv file is also the
    // configuration file.
    EXPECT_EQ(
        nt->description.dependentFiles,
        (std::vector<std::string>{"kvbvdekd.dll", "kvbvdeui.dll", "kvbvdesn.exe", "kvbvdecf.ppd"}));
    EXPECT_EQ(old->archive, "data.001");
    EXPECT_EQ(old->fileCount, 2);
    EXPECT_EQ(old->description.version, 0u);
    EXPECT_EQ(old->description.configFile, "kvbvdedv.drv");
    EXPECT_EQ(old->description.dependentFiles,
              (std::vector<std::string>{"kvbvdedv.drv", "printconv.exe"}));
}

TEST_F(PrinterInstall, OldQueuesMoveWithTheirDataAndTheQueueIsAddedWhenAsked) {
    struct Case {
        bool printerExists;
        bool addUnderNewName;
        std::string printerName;
        std::vector<std::string> onNewDriver;
    };
    const Case cases[] = {
        // Fresh machine: the queue is added.
        {false, false, "KORVAL Brevilo", {"KORVAL Brevilo"}},
        // Queue exists, driver only: moved, nothing added.
        {true, false, "KORVAL Brevilo", {"KORVAL Brevilo", "Buchhaltung"}},
        // Queue exists, a further one asked for.
        {true, true, "KORVAL 2", {"KORVAL Brevilo", "Buchhaltung", "KORVAL 2"}},
    };
    for (const Case& c : cases) {
        // A second root inside the fixture's own, made anew for each row. The rows reuse the same
        // queue names and compare complete lists, so queues left by an earlier row would break
        // them.
        brevilo_test::TempRoot fresh;
        if (c.printerExists) {
            add_old_queue("KORVAL Brevilo");
            add_old_queue("Buchhaltung");  // another name on the previous driver moves too
        }
        InstallerOptions options;
        options.printerExists = c.printerExists;
        options.addUnderNewName = c.addUnderNewName;
        options.printerName = c.printerName;
        ASSERT_TRUE(installer::install_printer(
            options, *installer::driver_set_for(platform::OsPlatform::Nt)));
        // Moved queues keep their places and a new one comes last. In the second row the printer
        // name is that of an existing queue, yet it appears just once: it was moved, not added.
        EXPECT_EQ(printers_on("KORVAL BV Deu"), c.onNewDriver);
        EXPECT_TRUE(printers_on(installer::PREVIOUS_DRIVER_NAME).empty());
        for (const auto& driver : platform::enum_printer_drivers()) {
            EXPECT_NE(driver.name, installer::PREVIOUS_DRIVER_NAME);  // deleted
        }
        // In the second row this opens the moved queue, in the others the added one. Both must end
        // up with the same port, print processor and attributes; the moved one got its 0x40 as
        // PRINTER_ATTRIBUTE_LOCAL in add_old_queue.
        auto added = platform::Printer::open(c.printerName)->info();
        EXPECT_EQ(added->portName, "LPT1:");
        EXPECT_EQ(added->printProcessor, "winprint");
        EXPECT_EQ(added->attributes, 0x40u);
        if (c.printerExists) {
            // Checked on the queue the options do not name, which shows that the data survive the
            // move for every queue on the previous driver, with type and bytes unchanged.
            auto data = platform::Printer::open("Buchhaltung")->enum_data();
            ASSERT_EQ(data.size(), 2u);
            EXPECT_EQ(data[0].name, "ArchiveDirectory");
            EXPECT_EQ(data[0].type, platform::ValueType::String);
            EXPECT_EQ(data[1].data, (std::vector<std::uint8_t>{1, 0, 0, 0}));
        }
    }
}

TEST_F(PrinterInstall, AQueueThatCannotBeAddedFailsTheInstallation) {
    add_old_queue("KORVAL Brevilo");
    InstallerOptions options;
    options.printerExists = true;
    options.addUnderNewName = true;
    options.printerName = "KORVAL Brevilo";  // taken
    // Adding the queue comes last, after the driver and the move. Its failure makes the result
    // false but takes back neither of the earlier steps, as the checks below show.
    EXPECT_FALSE(installer::install_printer(
        options, *installer::driver_set_for(platform::OsPlatform::Windows9x)));
    // The driver is in and the old queue moved even so.
    EXPECT_EQ(printers_on("KORVAL BV Deu"), std::vector<std::string>{"KORVAL Brevilo"});
    EXPECT_EQ(platform::enum_printer_drivers().at(0).driverPath, "kvbvdedv.drv");
}

TEST(DefaultTarget, ProgramFilesDirElseTheMachineOrUserFolder) {
    brevilo_test::TempRoot root;
    // The expected folder depends on who runs the test: /opt for an administrator, otherwise the
    // user's data folder. Both branches are thus covered only by running it under both kinds of
    // account.
    const std::string fallback =
        platform::running_as_administrator() ? "/opt" : platform::xdg_data_home()->string();
    // Checked before the ProgramFilesDir value is written, so this is the case of a missing value.
    EXPECT_EQ(installer::default_target_dir(), fallback + "/KORVAL Brevilo");
    auto key = platform::RegistryKey::create(platform::Hive::LocalMachine,
                                             "Software\\Microsoft\\Windows\\CurrentVersion");
    // A trailing slash is not doubled. The last two rows are the length limit: a slash and 258
    // letters make 259 characters, 260 with the terminating zero, and are taken; one letter more
    // is refused, and the fallback is used instead of a shortened path.
    const std::pair<std::string, std::string> cases[] = {
        {"/srv/programme", "/srv/programme/KORVAL Brevilo"},
        {"/srv/programme/", "/srv/programme/KORVAL Brevilo"},
        {"/" + std::string(258, 'p'), "/" + std::string(258, 'p') + "/KORVAL Brevilo"},
        {"/" + std::string(259, 'p'), fallback + "/KORVAL Brevilo"},  // did not fit the buffer
    };
    for (const auto& [value, expected] : cases) {
        ASSERT_TRUE(key->set_string("ProgramFilesDir", value));
        EXPECT_EQ(installer::default_target_dir(), expected);
    }
}

}  // namespace
