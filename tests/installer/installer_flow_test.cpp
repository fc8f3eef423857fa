// The order of the whole run as the screen sees it: wizard, progress window, warnings, the start
// page, for successful and failing runs; a recording screen stands in for the Qt one.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "../platform/temp_root.h"
#include "installer/installation.h"
#include "platform/codepage/codepage.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"

namespace {

namespace fs = std::filesystem;

// Stores the screen calls as text in one list, so a single vector comparison checks both which
// calls came and their order. keep_responsive is kept out of that list and only counted, because
// the number of repaints is not part of the expected order.
class RecordingUi : public installer::InstallerUi {
  public:
    bool finishWizard = true;
    // Plays the user's entries: it changes the options in place before run_wizard returns. It may
    // stay empty, and run_wizard tests for that because calling an empty std::function throws.
    std::function<void(installer::InstallerOptions&)> onWizard;
    std::vector<std::string> calls;
    int pumps = 0;

    bool run_wizard(installer::InstallerOptions& options) override {
        calls.push_back("wizard");
        if (onWizard) onWizard(options);
        return finishWizard;
    }
    void start_progress() override { calls.push_back("progress on"); }
    void stop_progress() override { calls.push_back("progress off"); }
    void keep_responsive() override { ++pumps; }
    void show_warning(const std::string& text) override { calls.push_back("warning " + text); }
    // Records the file name alone, since the folder is a temporary one and differs from run to
    // run.
    void open_document(const fs::path& document) override {
        calls.push_back("open " + document.filename().string());
    }
};

// One run and its expected result. The printer and the uninstall entry are separate flags because
// a failing run can leave either without the other: a missing program archive leaves the printer
// but no entry, an unknown platform the entry but no printer.
struct Case {
    const char* name;
    bool silent;
    bool finishWizard;
    std::function<void(const fs::path& setup)> prepare;
    std::vector<std::string> calls;
    bool printerInstalled;
    bool uninstallEntry;
};

TEST(InstallerFlow, TheScreenSeesTheRunInItsOrder) {
    const fs::path bin = fs::path(BREVILO_BINARY_DIR) / "bin";
    const Case cases[] = {
        {"finished",
         false,
         true,
         {},
         {"wizard", "progress on", "open setup_start.htm", "progress off"},
         true,
         true},
        {"cancelled", false, false, {}, {"wizard"}, false, false},
        {"driver archive short",
         false,
         true,
         [](const fs::path& setup) {
             // data.002 is already in place when this runs, so without overwrite_existing
             // copy_file would throw instead of replacing it.
             fs::copy_file(setup / "data.001", setup / "data.002",
                           fs::copy_options::overwrite_existing);
         },
         {"wizard", "progress on", "progress off", "warning Fehler beim kopieren der Dateien!"},
         false,
         false},
        {"program archive missing",
         false,
         true,
         [](const fs::path& setup) { fs::remove(setup / "data.003"); },
         {"wizard", "progress on", "progress off", "warning Fehler beim kopieren der Dateien!"},
         true,
         false},
        {"unknown platform",
         false,
         true,
         [](const fs::path&) { platform::set_profile_string("System", "Platform", "OS/2"); },
         {"wizard", "progress on", "progress off", "warning Die Installation ist fehlgeschlagen."},
         false,
         true},
        {"unknown platform, silent",
         true,
         true,
         [](const fs::path&) { platform::set_profile_string("System", "Platform", "OS/2"); },
         {},
         false,
         true},
    };
    // The installation runs inside the test process, so the working directory, HOME and PATH are
    // shared by all cases. The directory is put back after each run, the two variables after the
    // loop.
    const fs::path cwd = fs::current_path();
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    // No lpadmin to be found: the run never reaches the machine's CUPS.
    const char* pathVariable = std::getenv("PATH");
    // Copied into a string because the pointer from getenv may no longer be valid after the setenv
    // below.
    const std::string savedPath = pathVariable ? pathVariable : "";
    ::setenv("PATH", "/nonexistent-brevilo-bin", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        brevilo_test::TempRoot root;
        const fs::path setup = root.path() / "setup";
        fs::create_directories(setup);
        for (const char* file : {"data.001", "data.002", "data.003"}) {
            fs::copy_file(bin / file, setup / file);
        }
        // Has to follow the copying, as some cases remove or overwrite an archive that was just
        // copied.
        if (c.prepare) c.prepare(setup);
        ::setenv("HOME", (root.path() / "home").c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CONFIG_HOME");

        RecordingUi ui;
        ui.finishWizard = c.finishWizard;
        const std::string chosen = (root.path() / "chosen").string();
        // Replaces the "given" folder set below with "chosen". The two differ so that the check
        // after the run can tell which one was used.
        ui.onWizard = [&](installer::InstallerOptions& options) { options.targetDir = chosen; };
        installer::InstallerOptions options;
        options.silent = c.silent;
        options.targetDir = (root.path() / "given").string();
        installer::run_installation(options, ui, setup);
        fs::current_path(cwd);

        // The whole sequence must match, so an extra, missing or misplaced call fails. For the
        // silent run the list is empty: neither the wizard nor the progress window nor a warning
        // may appear, although the platform is unknown.
        EXPECT_EQ(ui.calls, c.calls);
        EXPECT_EQ(platform::Printer::open("KORVAL Brevilo").has_value(), c.printerInstalled);
        EXPECT_EQ(
            platform::RegistryKey::open(platform::Hive::LocalMachine,
                                        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                        "{4C7E19A2-3B58-4F0D-9E61-27D0B5A8C3F4}")
                .has_value(),
            c.uninstallEntry);
        // Picks out the "finished" case. Four calls alone would not do, since three failing runs
        // also make four; of these, two lack the printer and the one with a missing program
        // archive lacks the uninstall entry.
        if (c.calls.size() == 4 && c.printerInstalled && c.uninstallEntry) {
            // The wizard's folder is the one installed into; the screen stayed painted.
            EXPECT_TRUE(fs::exists(fs::path(chosen) / "Uninstal.dat"));
            EXPECT_FALSE(fs::exists(root.path() / "given"));
            EXPECT_GE(ui.pumps, 5);
        }
    }
    ::setenv("HOME", savedHome.c_str(), 1);
    ::setenv("PATH", savedPath.c_str(), 1);
}

// The CUPS queue for a printer named "Büro / Etage 2": a queue name CUPS takes, a device URI
// with its path percent-encoded in UTF-8 (as brevilo-printer serves the printer), and a queue
// of that name that prints elsewhere is the user's: it stays, and the next free name is taken
// and kept for the uninstall. Stand-ins for lpadmin (recording) and lpstat (answering from a
// folder of queues) come first on PATH, so the machine's CUPS is never asked.
TEST(InstallerFlow, TheCupsQueueKeepsTheUsersQueueAndEncodesItsUri) {
    const fs::path bin = fs::path(BREVILO_BINARY_DIR) / "bin";
    // The expected queue name, in UTF-8: the blank, slash and blank after "Büro" become three
    // underscores, the blank before "2" becomes one.
    const std::string base = "B\xC3\xBCro___Etage_2";
    // Built from the name without a suffix and expected in all cases: a queue registered as base +
    // "_2" still points to this same address.
    const std::string uri = "ipp://localhost:8631/ipp/print/B%C3%BCro___Etage_2";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> queues;  // name, device
        std::string registered;
    };
    // What decides is the device behind a taken name. With another device the name is left alone
    // and "_2", then "_3" is tried; in the last case the device equals the expected URI, so the
    // name is used again without a suffix.
    const Case cases[] = {
        {"no queue of that name", {}, base},
        {"the user's queue kept", {{base, "usb://Other/Printer"}}, base + "_2"},
        {"two of the user's queues kept",
         {{base, "usb://Other/Printer"}, {base + "_2", "socket://10.0.0.9"}},
         base + "_3"},
        {"an earlier installation's queue set up again", {{base, uri}}, base},
    };
    const fs::path cwd = fs::current_path();
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    const char* pathVariable = std::getenv("PATH");
    const std::string savedPath = pathVariable ? pathVariable : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        brevilo_test::TempRoot root;
        const fs::path setup = root.path() / "setup";
        const fs::path standIns = root.path() / "bin";
        const fs::path queues = root.path() / "queues";
        fs::create_directories(setup);
        fs::create_directories(standIns);
        fs::create_directories(queues);
        for (const char* file : {"data.001", "data.002", "data.003"}) {
            fs::copy_file(bin / file, setup / file);
        }
        const fs::path log = root.path() / "lpadmin.log";
        std::ofstream(standIns / "lpadmin")
            << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << log.string()
            << "'\necho -- >> '" << log.string() << "'\n";
        // Answers "-v NAME" from the file called NAME in the queues folder, whose content is the
        // device, as "device for NAME: DEVICE". Other arguments or a name without a file give the
        // error text and exit status 1, which stands for an unknown queue.
        std::ofstream(standIns / "lpstat")
            << "#!/bin/sh\n[ \"$1\" = -v ] && [ -f '" << queues.string()
            << "'/\"$2\" ] || { echo \"lpstat: Invalid destination name\" >&2; exit 1; }\n"
               "printf 'device for %s: %s\\n' \"$2\" \"$(cat '"
            << queues.string() << "'/\"$2\")\"\n";
        fs::permissions(standIns / "lpadmin", fs::perms::owner_all);
        fs::permissions(standIns / "lpstat", fs::perms::owner_all);
        for (const auto& [queue, device] : c.queues)
            std::ofstream(queues / queue) << device;
        ::setenv("PATH", (standIns.string() + ":/usr/bin:/bin").c_str(), 1);
        ::setenv("HOME", (root.path() / "home").c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CONFIG_HOME");

        RecordingUi ui;
        ui.onWizard = [](installer::InstallerOptions& options) {
            // The options take the name in the system code page, where "ü" is the single byte FC;
            // the printer is opened below under that spelling, while the queue name and URI are in
            // UTF-8.
            options.printerName = platform::utf8_to_system("B\xC3\xBCro / Etage 2");
        };
        installer::InstallerOptions options;
        options.targetDir = (root.path() / "given").string();
        installer::run_installation(options, ui, setup);
        fs::current_path(cwd);

        EXPECT_TRUE(platform::Printer::open("B\xFCro / Etage 2").has_value());
        std::ifstream in(log);
        const std::string recorded(std::istreambuf_iterator<char>(in), {});
        // Compares the entire log, so it also proves that lpadmin was called exactly once: a
        // second call would add its arguments and another "--".
        EXPECT_EQ(recorded, "-p\n" + c.registered + "\n-E\n-v\n" + uri + "\n-m\neverywhere\n--\n");
        const auto key =
            platform::RegistryKey::open(platform::Hive::LocalMachine,
                                        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                        "{4C7E19A2-3B58-4F0D-9E61-27D0B5A8C3F4}");
        // Must stop the test here, because the next line dereferences the optional.
        ASSERT_TRUE(key.has_value());
        // A missing value becomes an empty string, which equals no expected name and so shows up
        // as an ordinary mismatch.
        EXPECT_EQ(key->query_string("CupsQueue").value_or(""), c.registered);
    }
    ::setenv("HOME", savedHome.c_str(), 1);
    ::setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
