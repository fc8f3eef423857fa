// The real wizard, offscreen, driven with QTest: the agreement gates "Next", two pages without an
// existing queue, the printer-name page refuses a name in use. Each page is saved as a PNG in
// the build's test output folder (test-output/installer/) for review.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../fixtures/file_dialog_probe.h"
#include "../platform/temp_root.h"
#include "../support/temp_dir.h"
#include "installer/options.h"
#include "installer/wizard/progress_dialog.h"
#include "installer/wizard/qt_installer_ui.h"
#include "installer/wizard/wizard.h"
#include "platform/spooler/spooler.h"
#include "platform/ui/ui.h"

namespace {

namespace fs = std::filesystem;
using installer::InstallerWizard;

// Pending events are handled first, so that the layout and texts just changed are in the picture.
// A picture that cannot be written fails the test, but does not stop it.
void save_png(QWidget& widget, const std::string& name) {
    const fs::path dir = fs::path(BREVILO_BINARY_DIR) / "test-output" / "installer";
    fs::create_directories(dir);
    QApplication::processEvents();
    EXPECT_TRUE(widget.grab().save(QString::fromStdString((dir / (name + ".png")).string())));
}

// True only for a button that can be clicked: a hidden one and a disabled one both count as not
// shown. A child of a window that is not shown is not visible either, so the wizard has to be
// shown before this is asked.
bool button_shown(QWizard& wizard, QWizard::WizardButton which) {
    QAbstractButton* button = wizard.button(which);
    return button->isVisible() && button->isEnabled();
}

// Registers the driver again for each queue, so a second call depends on a repeated registration
// succeeding. The queue sits on the installer's current driver, not on the previous one.
void add_queue(const std::string& name) {
    platform::DriverInfo3 driver;
    driver.name = "KORVAL BV Deu";
    ASSERT_TRUE(platform::add_printer_driver(driver));
    platform::PrinterInfo2 info;
    info.printerName = name;
    info.portName = "LPT1:";
    info.driverName = "KORVAL BV Deu";
    ASSERT_TRUE(platform::add_printer(info));
}

// The lines of a laid-out text that end inside a word without a hyphen: every line but the last
// must end after a blank, a hyphen or a soft hyphen (which is then drawn as a hyphen).
QStringList words_broken_without_hyphen(const QTextLayout& layout, const QString& text) {
    QStringList broken;
    // The last line is left out, since it ends with the text. A layout without lines, or with a
    // single one, gives an empty list just as a good one does, so callers must make sure the text
    // was really laid out and wrapped.
    for (int i = 0; i + 1 < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // The end is exclusive: a line starting at 0 with 9 characters ends at 9, and the
        // character that decides is number 8. Qt counts trailing blanks into the line's length, so
        // a line broken between words ends on its blank.
        const int end = line.textStart() + line.textLength();
        // Keeps text.at() within the text when the layout belongs to a different one. The marker
        // goes into the result, so the mismatch fails the test instead of passing unseen.
        if (line.textLength() <= 0 || end > text.size()) {
            broken << QStringLiteral("(line %1 outside the text)").arg(i);
            continue;
        }
        const QChar last = text.at(end - 1);
        if (!last.isSpace() && last != QLatin1Char('-') && last != QChar::SoftHyphen) {
            broken << text.mid(line.textStart(), line.textLength());
        }
    }
    return broken;
}

// A label's plain text laid out as the label draws it at the given width.
QStringList label_words_broken_without_hyphen(const QLabel& label, int width) {
    QTextLayout layout(label.text(), label.font());
    QTextOption option;
    // With this mode Qt breaks a word anywhere if it is wider than the line. A long compound
    // without a soft hyphen in reach is thus really cut, and the check can find it.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // createLine() is only allowed between beginLayout() and endLayout(), and returns an invalid
    // line once the text is used up. Each line needs its width before the next is created, because
    // the width decides where the next one starts.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(width);
    layout.endLayout();
    return words_broken_without_hyphen(layout, label.text());
}

// Records message boxes instead of showing them.
struct Responder {
    std::vector<platform::MessageBoxRequest> boxes;
    Responder() {
        // The lambda holds this object's address, so the object must stay where it is while
        // registered. The answer comes back at once, so no box waits for a click that nobody
        // makes.
        platform::set_message_box_responder([this](const platform::MessageBoxRequest& r) {
            boxes.push_back(r);
            return platform::ID_OK;
        });
    }
    // Replaces the responder with an empty one; otherwise the next message box would call into a
    // destroyed object.
    ~Responder() { platform::set_message_box_responder({}); }
};

TEST(Wizard, TheAgreementGatesNextAndWithoutAQueueThereAreTwoPages) {
    brevilo_test::TempRoot root;
    installer::InstallerOptions options;
    options.targetDir = "/opt/KORVAL Brevilo";
    options.desktopLink = false;  // "/d"
    InstallerWizard wizard(options, installer::load_agreement());
    ASSERT_TRUE(wizard.agreement_shown());
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    EXPECT_EQ(wizard.currentId(), installer::PAGE_AGREEMENT);
    // The ids are in the order of the pages. Page 106 is missing because printerExists was left at
    // its default; the printer page test sets it and gets three.
    EXPECT_EQ(wizard.pageIds(), (QList<int>{103, 104}));
    // The text shown carries soft hyphens inside its long words, and a search for the plain word
    // would miss it without their removal.
    EXPECT_TRUE(wizard.agreementPage->text->toPlainText()
                    .remove(QChar::SoftHyphen)
                    .contains("Softwareüberlassung"));
    EXPECT_TRUE(wizard.agreementPage->text->isReadOnly());

    EXPECT_FALSE(button_shown(wizard, QWizard::NextButton));
    // Only an active window has a focus widget, so asking before the activation would find none.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&wizard));
    // The check box has the focus, and shows it.
    EXPECT_EQ(QApplication::focusWidget(), wizard.agreementPage->accept);
    // Qt styles go by this attribute of the window when they decide whether to draw the focus
    // frame. It is normally set when the focus moves by keyboard, and no key has been pressed
    // here.
    EXPECT_TRUE(wizard.testAttribute(Qt::WA_KeyboardFocusChange));
    save_png(wizard, "page103");
    // Unticking in between shows that the gate closes again. The last round leaves the box ticked,
    // which the click on "Next" below relies on.
    for (bool checked : {true, false, true}) {
        // Aims at the box itself. Without a point QTest clicks the middle of the widget, which in
        // a wide check box can lie beyond its text, where a click does not toggle it.
        QTest::mouseClick(wizard.agreementPage->accept, Qt::LeftButton, {},
                          QPoint(8, wizard.agreementPage->accept->height() / 2));
        EXPECT_EQ(wizard.agreementPage->accept->isChecked(), checked);
        EXPECT_EQ(button_shown(wizard, QWizard::NextButton), checked);
    }

    QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton);
    ASSERT_EQ(wizard.currentId(), installer::PAGE_TARGET);
    // With two pages this is the last one, so it offers "Finish" in place of "Next".
    EXPECT_TRUE(button_shown(wizard, QWizard::FinishButton));
    EXPECT_FALSE(button_shown(wizard, QWizard::NextButton));
    EXPECT_TRUE(button_shown(wizard, QWizard::BackButton));
    EXPECT_EQ(wizard.targetPage->target->text(), "/opt/KORVAL Brevilo");
    EXPECT_FALSE(wizard.targetPage->desktopLink->isChecked());
    EXPECT_FALSE(wizard.targetPage->startMenuLinks->isVisible());
    save_png(wizard, "page104");

