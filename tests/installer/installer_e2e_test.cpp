// The installer program run silently ("/s") into a temporary platform root and home, with the
// sample archives (or damaged ones) beside a copy of the program; brevilo-admin sets the root
// up and undoes the installation from its log.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/spooler/spooler.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path BIN = fs::path(BREVILO_BINARY_DIR) / "bin";
// The driver folder and key of this machine's environment.
const std::string ENV = platform::local_environment();
const std::string DRIVERS_KEY = "System\\Drivers\\" + ENV + "\\";
const std::string UNINSTALL_KEY =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    "{4C7E19A2-3B58-4F0D-9E61-27D0B5A8C3F4}";

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Every path below a folder, relative and sorted.
std::vector<std::string> tree(const fs::path& dir) {
    std::vector<std::string> paths;
    if (!fs::exists(dir)) return paths;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        paths.push_back(e.path().lexically_relative(dir).string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Writes a tar archive of plain files, or of one hostile entry kind, with libarchive.
void write_tar(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& files,
               const std::vector<std::pair<std::string, std::string>>& symlinks = {}) {
    archive* out = archive_write_new();
    archive_write_set_format_pax_restricted(out);
    ASSERT_EQ(archive_write_open_filename(out, path.c_str()), ARCHIVE_OK);
    for (const auto& [name, text] : files) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(text.size()));
        archive_write_header(out, e);
        archive_write_data(out, text.data(), text.size());
        archive_entry_free(e);
    }
    for (const auto& [name, target] : symlinks) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_perm(e, 0777);
        archive_entry_set_symlink(e, target.c_str());
        archive_write_header(out, e);
        archive_entry_free(e);
    }
    archive_write_close(out);
    archive_write_free(out);
}

// A folder with its own platform root, home (with a desktop folder), temporary folder and a
// copy of the installer with the sample archives beside it.
class Installer : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "brevilo-inst-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        for (const char* sub : {"setup", "home/Desktop", "tmp", "run", "logs", "bin"}) {
            fs::create_directories(dir / sub);
        }
        // A recording lpadmin first on PATH, so that no test reaches the machine's CUPS.
        stand_in_lpadmin(0);
        fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
        for (const char* file : {"installer", "data.001", "data.002", "data.003"}) {
            fs::copy_file(BIN / file, dir / "setup" / file);
        }
        admin({"registry", "set", "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
               "--text", (dir / "programme").string()});
    }
    void TearDown() override { fs::remove_all(dir); }

    Outcome run(const fs::path& program, const std::vector<std::string>& args) {
        std::vector<std::string> argvText{program.string()};
        argvText.insert(argvText.end(), args.begin(), args.end());
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const bool replaced =
                entry.starts_with("HOME=") || entry.starts_with("XDG_") ||
                entry.starts_with("PATH=") || entry.starts_with("BREVILO_ROOT=") ||
                entry.starts_with("TMPDIR=") || entry.starts_with("DISPLAY=") ||
                entry.starts_with("WAYLAND_DISPLAY=") || entry.starts_with("QT_QPA_PLATFORM=");
            if (!replaced) envText.push_back(entry);
        }
        envText.push_back("HOME=" + (dir / "home").string());
        envText.push_back("BREVILO_ROOT=" + (dir / "root").string());
        envText.push_back("TMPDIR=" + (dir / "tmp").string());
        envText.push_back("XDG_RUNTIME_DIR=" + (dir / "run").string());
        envText.push_back("PATH=" + path);
        std::vector<char*> argv, envp;
        for (auto& a : argvText)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const fs::path out = dir / "logs" / ("out" + std::to_string(runs));
        const fs::path err = dir / "logs" / ("err" + std::to_string(runs++));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT, 0644);
        Outcome result;
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        result.out = read(out);
        result.err = read(err);
        return result;
    }
    Outcome install(const std::vector<std::string>& args) {
        return run(dir / "setup/installer", args);
    }
    Outcome admin(const std::vector<std::string>& args) {
        Outcome r = run(BIN / "brevilo-admin", args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }
    // One line per printer: name and driver.
    std::string printers() {
        std::string lines;
        std::istringstream names(admin({"printer", "list"}).out);
        for (std::string name; std::getline(names, name);)
            lines += name + "\n";
        return lines;
    }
    bool registry_has(const std::string& key, const std::string& value) {
        return run(BIN / "brevilo-admin", {"registry", "get", key, value}).status == 0;
    }
    // The stand-in lpadmin: appends its arguments, one a line, and "--" to lpadmin.log, then
    // exits with the given status. Beside it a stand-in lpstat that knows no queue.
    void stand_in_lpadmin(int status) {
        const fs::path script = dir / "bin" / "lpadmin";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '"
                              << (dir / "lpadmin.log").string() << "'\necho -- >> '"
                              << (dir / "lpadmin.log").string() << "'\nexit " << status << "\n";
        fs::permissions(script, fs::perms::owner_all);
        // And an lpstat that knows no queue, so that the machine's CUPS is not asked either.
        const fs::path lpstat = dir / "bin" / "lpstat";
        std::ofstream(lpstat) << "#!/bin/sh\necho 'lpstat: Invalid destination name' >&2\nexit 1\n";
        fs::permissions(lpstat, fs::perms::owner_all);
        path = (dir / "bin").string() + ":/usr/bin:/bin";
    }
    fs::path target() const { return dir / "programme" / "KORVAL Brevilo"; }
    fs::path driverDir() const { return dir / "root" / "drivers"; }
    fs::path startMenu() const { return dir / "home/.local/share/applications/KORVAL Brevilo"; }

    fs::path dir;
    std::string path;
    int runs = 0;
};

