// Shell folders and links on the XDG conventions, and the platform family with its override.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/os/os.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "temp_root.h"

namespace {

namespace fs = std::filesystem;

// Sets or clears environment variables for one test and puts them back afterwards.
class EnvGuard {
  public:
    // Copies the old value before changing anything, as setenv may invalidate the pointer getenv
    // returned. An empty optional clears the variable, and a variable that was unset is remembered
    // as unset.
    void set(const char* name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvGuard() {
        // Undone backwards because a variable can be set more than once. HOME is saved first with
        // its original value and later with the test's folder; going forwards would leave the
        // test's folder in place.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ShellFolders, FollowTheXdgVariablesAndUserDirs) {
    brevilo_test::TempRoot scratch;
    const fs::path home = scratch.path() / "home";
    // The conf folder must exist before the loop below, since an ofstream creates the file but not
    // its folder.
    fs::create_directories(home / "conf");
    // Declared after scratch, so the environment is restored before the folder it points to goes
    // away.
    EnvGuard env;
    env.set("HOME", home.string());
    env.set("XDG_DATA_HOME", std::nullopt);
    env.set("XDG_CONFIG_HOME", std::nullopt);
    // With XDG_DATA_HOME unset the path falls back to .local/share below the home; once it is set,
    // applications comes directly below it.
    EXPECT_EQ(platform::shell_folder(platform::ShellFolder::Programs),
              home / ".local/share/applications");
    EXPECT_EQ(platform::shell_folder(platform::ShellFolder::Desktop), home / "Desktop");

    env.set("XDG_DATA_HOME", (home / "data").string());
    env.set("XDG_CONFIG_HOME", (home / "conf").string());
    EXPECT_EQ(platform::shell_folder(platform::ShellFolder::Programs), home / "data/applications");
    struct Case {
        const char* line;
        fs::path expected;
    };
    const Case cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"", home / "Schreibtisch"},
        {"XDG_DESKTOP_DIR=\"/srv/desk\"", "/srv/desk"},
        {"XDG_DESKTOP_DIR=\"$HOME\"", home / "Desktop"},  // the home is no desktop folder
        {"# XDG_DESKTOP_DIR=\"$HOME/x\"", home / "Desktop"},
    };
    for (const Case& c : cases) {
        // The temporary stream truncates the file and closes it at the end of the statement, so
        // shell_folder reads this case's lines and nothing from the case before. The music line
        // ahead of it checks that another folder's entry is passed over.
        std::ofstream(home / "conf/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
                                                    << c.line << "\n";
        EXPECT_EQ(platform::shell_folder(platform::ShellFolder::Desktop), c.expected) << c.line;
    }

    // The file left by the last case has its desktop line commented out, so Desktop depends on the
    // home alone and has nothing to fall back on, even with XDG_CONFIG_HOME still set.
    env.set("HOME", std::nullopt);
    env.set("XDG_DATA_HOME", std::nullopt);
    EXPECT_FALSE(platform::shell_folder(platform::ShellFolder::Programs));
    EXPECT_FALSE(platform::shell_folder(platform::ShellFolder::Desktop));
}

TEST(ShellLinks, AreDesktopEntriesOfTypeLinkWithAnEscapedFileUrl) {
    brevilo_test::TempRoot scratch;
    const fs::path link = scratch.path() / "Offline Info.desktop";
    // The entry's name is the link's file name without its extension. In the URL the slashes stay,
    // the space becomes %20, # becomes %23 so that it does not start a fragment, and ä is escaped
    // as its two UTF-8 bytes, %C3%A4.
    ASSERT_TRUE(platform::make_link("/opt/KORVAL Brevilo/start#1ä.htm", link));
    EXPECT_EQ(read(link),
              "[Desktop Entry]\nVersion=1.0\nType=Link\nName=Offline Info\n"
              "URL=file:///opt/KORVAL%20Brevilo/start%231%C3%A4.htm\n");
    // Saving again replaces the link; a folder that is missing fails.
    ASSERT_TRUE(platform::make_link("/b", link));
    EXPECT_NE(read(link).find("URL=file:///b\n"), std::string::npos);
    EXPECT_FALSE(platform::make_link("/b", scratch.path() / "missing" / "x.desktop"));
}

TEST(OsPlatform, IsNtUnlessTheProfileSaysOtherwise) {
    brevilo_test::TempRoot root;
    // No setting at all means Nt, whereas a setting that is not recognised means Unknown. The
    // match is exact: "NT" counts and "nt" does not.
    EXPECT_EQ(platform::os_platform(), platform::OsPlatform::Nt);
    const std::pair<const char*, platform::OsPlatform> cases[] = {
        {"9x", platform::OsPlatform::Windows9x},
        {"NT", platform::OsPlatform::Nt},
        {"nt", platform::OsPlatform::Unknown},
        {"OS/2", platform::OsPlatform::Unknown},
    };
    for (const auto& [value, expected] : cases) {
        ASSERT_TRUE(platform::set_profile_string("System", "Platform", value));
        EXPECT_EQ(platform::os_platform(), expected) << value;
    }
    ASSERT_TRUE(platform::own_program_path());
    // Tied to the name of the test executable: renaming that build target makes this line fail.
    EXPECT_EQ(platform::own_program_path()->filename(), "platform_tests");
}

}  // namespace