    // The user may check the desktop link again and choose another folder.
    wizard.targetPage->desktopLink->click();
    wizard.targetPage->target->setText("/srv/brevilo");
    QTest::mouseClick(wizard.button(QWizard::FinishButton), Qt::LeftButton);
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    // The choices reach the options through this call. No printer page was shown, so printerName
    // and addUnderNewName must come out with their defaults.
    wizard.apply_to(options);
    EXPECT_EQ(options.targetDir, "/srv/brevilo");
    EXPECT_TRUE(options.desktopLink);
    EXPECT_EQ(options.printerName, "KORVAL Brevilo");
    EXPECT_FALSE(options.addUnderNewName);
}

TEST(Wizard, TheAgreementStartsOnItsCheckBoxWhichSpaceTicks) {
    installer::InstallerOptions options;
    InstallerWizard wizard(options, installer::load_agreement());
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&wizard));
    installer::AgreementPage& page = *wizard.agreementPage;
    EXPECT_EQ(QApplication::focusWidget(), page.accept);
    // Through the window system, as a key press of the user arrives.
    QTest::keyClick(wizard.windowHandle(), Qt::Key_Space);
    EXPECT_TRUE(page.accept->isChecked());
    EXPECT_TRUE(button_shown(wizard, QWizard::NextButton));
    // Back from page 104 the agreement stays accepted.
    wizard.next();
    // QWizard cleans up the page it leaves on the way back, here 104, and not the one it returns
    // to; the tick must therefore still be there.
    wizard.back();
    EXPECT_TRUE(page.accept->isChecked());
}