TEST_F(Installer, SilentInstallationAndItsUndoing) {
    // An old queue on the previous driver, with a setting of its own.
    admin({"printer", "add", "KORVAL Brevilo", "--driver", "KORVAL Brevilo"});
    admin({"setting", "set", "KORVAL Brevilo", "ArchiveDirectory", "--text", "/srv/archiv"});

    Outcome r = install({"/s"});
    ASSERT_EQ(r.status, 0) << r.err;

    EXPECT_EQ(tree(target()),
              (std::vector<std::string>{"Beispiel.doc", "Uninstal.dat", "Uninstal.exe",
                                        "dokumentation.pdf", "setup_start.htm", "start.htm"}));
    EXPECT_EQ(tree(driverDir()),
              (std::vector<std::string>{ENV, ENV + "/kvbvdecf.ppd", ENV + "/kvbvdekd.dll",
                                        ENV + "/kvbvdesn.exe", ENV + "/kvbvdeui.dll"}));
    // The queue moved to the new driver with its setting; none added; the old driver is gone.
    EXPECT_EQ(printers(), "KORVAL Brevilo\n");
    EXPECT_EQ(admin({"setting", "get", "KORVAL Brevilo", "ArchiveDirectory"}).out,
              "ArchiveDirectory: text \"/srv/archiv\" (size 12)\n");
    EXPECT_EQ(admin({"registry", "get", "System\\Printers\\KORVAL Brevilo", "Printer Driver"}).out,
              "KORVAL BV Deu\n");
    EXPECT_FALSE(registry_has(DRIVERS_KEY + "KORVAL Brevilo", "Driver"));
    EXPECT_EQ(admin({"registry", "get", DRIVERS_KEY + "KORVAL BV Deu", "Driver"}).out,
              "kvbvdekd.dll\n");

    EXPECT_EQ(tree(startMenu()),
              (std::vector<std::string>{"Beispieldokument.desktop", "Dokumentation.desktop",
                                        "Offline Info.desktop", "Uninstall.desktop"}));
    const std::string url = "file://" + dir.string() + "/programme/KORVAL%20Brevilo/";
    EXPECT_NE(read(startMenu() / "Uninstall.desktop").find("URL=" + url + "Uninstal.exe\n"),
              std::string::npos);
    EXPECT_EQ(
        read(dir / "home/Desktop/KORVAL Brevilo.desktop"),
        "[Desktop Entry]\nVersion=1.0\nType=Link\nName=KORVAL Brevilo\nURL=" + url + "start.htm\n");

    // The queue is registered with CUPS as a driverless queue on brevilo-printer's port; its
    // name (CUPS takes no blank) is kept with the uninstall entry.
    EXPECT_EQ(read(dir / "lpadmin.log"),
              "-p\nKORVAL_Brevilo\n-E\n-v\nipp://localhost:8631/ipp/print/KORVAL_Brevilo\n-m\n"
              "everywhere\n--\n");
    EXPECT_EQ(admin({"registry", "get", UNINSTALL_KEY, "CupsQueue"}).out, "KORVAL_Brevilo\n");
    EXPECT_EQ(admin({"registry", "get", UNINSTALL_KEY, "DisplayName"}).out, "KORVAL BV Deu\n");
    EXPECT_EQ(admin({"registry", "get", UNINSTALL_KEY, "UninstallString"}).out,
              target().string() + "/Uninstal.exe\n");

    std::string golden =
        read(fs::path(BREVILO_SOURCE_DIR) / "tests/fixtures/installer/Uninstal.golden.dat");
    ASSERT_FALSE(golden.empty());
    for (std::size_t at; (at = golden.find("@D@")) != std::string::npos;) {
        golden.replace(at, 3, dir.string());
    }
    EXPECT_EQ(read(target() / "Uninstal.dat"), golden);

    Outcome undo = admin({"uninstall", target().string()});
    EXPECT_NE(undo.out.find("removed CUPS queue KORVAL_Brevilo\n"), std::string::npos);
    EXPECT_NE(read(dir / "lpadmin.log").find("--\n-x\nKORVAL_Brevilo\n--\n"), std::string::npos);
    EXPECT_NE(undo.out.find("removed key HKLM\\" + UNINSTALL_KEY + "\n"), std::string::npos);
    EXPECT_NE(undo.out.find("absent key HKLM\\Software\\Vantrel\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "programme"));
    EXPECT_EQ(tree(dir / "home"), std::vector<std::string>{"Desktop"});
    EXPECT_FALSE(registry_has(UNINSTALL_KEY, "DisplayName"));
    // Driver and queue are not the log's: they stay.
    EXPECT_EQ(printers(), "KORVAL Brevilo\n");
}

TEST_F(Installer, WithoutCupsOrWhenItRefusesTheInstallationSaysSoAndGoesOn) {
    path = (dir / "empty").string();
    Outcome r = install({"/s"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("lpadmin not found"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(target() / "Uninstal.dat"));
    EXPECT_EQ(printers(), "KORVAL Brevilo\n");
    EXPECT_FALSE(registry_has(UNINSTALL_KEY, "CupsQueue"));

    // A CUPS that refuses the queue (here: lpadmin exits 1) is no failure either; no queue is
    // recorded for the uninstall.
    stand_in_lpadmin(1);
    r = install({"/s", "/f" + (dir / "again").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("lpadmin failed (exit status 1)"), std::string::npos) << r.err;
    EXPECT_FALSE(registry_has(UNINSTALL_KEY, "CupsQueue"));
    EXPECT_TRUE(fs::exists(dir / "again" / "Uninstal.dat"));
    Outcome undo = admin({"uninstall", (dir / "again").string()});
    EXPECT_EQ(undo.out.find("CUPS"), std::string::npos);
}

TEST_F(Installer, AGivenTargetIsUsedAsItStandsAndDSuppressesTheDesktopLink) {
    Outcome r = install({"/d", "/s", "/f" + (dir / "tools").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "tools" / "start.htm"));
    EXPECT_TRUE(fs::exists(dir / "tools" / "Uninstal.dat"));
    EXPECT_FALSE(fs::exists(target()));
    EXPECT_TRUE(tree(dir / "home/Desktop").empty());
    EXPECT_EQ(tree(startMenu()).size(), 4u);
    EXPECT_EQ(printers(), "KORVAL Brevilo\n");  // a fresh machine gets the queue
}

TEST_F(Installer, CommandLinesThatInstallNothing) {
    const std::string NO_DISPLAY =
        "installer: no display for the wizard; use /s to install silently\n";
    struct Case {
        std::vector<std::string> args;
        std::string inOut, inErr;
    };
    const Case cases[] = {
        // "/S" is not the silent switch; without a display the wizard cannot run.
        {{"/S"}, "", NO_DISPLAY},
        {{}, "", NO_DISPLAY},
        // Help ends the run before "/s" is seen; headless, its text goes to the debug output.
        {{"/d", "/?", "/s"}, "", "/? \t- Diese Hilfe\n/s \t- Silent mode\n/fPath"},
        {{"--help", "/s"}, "Usage: installer", ""},
    };
    for (const Case& c : cases) {
        Outcome r = install(c.args);
        EXPECT_EQ(r.status, 0);
        if (c.inErr == NO_DISPLAY) {
            EXPECT_EQ(r.err, NO_DISPLAY);  // that one line, nothing else
        }
        EXPECT_NE(r.out.find(c.inOut), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
        EXPECT_EQ(printers(), "");
        EXPECT_FALSE(fs::exists(dir / "programme"));
        EXPECT_FALSE(registry_has(UNINSTALL_KEY, "DisplayName"));
    }
}

TEST_F(Installer, ADriverArchiveWithAnotherCountInstallsNoPrinter) {
    write_tar(dir / "setup/data.002", {{"kvbvdekd.dll", "a"}, {"kvbvdeui.dll", "b"}, {"x", "c"}});
    Outcome r = install({"/s"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(printers(), "");
    EXPECT_FALSE(registry_has(DRIVERS_KEY + "KORVAL BV Deu", "Driver"));
    EXPECT_FALSE(fs::exists(dir / "programme"));
    // The program ends without the end phase: no uninstall entry.
    EXPECT_FALSE(registry_has(UNINSTALL_KEY, "DisplayName"));
    EXPECT_TRUE(tree(dir / "tmp").empty());  // the temporary copy is gone
}

TEST_F(Installer, AMissingProgramArchiveRollsBackTheFoldersAndKeepsTheDriver) {
    fs::remove(dir / "setup/data.003");
    Outcome r = install({"/s", "/f" + (dir / "deep/er/target").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fs::exists(dir / "deep"));
    EXPECT_EQ(printers(), "KORVAL Brevilo\n");
    EXPECT_TRUE(registry_has(DRIVERS_KEY + "KORVAL BV Deu", "Driver"));
    EXPECT_FALSE(registry_has(UNINSTALL_KEY, "DisplayName"));
    EXPECT_TRUE(tree(dir / "tmp").empty());
}

TEST_F(Installer, HostileProgramArchivesWriteNothingOutsideTheTarget) {
    write_tar(dir / "setup/data.003",
              {{"../x", "climbs"}, {dir.string() + "/abs", "absolute"}, {"start.htm", "ok"}},
              {{"escape", "../../.."}, {"etc", "/etc"}});
    Outcome r = install({"/s"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tree(target()), (std::vector<std::string>{"Uninstal.dat", "start.htm"}));
    EXPECT_FALSE(fs::exists(dir / "programme/x"));
    EXPECT_FALSE(fs::exists(dir / "abs"));
    // Only what was written is logged: undoing leaves the programme folder empty and gone.
    admin({"uninstall", target().string()});
    EXPECT_FALSE(fs::exists(dir / "programme"));
}

TEST_F(Installer, ADamagedLogRemovesNothing) {
    ASSERT_EQ(install({"/s"}).status, 0);
    const fs::path log = target() / "Uninstal.dat";
    const std::string good = read(log);
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        {good.substr(0, good.size() - 1), "text without its end"},
        {good + "\x07x\0"s, "unknown entry kind 7"},
        {good + "\x02Software\\K\0\x02\0"s, "key root cut short"},
        {good + "\x02Software\\K\0\x05\0\0\x80"s, "unknown key root"},
        {good + "\x00\0"s, "empty name"},
    };
    for (const auto& [bytes, why] : cases) {
        std::ofstream(log, std::ios::binary | std::ios::trunc) << bytes;
        Outcome r = run(BIN / "brevilo-admin", {"uninstall", target().string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
        EXPECT_TRUE(fs::exists(target() / "start.htm"));
    }
}

TEST_F(Installer, PlatformsPickTheirDriverSetAndAnUnknownOneFails) {
    admin({"profile", "set", "System", "Platform", "9x"});
    ASSERT_EQ(install({"/s"}).status, 0);
    EXPECT_EQ(tree(driverDir()),
              (std::vector<std::string>{ENV, ENV + "/kvbvdedv.drv", ENV + "/printconv.exe"}));
    EXPECT_EQ(admin({"registry", "get", DRIVERS_KEY + "KORVAL BV Deu", "Configuration File"}).out,
              "kvbvdedv.drv\n");

    // Another platform fails before the driver: the uninstall entry is still made, but with
    // logging off nothing is logged and no target folder exists for the log.
    fs::remove_all(dir / "programme");
    admin({"registry", "delete", UNINSTALL_KEY, "DisplayName"});
    admin({"profile", "set", "System", "Platform", "OS/2"});
    ASSERT_EQ(install({"/s"}).status, 0);
    EXPECT_TRUE(registry_has(UNINSTALL_KEY, "DisplayName"));
    EXPECT_FALSE(fs::exists(dir / "programme"));
}

}  // namespace
