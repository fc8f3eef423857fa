// fontconfig's answers kept between runs: the file refuses damage, and a later run chooses the
// font fontconfig would choose, also after a font was installed or removed.

#include "platform/gdi/font_match_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::FontMatches;

// Checks the kept font answers at three levels: the text form, the test whether answers are still
// current, and whole runs of a probe program. The sample built here goes through formatting and
// parsing and is the base for the damaged texts. Currency depends on the fontconfig version, the
// environment and the stamps of the font folders together. The last test gives the probe its own
// font folder and cache folder, so that its runs share nothing but what lies on disk.
FontMatches sample() {
    FontMatches m;
    m.fontconfigVersion = "21401";
    // An unset variable and one set to nothing are different states, and the file must keep them
    // apart.
    m.environment = {{"LANG", "de_DE.UTF-8"}, {"FC_LANG", std::nullopt}, {"HOME", ""}};
    m.stamps.push_back({"/etc/fonts/conf.d", true, 42, 4096, 1700000000123456789});
    m.stamps.push_back({"/home/a b/.fonts", false, 0, 0, 0});
    m.choices[{"Arial", 700, true}] = {"/usr/share/fonts/x/Sans Bold%.ttf", 2, "Liberation Sans"};
    // The text form has one entry per line with fields parted by spaces, so tabs and line breaks
    // in a name must be escaped to survive.
    m.choices[{"Face\twith\ncontrols", 400, false}] = {"", 0, ""};  // nothing matched
    m.trueTypeFaces["Arial"] = false;
    m.trueTypeFaces["Liberation Sans"] = true;
    // The third state beside yes and no must survive the round trip too.
    m.trueTypeFaces["None Such"] = std::nullopt;
    return m;
}

TEST(FontMatchFile, RoundTripsAndRefusesWhatIsDamaged) {
    const std::string good = platform::format_font_matches(sample());
    auto parsed = platform::parse_font_matches(good);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, sample());

    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        // If the format's wording changes, this fails and names the string, so a case cannot pass
        // for lack of the text it meant to damage.
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // Apart from the empty and the oversized text, the entries start from the good text and spoil
    // one thing, so a refusal points to one rule. The weight 1001, for example, is a well-formed
    // number but out of range.
    const std::string damaged[] = {
        "",
        good.substr(0, good.size() - 1),       // the last line cut short
        good.substr(0, good.rfind("end\n")),   // no end line
        good + "choice Arial 400 0 /f 0 F\n",  // a line after the end
        replaced("brevilo-font-matches 1", "brevilo-font-matches 2"),
        replaced("choice Arial 700 1", "choice Arial 7OO 1"),
        replaced("choice Arial 700 1", "choice Arial 1001 1"),
        replaced("choice Arial 700 1", "choice Arial 700 2"),
        replaced(" 2 Liberation", " 70000 Liberation"),
        replaced(" 2 Liberation", " -1 Liberation"),
        replaced("Sans%20Bold", "Sans%2"),
        replaced("Sans%20Bold", "Sans%G0Bold"),
        replaced("Sans%20Bold", "Sans%20Bold extra"),
        replaced("stamp /etc/fonts/conf.d 42", "stamp /etc/fonts/conf.d -42"),
        replaced("absent", "gone"),
        replaced("truetype Arial no", "truetype Arial maybe"),
        replaced("truetype Arial no", "truetype Liberation%20Sans no"),  // the same face twice
        replaced("env LANG", "colour LANG"),
        std::string(platform::FONT_MATCHES_MAX_BYTES + 1, '\n'),
    };
    for (const std::string& text : damaged) {
        // Shortened because the last text is longer than the size limit.
        SCOPED_TRACE(text.substr(0, 120));
        EXPECT_FALSE(platform::parse_font_matches(text));
    }

    FontMatches full;
    // Counts up to and including the limit, so there is one answer too many.
    for (int i = 0; i <= static_cast<int>(platform::FONT_MATCHES_MAX_ANSWERS); ++i)
        full.trueTypeFaces["Face " + std::to_string(i)] = true;
    EXPECT_FALSE(platform::parse_font_matches(platform::format_font_matches(full)));
}