TEST(Wizard, TheAgreementHeadingsBreakOnlyBetweenWordsOrWithAHyphen) {
    installer::InstallerOptions options;
    InstallerWizard wizard(options, installer::load_agreement());
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    installer::AgreementPage& page = *wizard.agreementPage;

    // The static text is the quoted sentence; only soft hyphens are added to what is shown.
    auto* label = page.findChild<QLabel*>("agreementHeading");
    // The label is found by its object name, so renaming it in the page ends the test here.
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(QString(label->text()).remove(QChar::SoftHyphen),
              "Bitte lesen Sie die nachfolgenden Softwareüberlassungsbedingungen sorgfältig "
              "durch.");
    // The first width is the one the label really has on the page. The narrower two force breaks
    // inside the long compound, where a missing soft hyphen would show.
    for (int width : {label->contentsRect().width(), 200, 160}) {
        EXPECT_EQ(label_words_broken_without_hyphen(*label, width), QStringList{}) << width;
    }

    // The agreement's own heading, as the page lays it out and on narrower pages.
    QTextDocument* shown = page.text->document();
    ASSERT_NE(shown->firstBlock().layout(), nullptr);
    EXPECT_EQ(shown->firstBlock().text().remove(QChar::SoftHyphen),
              "Softwareüberlassungsbedingungen für KORVAL Brevilo");
    // Line positions in a block's layout count from the start of that block, which is why the
    // block's own text goes with it and not that of the whole document.
    EXPECT_EQ(
        words_broken_without_hyphen(*shown->firstBlock().layout(), shown->firstBlock().text()),
        QStringList{});
    for (int width : {200, 160}) {
        // A copy, so the new width does not disturb the document on the page. The clone has no
        // parent, and the unique_ptr deletes it.
        std::unique_ptr<QTextDocument> narrow(shown->clone());
        narrow->setTextWidth(width);
        narrow->documentLayout()->documentSize();  // lays the whole document out
        // Without this a heading that still fits on one line would pass the next check with
        // nothing examined.
        EXPECT_GT(narrow->firstBlock().layout()->lineCount(), 1) << width;
        EXPECT_EQ(words_broken_without_hyphen(*narrow->firstBlock().layout(),
                                              narrow->firstBlock().text()),
                  QStringList{})
            << width;
    }
}

