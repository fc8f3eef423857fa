// The address picker exchange: the request file, the argument vector, the reply parsing, and a
// recording stand-in program in a folder whose name has blanks.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <fstream>
#include <sstream>

#include "compose_fixture.h"
#include "mail/compose/address_picker.h"

namespace {

using mail::compose::picker_reply_recipient;

TEST(PickerReply, TheLastRecipientBetweenSeparatorPairsWins) {
    struct Case {
        const char* reply;
        const char* separator;
        std::optional<std::string> recipient;
    };
    // An item is a separator, a two-letter tag, the text and a closing separator. Only the tag aa
    // names a recipient, so the ed item after John is passed over. An item with no text gives an
    // empty recipient, which is not the same as nullopt, where no recipient was found at all.
    const Case cases[] = {
        {"@@aaJohn@@@@edHello@@", "@@", "John"},
        {"@@aaA@@@@aaB@@", "@@", "B"},
        {"xx@@aaA@@", "@@", "A"},
        {"@@edA@@ @@aaB@@tail", "@@", "B"},
        {"no separator at all", "@@", std::nullopt},
        {"@@aaOpen only", "@@", std::nullopt},
        {"@@edHello@@", "@@", std::nullopt},
        {"@@aa@@", "@@", ""},
        {"##aaX##", "##longer", "X"},  // only the first two characters count
        {"", "@@", std::nullopt},
        {"@@aaA@@", "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(picker_reply_recipient(c.reply, c.separator), c.recipient) << c.reply;
    }
    // The request has the same form as a reply, so a picker that leaves the file untouched hands
    // back the recipient it was given.
    EXPECT_EQ(mail::compose::build_picker_request("@@", "Anna Schmidt"), "@@aaAnna Schmidt@@");
}

TEST(PickerGeometry, SizeAndCornerAsAnXGeometry) {
    using mail::compose::PickerWindow;
    // The window is given as x, y, width, height, while the geometry puts the size first. In an X
    // geometry a minus sign measures from the right or bottom edge, so negative corners become +0.
    const std::pair<PickerWindow, const char*> cases[] = {
        {{140, 130, 520, 340}, "520x340+140+130"},
        {{0, 0, 1, 1}, "1x1+0+0"},
        {{-30, -4, 900, 700}, "900x700+0+0"},  // larger than the desktop: at its corner
    };
    for (const auto& [window, geometry] : cases) {
        EXPECT_EQ(mail::compose::picker_geometry(window), geometry);
    }
}

class AddressPickerTest : public brevilo_test::ComposeFixture {
  protected:
    void SetUp() override {
        ComposeFixture::SetUp();
        // The blanks in the folder name would split the request path into several arguments if the
        // command line were not kept as separate arguments.
        programDir = root() / "Program Files" / "KORVAL Brevilo";
        std::filesystem::create_directories(programDir);
        set_text("ProgramDirectory", programDir.string());
        set_text("SeparatorString", "@@");
    }
    void TearDown() override {
        ::unsetenv("PICKER_REPLY");
        ComposeFixture::TearDown();
    }
    // The stand-in records its arguments and the request, then writes $PICKER_REPLY as reply.
    void install_picker() {
        const auto program = programDir / mail::compose::PICKER_PROGRAM;
        // The temporary stream is closed at the end of this statement, so the script is complete
        // before it is made executable and run. The script copies the request first, because its
        // last line overwrites that same file with the reply.
        std::ofstream(program)
            << "#!/bin/sh\n"
               "dir=$(dirname \"$0\")\n"
               "printf '%s\\n' \"$#\" \"$0\" \"$@\" > \"$dir/args.txt\"\n"
               "cp \"$1\" \"$dir/request.txt\"\n"
               "printf '%s' \"$BREVILO_PICKER_GEOMETRY\" > \"$dir/geometry.txt\"\n"
               "printf '%s' \"$PICKER_REPLY\" > \"$1\"\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
    // A missing file gives an empty list, so a picker that never ran shows up as a wrong number of
    // lines.
    std::vector<std::string> lines(const std::filesystem::path& file) {
        std::ifstream in(file);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    std::string content(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Types a recipient, presses the picker button and reads the box straight after the click.
    // This works only because the click returns after the reply has been taken over.
    QString pick(const char* before) {
        combo("319")->setEditText(before);
        QTest::mouseClick(control<QPushButton>("325"), Qt::LeftButton);
        return combo("319")->currentText();
    }
    std::size_t files_in_program_dir() {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(programDir)) {
            if (e.path().filename().string().rfind("AN ", 0) == 0) ++n;
        }
        return n;
    }

    std::filesystem::path programDir;
};

TEST_F(AddressPickerTest, RepliesOfARecordingStandIn) {
    install_picker();
    make_fields({"aaalt"});
    open_dialog();
    const std::pair<const char*, const char*> cases[] = {
        {"@@aaA@@@@aaB@@", "B"},
        {"@@aaJohn@@@@edHello@@", "John"},
        {"no separator", "Alt"},
        {"", "Alt"},  // the picker left the file empty
    };
    for (const auto& [reply, expected] : cases) {
        SCOPED_TRACE(reply);
        ::setenv("PICKER_REPLY", reply, 1);
        EXPECT_EQ(pick("Alt"), expected);
        const auto args = lines(programDir / "args.txt");
        ASSERT_EQ(args.size(), 3u);
        // The first line is the argument count. A 1 shows that the request path arrived whole
        // despite its blanks.
        EXPECT_EQ(args[0], "1");
        EXPECT_EQ(args[1], (programDir / "QXDMSH.exe").string());
        const std::filesystem::path request = args[2];
        EXPECT_EQ(request.parent_path(), programDir);
        EXPECT_EQ(request.filename().string().rfind("AN ", 0), 0u);
        EXPECT_EQ(content(programDir / "request.txt"), "@@aaAlt@@");
        // The request file must be gone once its reply has been read, whether or not the reply
        // named a recipient.
        EXPECT_FALSE(std::filesystem::exists(request));
        // The compose dialog's size, centred on the desktop.
        const QRect desktop = dialog->screen()->geometry();
        const QSize size = dialog->size();
        const QSize frame = dialog->frameGeometry().size();
        // The size is that of the dialog without its frame, but the corner is worked out from the
        // size with the frame: a 500-pixel frame on an 800-pixel desktop starts at (800 - 500) / 2
        // = 150.
        EXPECT_EQ(content(programDir / "geometry.txt"),
                  std::to_string(size.width()) + "x" + std::to_string(size.height()) + "+" +
                      std::to_string((desktop.width() - frame.width()) / 2) + "+" +
                      std::to_string((desktop.height() - frame.height()) / 2));
    }
    EXPECT_EQ(files_in_program_dir(), 0u);

    // F5 in the recipient box asks the picker too.
    ::setenv("PICKER_REPLY", "@@aaVon F5@@", 1);
    dialog->activateWindow();
    QApplication::setActiveWindow(dialog.get());
    combo("319")->setFocus();
    QTest::keyClick(combo("319")->lineEdit(), Qt::Key_F5);
    EXPECT_EQ(combo("319")->currentText(), "Von F5");
}

TEST_F(AddressPickerTest, APickerThatCannotBeStartedLeavesTheRecipient) {
    make_fields({"aaalt"});
    open_dialog();
    EXPECT_EQ(pick("Anna"), "Anna");
    EXPECT_EQ(files_in_program_dir(), 0u);

    // No program directory: no request file, nothing started.
    set_text("ProgramDirectory", "");
    open_dialog();
    EXPECT_EQ(pick("Anna"), "Anna");
    // programDir still names the former folder, so this also shows that no request was written
    // there after the setting was emptied.
    EXPECT_EQ(files_in_program_dir(), 0u);
}

}  // namespace
