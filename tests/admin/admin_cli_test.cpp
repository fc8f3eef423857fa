// brevilo-admin as a user runs it, in a platform root of its own; what it stores is checked
// through the spooler, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../platform/temp_root.h"
#include "platform/spooler/spooler.h"
#include "tests/support/process.h"

namespace {

using brevilo_test::TempRoot;
using platform::ValueType;

struct AdminRun {
    // Stays -1 when the program could not be started or ended without an exit code, so neither
    // case can pass for the 0 of success.
    int status = -1;
    std::string out;
    std::string err;
};

// Reads in binary so the bytes arrive unchanged. A file that cannot be opened gives an empty
// string, not an error.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class AdminCli : public ::testing::Test {
  protected:
    // Runs the real program to its end with stdout and stderr sent to two files under the test's
    // root, then copies both into the result. Each run uses the same two file names, so what a
    // caller wants to keep must come from the returned struct, not from the files.
    AdminRun admin(std::vector<std::string> args) {
        const std::string program = BREVILO_BINARY_DIR "/bin/brevilo-admin";
        const auto outPath = root.path() / "out.txt";
        const auto errPath = root.path() / "err.txt";
        // The program path becomes argv[0]. The arguments are taken by value, so this insertion
        // leaves the caller's list, such as the const table of error cases, as it was.
        args.insert(args.begin(), program);
        AdminRun run;
        test_support::ProgramLaunch launch;
        launch.argv = args;
        launch.stdoutPath = outPath;
        launch.stderrPath = errPath;
        const pid_t pid = test_support::start_process(launch);
        if (pid < 0) return run;
        // The output files are read after this wait, because before it the program may still be
        // writing to them.
        const test_support::ProcessEnd end = test_support::wait_process(pid);
        run.status = end.exited ? end.exitStatus : -1;
        run.out = slurp(outPath);
        run.err = slurp(errPath);
        return run;
    }

    // Reads a printer value through the platform library in the test's own process, so a mistake
    // that the tool makes alike in writing and reading still shows. An unknown printer, a missing
    // value and a stored value of no bytes all give an empty vector; the type is checked just when
    // a value is found.
    std::vector<std::uint8_t> data(const std::string& name, ValueType expectedType) {
        auto printer = platform::Printer::open("KORVAL Brevilo");
        if (!printer) return {};
        auto value = printer->get_data(name);
        if (!value) return {};
        EXPECT_EQ(value->type, expectedType) << name;
        return value->data;
    }

    // googletest builds a new fixture for each test, so printers and settings do not carry over
    // and each test adds the printer it needs.
    TempRoot root;
};