TEST(Wizard, TheFolderBrowserStartsOnTheNearestFolderThatExists) {
    brevilo_test::TempDir temp;
    const QString base = QString::fromStdString(temp.path().string());
    fs::create_directories(temp.path() / "Programme" / "Alt");
    fs::create_directories(temp.path() / "Andere");
    std::ofstream(temp.path() / "Datei") << "x";
    struct Case {
        QString path;
        QString existing;
        QString rest;
    };
    // The search climbs until it meets a folder, and what it passed becomes the rest. For
    // "/Neu/KORVAL Brevilo/" neither part exists, so it starts in the base folder and keeps
    // "Neu/KORVAL Brevilo", without the final slash. An empty path yields two empty strings.
    const Case cases[] = {
        {base + "/Programme", base + "/Programme", ""},
        {base + "/Programme/KORVAL Brevilo", base + "/Programme", "KORVAL Brevilo"},
        {base + "/Neu/KORVAL Brevilo/", base, "Neu/KORVAL Brevilo"},
        {base + "/Datei/KORVAL", base, "Datei/KORVAL"},  // a file is no folder to start in
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const installer::FolderBrowserStart start = installer::folder_browser_start(c.path);
        EXPECT_EQ(start.existing, c.existing) << c.path.toStdString();
        EXPECT_EQ(start.rest, c.rest) << c.path.toStdString();
    }
    // Only the rest of the start is used, hung below the folder chosen. The root must not give a
    // double slash, and an empty rest leaves the choice as it is, with no slash added.
    EXPECT_EQ(installer::folder_browser_result({base, "KORVAL Brevilo"}, "/srv"),
              "/srv/KORVAL Brevilo");
    EXPECT_EQ(installer::folder_browser_result({base, "KORVAL Brevilo"}, "/"), "/KORVAL Brevilo");
    EXPECT_EQ(installer::folder_browser_result({base, ""}, "/srv/x"), "/srv/x");

    // The browser of page 104: German, on the folder that exists, the name kept below the
    // folder chosen.
    installer::InstallerOptions options;
    options.targetDir = (base + "/Programme/KORVAL Brevilo").toStdString();
    InstallerWizard wizard(options, installer::load_agreement());
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    wizard.agreementPage->accept->click();
    wizard.next();
    ASSERT_EQ(wizard.currentId(), installer::PAGE_TARGET);
    // The checks in the callback run only if a browser opens; this flag makes the test fail when
    // none does.
    bool seen = false;
    // Has to be registered before the click, because the browser is opened, answered and closed
    // within it: the target field is read directly afterwards.
    brevilo_test::on_file_dialog([&](QFileDialog& browser) {
        seen = true;
        EXPECT_EQ(browser.windowTitle(), "Verzeichnis suchen");
        EXPECT_EQ(browser.fileMode(), QFileDialog::Directory);
        EXPECT_EQ(browser.directory().absolutePath(), base + "/Programme");
        brevilo_test::expect_german_texts(browser);
        brevilo_test::expect_whole_columns(browser, 1);
        save_png(browser, "folder_browser");
        // "Andere" chosen: its folder opened, nothing typed below it.
        browser.setDirectory(base + "/Andere");
        // This is the object name of the name field in Qt's own file dialog; a dialog of the
        // system would have no such child.
        auto* typed = browser.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(typed, nullptr);
        typed->clear();
        brevilo_test::accept_file_dialog(browser);
    });
    QTest::mouseClick(wizard.targetPage->browse, Qt::LeftButton);
    EXPECT_TRUE(seen);
    // The folder chosen, plus the part of the old target that did not exist yet, "KORVAL Brevilo".
    EXPECT_EQ(wizard.targetPage->target->text(), base + "/Andere/KORVAL Brevilo");
}

TEST(Wizard, ThePrinterPageRefusesANameInUse) {
    brevilo_test::TempRoot root;
    add_queue("KORVAL Brevilo");
    add_queue("KORVAL 2");
    // Declared before the wizard and so destroyed after it; a message box is answered as long as
    // the wizard exists.
    Responder responder;
    installer::InstallerOptions options;
    options.targetDir = "/opt/KORVAL Brevilo";
    options.printerExists = true;
    InstallerWizard wizard(options, installer::load_agreement());
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    EXPECT_EQ(wizard.pageIds(), (QList<int>{103, 104, 106}));
    wizard.agreementPage->accept->click();
    wizard.next();
    ASSERT_EQ(wizard.currentId(), installer::PAGE_TARGET);
    // With a third page to come the buttons are the reverse of the two-page run: "Next" here,
    // "Finish" only on page 106.
    EXPECT_TRUE(button_shown(wizard, QWizard::NextButton));
    EXPECT_FALSE(button_shown(wizard, QWizard::FinishButton));
    wizard.next();
    ASSERT_EQ(wizard.currentId(), installer::PAGE_PRINTER);
    installer::PrinterPage& page = *wizard.printerPage;
    EXPECT_TRUE(button_shown(wizard, QWizard::FinishButton));
    EXPECT_TRUE(button_shown(wizard, QWizard::BackButton));
    EXPECT_EQ(page.printerName->text(), "KORVAL Brevilo");
    // The name is fixed until a queue under a new name is asked for; ticking that box is what
    // opens the field.
    EXPECT_FALSE(page.printerName->isEnabled());
    save_png(wizard, "page106");

    // Only replacing the driver: no name is checked.
    page.addUnderNewName->click();
    EXPECT_TRUE(page.printerName->isEnabled());
    page.printerName->setText("KORVAL 2");
    QTest::mouseClick(wizard.button(QWizard::FinishButton), Qt::LeftButton);
    // The refusal is one box owned by the page, and "Finish" has no further effect: the same page
    // stays current and the wizard open, so another name can be tried.
    ASSERT_EQ(responder.boxes.size(), 1u);
    EXPECT_EQ(responder.boxes[0].text, "Es besteht bereits ein Drucker unter diesem Namen!");
    EXPECT_EQ(responder.boxes[0].caption, "KORVAL Brevilo");
    EXPECT_EQ(responder.boxes[0].buttons, platform::MessageButtons::Ok);
    EXPECT_EQ(responder.boxes[0].owner, &page);
    EXPECT_EQ(wizard.currentId(), installer::PAGE_PRINTER);
    EXPECT_TRUE(wizard.isVisible());
    save_png(wizard, "page106-name-in-use");

    page.printerName->setText("KORVAL 3");
    QTest::mouseClick(wizard.button(QWizard::FinishButton), Qt::LeftButton);
    // Still the one box from before: a free name is accepted without a question.
    EXPECT_EQ(responder.boxes.size(), 1u);
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    wizard.apply_to(options);
    EXPECT_EQ(options.printerName, "KORVAL 3");
    EXPECT_TRUE(options.addUnderNewName);
}