TEST(FontMatchFile, StampsSeeFontsAddedOrRemovedAndTheEnvironment) {
    brevilo_test::TempDir dir;
    FontMatches m;
    m.fontconfigVersion = "1";
    m.environment = platform::font_environment();
    // The second folder does not exist yet. Its absence is a stamp as well, so its later creation
    // is noticed.
    m.stamps = {platform::stamp_of(dir.path().string()),
                platform::stamp_of((dir.path() / "later").string())};
    EXPECT_TRUE(platform::font_matches_current(m, "1"));
    EXPECT_FALSE(platform::font_matches_current(m, "2"));

    // The temporary stream closes at the end of the statement. The new entry changes the folder,
    // so its old stamp no longer fits.
    std::ofstream(dir.path() / "new.ttf") << "x";
    EXPECT_FALSE(platform::font_matches_current(m, "1"));
    // A fresh stamp makes the answers current again, which shows that the stamp alone had made
    // them outdated.
    m.stamps[0] = platform::stamp_of(dir.path().string());
    ASSERT_TRUE(platform::font_matches_current(m, "1"));
    fs::create_directory(dir.path() / "later");
    EXPECT_FALSE(platform::font_matches_current(m, "1"));
    // Creating the subfolder changed its parent too, so both stamps are taken anew.
    m.stamps[0] = platform::stamp_of(dir.path().string());
    m.stamps[1] = platform::stamp_of((dir.path() / "later").string());
    ASSERT_TRUE(platform::font_matches_current(m, "1"));

    const char* lang = std::getenv("FC_LANG");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards the pointer is just
    // compared with null, to tell unset from empty.
    const std::string saved = lang != nullptr ? lang : "";
    ::setenv("FC_LANG", "tlh", 1);
    EXPECT_FALSE(platform::font_matches_current(m, "1"));
    if (lang != nullptr) {
        ::setenv("FC_LANG", saved.c_str(), 1);
    } else {
        ::unsetenv("FC_LANG");
    }
    EXPECT_TRUE(platform::font_matches_current(m, "1"));
}

std::string read_file(const fs::path& path) {
    // A missing file gives an empty string, which the parser refuses.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FontMatchFile, LaterRunsChooseAsFontconfigDoesAfterFontsComeAndGo) {
    const fs::path installed = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
    ASSERT_TRUE(fs::exists(installed));
    // A font configuration of its own: one font folder, empty at first.
    brevilo_test::TempDir dir;
    const fs::path fonts = dir.path() / "fonts";
    fs::create_directory(fonts);
    // With just this folder and its own cache, the fonts installed on the machine stay out of the
    // answers. The stream closes before the first run reads the file.
    std::ofstream(dir.path() / "fonts.conf")
        << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << fonts.string() << "</dir><cachedir>"
        << (dir.path() / "fccache").string() << "</cachedir></fontconfig>\n";
    const fs::path file = dir.path() / "cache" / "brevilo" / "font-matches";
    // Each run is a process of its own, as each converter run is.
    auto run = [&] {
        test_support::ProgramLaunch launch;
        launch.argv = {BREVILO_BINARY_DIR "/bin/font_probe", "Liberation Mono"};
        // Both variables are removed before they are added, so that the probe does not find two
        // values for one name.
        launch.environment =
            test_support::environment_without({"FONTCONFIG_FILE", "XDG_CACHE_HOME"});
        launch.environment->push_back("FONTCONFIG_FILE=" + (dir.path() / "fonts.conf").string());
        launch.environment->push_back("XDG_CACHE_HOME=" + (dir.path() / "cache").string());
        launch.stdoutPath = dir.path() / "probe.out";
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns a
        // string.
        EXPECT_EQ(test_support::run_process(launch), 0);
        return read_file(launch.stdoutPath);
    };
    EXPECT_EQ(run(), "no font|not installed");
    // Finding no font is an answer too and is kept.
    ASSERT_TRUE(platform::parse_font_matches(read_file(file)));

    const fs::path copy = fonts / "LiberationMono-Regular.ttf";
    fs::copy_file(installed, copy);
    // The copy changed the folder's stamp. Had the kept answer still counted, this run would
    // report no font again.
    EXPECT_EQ(run(), copy.string() + "|TrueType");
    EXPECT_EQ(run(), copy.string() + "|TrueType");  // now from the kept answers

    // A kept answer whose font file is gone (stamps intact): fontconfig is asked again.
    std::string text = read_file(file);
    const auto at = text.find(copy.string());
    ASSERT_NE(at, std::string::npos);
    // Only the cache file is edited. The font folder is untouched, so the stamps still match and
    // the missing file is the one sign that the answer is stale.
    text.replace(at, copy.string().size(), (fonts / "Gone.ttf").string());
    std::ofstream(file, std::ios::trunc) << text;
    EXPECT_EQ(run(), copy.string() + "|TrueType");

    // A damaged file is ignored and written anew.
    std::ofstream(file, std::ios::trunc) << "brevilo-font-matches 1\nchoice\n";
    EXPECT_EQ(run(), copy.string() + "|TrueType");
    EXPECT_TRUE(platform::parse_font_matches(read_file(file)));

    fs::remove(copy);
    EXPECT_EQ(run(), "no font|not installed");
}

}  // namespace