TEST_F(AdminCli, AddPrinterAndSettingsReadBackWithTheirSizes) {
    AdminRun add = admin({"printer", "add", "KORVAL Brevilo"});
    ASSERT_EQ(add.status, 0) << add.err;
    EXPECT_EQ(admin({"printer", "list"}).out, "KORVAL Brevilo\n");

    // The command got nothing but a name, so the port, driver, processor and attributes expected
    // below are the ones it fills in by itself.
    auto info = platform::Printer::open("KORVAL Brevilo")->info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->portName, "LPT1:");
    EXPECT_EQ(info->driverName, "KORVAL BV Deu");
    EXPECT_EQ(info->printProcessor, "winprint");
    EXPECT_EQ(info->attributes, 0x40u);
    auto drivers = platform::enum_printer_drivers();
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_EQ(drivers[0].name, "KORVAL BV Deu");

    // The literal is split before the e because a hex escape takes in all hex digits that follow:
    // \x9Fe would be read as one escape.
    const std::string archive =
        "/tmp/Gr\xC3\xBC\xC3\x9F"
        "e";  // "/tmp/Grüße"
    ASSERT_EQ(
        admin({"setting", "set", "KORVAL Brevilo", "ArchiveDirectory", "--text", archive}).status,
        0);
    ASSERT_EQ(admin({"setting", "set", "KORVAL Brevilo", "Mail", "--number", "1"}).status, 0);

    AdminRun get = admin({"setting", "get", "KORVAL Brevilo", "ArchiveDirectory"});
    EXPECT_EQ(get.status, 0);
    // The size counts stored bytes, not those of the argument: ten characters at one byte each in
    // Windows-1252 plus the NUL make 11, while the UTF-8 text alone has 12. The text itself is
    // printed as UTF-8 again.
    EXPECT_EQ(get.out, "ArchiveDirectory: text \"" + archive + "\" (size 11)\n");
    EXPECT_EQ(admin({"setting", "get", "KORVAL Brevilo", "Mail"}).out, "Mail: number 1 (size 4)\n");

    // The stored form: text in Windows-1252 with its NUL, counts as 4-byte little-endian numbers.
    const std::string text(
        "/tmp/Gr\xFC\xDF"
        "e",
        10);
    std::vector<std::uint8_t> expected(text.begin(), text.end());
    expected.push_back(0);
    EXPECT_EQ(data("ArchiveDirectory", ValueType::String), expected);
    // The count is a value of its own, stored under the setting's name with Size appended.
    EXPECT_EQ(data("ArchiveDirectorySize", ValueType::Dword),
              (std::vector<std::uint8_t>{11, 0, 0, 0}));
    EXPECT_EQ(data("Mail", ValueType::Dword), (std::vector<std::uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(data("MailSize", ValueType::Dword), (std::vector<std::uint8_t>{4, 0, 0, 0}));

    // Damaged forms for tests of the reader: a 2-byte number, a count of 0 over present bytes.
    ASSERT_EQ(admin({"setting", "set", "KORVAL Brevilo", "Farb", "--hex", "01 00"}).status, 0);
    // An explicit --size replaces the computed count but leaves the data alone: the number 0 still
    // takes up 4 bytes while MailSize says 0.
    ASSERT_EQ(
        admin({"setting", "set", "KORVAL Brevilo", "Mail", "--number", "0", "--size", "0"}).status,
        0);
    EXPECT_EQ(data("FarbSize", ValueType::Dword), (std::vector<std::uint8_t>{2, 0, 0, 0}));
    EXPECT_EQ(data("MailSize", ValueType::Dword), (std::vector<std::uint8_t>{0, 0, 0, 0}));

    AdminRun list = admin({"setting", "list", "KORVAL Brevilo"});
    // Mail keeps its place ahead of Farb although it was set again later. The Size values get no
    // lines of their own, and the stored length is added for Mail, where it differs from the
    // count.
    EXPECT_EQ(list.out, "ArchiveDirectory: text \"" + archive +
                            "\" (size 11)\n"
                            "Mail: number 0 (size 0, 4 bytes stored)\n"
                            "Farb: hex 01 00 (size 2)\n");

    ASSERT_EQ(admin({"setting", "delete", "KORVAL Brevilo", "Farb"}).status, 0);
    // Deleting a setting must take its Size value along. The types passed here do not matter,
    // since data() returns before the type check when nothing is found.
    EXPECT_TRUE(data("Farb", ValueType::Binary).empty());
    EXPECT_TRUE(data("FarbSize", ValueType::Dword).empty());

    ASSERT_EQ(admin({"printer", "remove", "KORVAL Brevilo"}).status, 0);
    EXPECT_EQ(admin({"printer", "list"}).out, "");
}

TEST_F(AdminCli, OverlayListIsStoredInItsListForm) {
    ASSERT_EQ(admin({"printer", "add", "KORVAL Brevilo", "--port", "FILE:"}).status, 0);
    AdminRun set = admin({"overlays", "set", "KORVAL Brevilo", "--item", "/o/a.bmp", "10", "20",
                          "-1", "400", "1", "--item", "b", "0", "0", "0", "0", "0"});
    ASSERT_EQ(set.status, 0) << set.err;
    // A 16-bit count of 2, then for each item the path with its NUL and five 16-bit little-endian
    // numbers: -1 becomes FF FF, and 400, which is 0x190, becomes 90 01. The items take 19 and 12
    // bytes, 33 with the count.
    const std::vector<std::uint8_t> expected{2,  0, '/', 'o', '/',  'a',  '.',  'b',  'm', 'p', 0,
                                             10, 0, 20,  0,   0xFF, 0xFF, 0x90, 0x01, 1,   0,   'b',
                                             0,  0, 0,   0,   0,    0,    0,    0,    0,   0,   0};
    EXPECT_EQ(data("AuxiliarImages", ValueType::Binary), expected);
    // The cast to one byte holds while the list stays below 256 bytes; here the count is 33.
    EXPECT_EQ(data("AuxiliarImagesSize", ValueType::Dword),
              (std::vector<std::uint8_t>{static_cast<std::uint8_t>(expected.size()), 0, 0, 0}));
    EXPECT_EQ(platform::Printer::open("KORVAL Brevilo")->info()->portName, "FILE:");
}

TEST_F(AdminCli, RegistryAndProfileValues) {
    ASSERT_EQ(admin({"registry", "set", "HKCU\\Software\\Test", "Count", "--number", "7"}).status,
              0);
    EXPECT_EQ(admin({"registry", "get", "HKCU\\Software\\Test", "Count"}).out, "7\n");
    EXPECT_NE(admin({"registry", "get", "Software\\Test", "Count"}).status, 0);  // HKLM by default
    // Written without a root key and read back with HKLM in front, which shows that both spellings
    // reach the same key.
    ASSERT_EQ(admin({"registry", "set", "Software\\Test", "Name", "--text", "x"}).status, 0);
    EXPECT_EQ(admin({"registry", "get", "HKLM\\Software\\Test", "Name"}).out, "x\n");
    ASSERT_EQ(admin({"registry", "delete", "HKLM\\Software\\Test", "Name"}).status, 0);
    // A second delete of the same value must fail, which also proves that the first one removed
    // it.
    EXPECT_NE(admin({"registry", "delete", "HKLM\\Software\\Test", "Name"}).status, 0);

    ASSERT_EQ(admin({"profile", "set", "MAIL", "MAPI", "1"}).status, 0);
    EXPECT_EQ(admin({"profile", "get", "MAIL", "MAPI"}).out, "1\n");
    EXPECT_EQ(platform::profile_string("MAIL", "MAPI"), "1");
}

TEST_F(AdminCli, ErrorsNameTheProblem) {
    // The printer has to exist, so that the cases naming it fail for their own reason and not as
    // an unknown printer; it also makes the second add a duplicate.
    ASSERT_EQ(admin({"printer", "add", "KORVAL Brevilo"}).status, 0);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Printer names are matched with their case, so the lower-case spelling is unknown. The path
    // of 260 bytes is one over the limit, and 70000 does not fit a 16-bit number.
    const Case cases[] = {
        {{"setting", "set", "Nobody", "Mail", "--number", "1"}, "unknown printer \"Nobody\""},
        {{"setting", "get", "korval brevilo", "Mail"}, "unknown printer \"korval brevilo\""},
        {{"setting", "set", "KORVAL Brevilo", "Mail", "--number", "one"},
         "malformed number \"one\""},
        {{"setting", "set", "KORVAL Brevilo", "Mail"}, "--text, --number or --hex"},
        {{"setting", "set", "KORVAL Brevilo", "Mail", "--hex", "0"}, "malformed hex"},
        {{"setting", "get", "KORVAL Brevilo", "Nothing"}, "\"Nothing\" is not set"},
        {{"overlays", "set", "KORVAL Brevilo", "--item", std::string(260, 'p'), "0", "0", "0", "0",
          "0"},
         "has 260 bytes"},
        {{"overlays", "set", "KORVAL Brevilo", "--item", "a", "0", "0", "70000", "0", "0"},
         "malformed width \"70000\""},
        {{"printer", "add", "KORVAL Brevilo"}, "exists already"},
        {{"printer", "remove", "Nobody"}, "unknown printer"},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{"printer"}, "missing printer command"},
        {{}, "missing command"},
    };
    // A failure must show in three ways: a status other than 0, the message somewhere in stderr,
    // and an empty stdout, so that a script reading the output never takes an error for a value.
    for (const Case& c : cases) {
        AdminRun run = admin(c.args);
        SCOPED_TRACE(c.message);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // Nothing was stored by the failed commands.
    EXPECT_TRUE(platform::Printer::open("KORVAL Brevilo")->enum_data().empty());

    // Help that was asked for is a success and goes to stdout, unlike the missing command above.
    AdminRun help = admin({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("setting set PRINTER NAME"), std::string::npos);
}

}  // namespace