TEST(Wizard, WithoutItsAgreementTextTheWizardDoesNotRun) {
    // A resource that cannot be read gives an empty text, not an exception. The wizard made with
    // an empty text reports it through agreement_shown(), which has to be asked before the wizard
    // is run.
    EXPECT_TRUE(installer::load_agreement(":/installer/missing.html").isEmpty());
    installer::InstallerOptions options;
    InstallerWizard wizard(options, QString());
    EXPECT_FALSE(wizard.agreement_shown());
}

TEST(Wizard, TheProgressDialogShowsItsTwoLines) {
    installer::ProgressDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "KORVAL Brevilo");
    QStringList lines;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        lines << label->text();
    // The comparison includes the order of the labels and the blank at the end of the first line.
    EXPECT_EQ(lines, (QStringList{"Die Installation von KORVAL ist in Arbeit ",
                                  "bitte haben Sie einen Augenblick Geduld."}));
    // No button means that the dialog offers nothing to cancel the work with.
    EXPECT_TRUE(dialog.findChildren<QAbstractButton*>().isEmpty());
    save_png(dialog, "dialog105");
}

// Counts the paint events of dialog 105's texts.
struct PaintedTexts : QObject {
    int count = 0;
    // Installed on the application, this sees the events of all its widgets, so it narrows them
    // down to labels directly below dialog 105. Returning false lets every event go on to its
    // receiver; true would swallow the painting it counts.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint && qobject_cast<QLabel*>(object) != nullptr &&
            object->parent() != nullptr && object->parent()->objectName() == "dialog105") {
            ++count;
        }
        return false;
    }
};

TEST(Wizard, TheProgressDialogIsDrawnBeforeTheWorkBegins) {
    PaintedTexts painted;
    qApp->installEventFilter(&painted);
    installer::QtInstallerUi ui;
    // Must have painted the dialog by the time it returns, since the test runs no event loop
    // before it reads the count.
    ui.start_progress();
    // What the work finds when it begins: nothing more is served until its first step ends.
    const int paintedAtStart = painted.count;
    QWidget* dialog = nullptr;
    // The user interface does not hand out its dialog, so it is looked up among the top-level
    // windows by its object name.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "dialog105") dialog = w;
    }
    // Taken off ahead of the assertions, which may leave the test early.
    qApp->removeEventFilter(&painted);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_NE(dialog->windowHandle(), nullptr);
    EXPECT_TRUE(dialog->windowHandle()->isExposed());
    // A lower bound, because a label may be painted more than once.
    EXPECT_GE(paintedAtStart, 2);  // both lines
    ui.stop_progress();
}

}  // namespace

int main(int argc, char** argv) {
    // Before QApplication: test discovery runs this binary without the test's environment.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // What the folder browser remembers stays in the build folder.
    ::setenv("XDG_CONFIG_HOME", BREVILO_BINARY_DIR "/test-output/qt-config", 1);
    // Widgets need an application object for as long as they live, so it is created here and
    // outlasts all the tests.
    QApplication app(argc, argv);
    // Needs the application object, on which Qt installs translators, and has to come before the
    // tests: the folder browser is expected to speak German.
    platform::install_qt_translations();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
