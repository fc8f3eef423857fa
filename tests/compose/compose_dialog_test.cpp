// The compose dialog: what it shows of the job fields, what it writes back on "Start", the
// refused empty recipient, cancelling, and the attachment browser.

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QTest>

#include <fstream>

#include "../fixtures/file_dialog_probe.h"
#include "../fixtures/gui_snapshot.h"
#include "../support/temp_dir.h"
#include "compose_fixture.h"

namespace {

using brevilo_test::ComposeFixture;
using printconv::FIELD_AA;
using printconv::FIELD_AB;
using printconv::FIELD_AE;
using printconv::FIELD_ED;
using printconv::FIELD_SA;
using printconv::FIELD_TA;

// Each test follows one path: make_fields builds the job fields, open_dialog shows a dialog on
// them, setters or simulated keys and clicks change it, and value reads back what reached the
// fields. Controls are found by object names that are numbers in text form, such as "319" for the
// recipient.
class ComposeDialogTest : public ComposeFixture {
  protected:
    // The object name of the checked button among ids, or "" when none is.
    std::string checked(std::initializer_list<const char*> ids) {
        std::string found;
        // The ids of all checked buttons are strung together instead of returning the first hit:
        // two buttons checked at once would give a text such as "10201021", which equals no single
        // id, so the comparison also catches a group that is not exclusive.
        for (const char* id : ids) {
            if (radio(id)->isChecked()) found += id;
        }
        return found;
    }
    // The click is delivered before mouseClick returns, so the result, the fields and the recorded
    // messages can be checked right after it.
    void press_start() { QTest::mouseClick(control<QToolButton>("600"), Qt::LeftButton); }
};

TEST_F(ComposeDialogTest, RoundTripOfTheJobFields) {
    struct Case {
        const char* name;
        std::vector<std::string_view> items;
        // Has to be in the printer's settings before the fields are built, because the defaults
        // step takes the recipient from there when the items bring none.
        const char* empf;  // setting, or nullptr
        // What the dialog shows.
        const char* shownRecipient;
        const char* shownAttachments;
        const char* shownText;
        const char* format;
        const char* mode;
        // What "Start" writes back unchanged.
        const char* aa;
        const char* ab;
        // A value without a button of its own does not survive "Start": "ae7" comes back as "0"
        // and "ta3" as "2".
        const char* ae;
        const char* ta;
        const char* sa;
    };
    // clang-format off
    const Case cases[] = {
        {"defaults", {}, "kunde@example.com", "kunde@example.com", "", "", "1020", "322",
         "kunde@example.com", "", "0", "1", ""},
        {"tiff, direct", {"aax@y", "ae1", "ta2"}, nullptr, "x@y", "", "", "1021", "323", "x@y", "",
         "1", "2", ""},
        {"jpeg", {"aax@y", "ae2"}, nullptr, "x@y", "", "", "1022", "322", "x@y", "", "2", "1", ""},
        {"neither mode nor format", {"aax@y", "ta3", "ae7"}, nullptr, "x@y", "", "", "", "", "x@y",
         "", "0", "2", ""},
        {"line breaks", {"aax@y", "saHello", "saWorld"}, nullptr, "x@y", "", "Hello\nWorld", "1020",
         "322", "x@y", "", "0", "1", "Hello<BR>World"},
        {"trailing empty line", {"aax@y", "saHello<BR>"}, nullptr, "x@y", "", "Hello\n", "1020",
         "322", "x@y", "", "0", "1", "Hello<BR>"},
        {"attachments joined by the spool record", {"aax@y", "aba.pdf", "ab/tmp/b c.pdf"},
         nullptr, "x@y", "a.pdf;/tmp/b c.pdf", "", "1020", "322", "x@y", "a.pdf;/tmp/b c.pdf",
         "0", "1", ""},
        {"blanks are a recipient", {"aa   "}, nullptr, "   ", "", "", "1020", "322", "   ", "",
         "0", "1", ""},
        {"umlauts in the system code page", {"aaM\xFC" "ller", "sa\xC4nderung"}, nullptr,
         "Müller", "", "Änderung", "1020", "322", "M\xFC" "ller", "", "0", "1", "\xC4nderung"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both start afresh for each case: old fields would mix with the new items, and a state
        // whose attachmentsWritten is already set would keep "Start" from writing the attachments.
        fields = {};
        state = {};
        if (c.empf) set_text("Empf", c.empf);
        make_fields(c.items);
        open_dialog();
        // Shown texts are compared as UTF-8, while the fields checked after "Start" hold bytes of
        // the system code page: the byte FC in the field is the "ü" in the box.
        EXPECT_EQ(combo("319")->currentText().toStdString(), c.shownRecipient);
        EXPECT_EQ(combo("300")->currentText().toStdString(), c.shownAttachments);
        EXPECT_EQ(message()->toPlainText().toStdString(), c.shownText);
        EXPECT_EQ(checked({"1020", "1021", "1022"}), c.format);
        EXPECT_EQ(checked({"322", "323"}), c.mode);
        if (std::string_view(c.name) == "defaults") {
            EXPECT_TRUE(brevilo_test::save_snapshot(*dialog, "compose_dialog"));
        }
        press_start();
        EXPECT_EQ(dialog->result(), 1);
        EXPECT_EQ(value(FIELD_AA), c.aa);
        EXPECT_EQ(value(FIELD_AB), c.ab);
        EXPECT_EQ(value(FIELD_AE), c.ae);
        EXPECT_EQ(value(FIELD_TA), c.ta);
        EXPECT_EQ(value(FIELD_SA), c.sa);
        EXPECT_TRUE(messages.empty());
        // The printer and its settings last for the whole test, not for one case, so the default
        // recipient is emptied here; otherwise it would stay in force for the cases that follow.
        if (c.empf) set_text("Empf", "");
    }
}

TEST_F(ComposeDialogTest, WhatTheUserEntersIsWrittenBack) {
    make_fields({"aaalt@example.com", "edAlt"});
    open_dialog();
    combo("319")->clearEditText();
    QTest::keyClicks(combo("319")->lineEdit(), "neu@example.com;zwei@example.com");
    combo("306")->clearEditText();
    QTest::keyClicks(combo("306")->lineEdit(), "Rechnung 4711");
    for (const char* id : {"1022", "323"}) {
        QRadioButton* r = radio(id);
        // By default mouseClick aims at the centre of the widget, but a radio button reacts only
        // on its indicator and label, and in a wide button the centre may lie beyond both. The
        // point near the left edge hits the indicator.
        QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(6, r->height() / 2));
    }
    message()->setFocus();
    QTest::keyClicks(message(), "Guten Tag,");
    // Two returns leave an empty line in the message, which is stored as two BR tags in a row.
    QTest::keyClick(message(), Qt::Key_Return);
    QTest::keyClick(message(), Qt::Key_Return);
    QTest::keyClicks(message(), "anbei die Rechnung.");
    EXPECT_TRUE(brevilo_test::save_snapshot(*dialog, "compose_dialog_filled"));
    press_start();
    EXPECT_EQ(dialog->result(), 1);
    EXPECT_EQ(value(FIELD_AA), "neu@example.com;zwei@example.com");
    EXPECT_EQ(value(FIELD_ED), "Rechnung 4711");
    EXPECT_EQ(value(FIELD_AE), "2");
    EXPECT_EQ(value(FIELD_TA), "2");
    EXPECT_EQ(value(FIELD_SA), "Guten Tag,<BR><BR>anbei die Rechnung.");
}

TEST_F(ComposeDialogTest, TheSubjectTakesOnlyWhatItShows) {
    make_fields({"aax@y"});
    open_dialog();
    const QString longText(300, QLatin1Char('W'));
    for (const char* id : {"306", "319"}) {
        combo(id)->clearEditText();
        QTest::keyClicks(combo(id)->lineEdit(), longText);
    }
    QLineEdit* subject = combo("306")->lineEdit();
    // Without this lower bound, a box that refused every key would pass the two checks below.
    EXPECT_GT(combo("306")->currentText().size(), 0);
    EXPECT_LT(combo("306")->currentText().size(), longText.size());
    EXPECT_LE(subject->fontMetrics().horizontalAdvance(subject->text()),
              subject->contentsRect().width());
    EXPECT_EQ(combo("319")->currentText(), longText);  // the recipient box scrolls
}

TEST_F(ComposeDialogTest, AnEmptyRecipientIsRefusedAndNothingChanges) {
    make_fields({"edBetreff"});
    open_dialog();
    // This edit has to stay in the dialog: the check for "Betreff" below shows that a refused
    // "Start" writes none of it back.
    combo("306")->setEditText("Anders");
    press_start();
    EXPECT_EQ(messages,
              std::vector<std::string>{"KORVAL Brevilo|Bitte hinterlegen Sie eine E-Mailadresse"});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_NE(dialog->result(), 1);
    EXPECT_EQ(value(FIELD_ED), "Betreff");
    // The field exists although no item named a recipient: for a missing field, value would give
    // nullopt, which differs from "".
    EXPECT_EQ(value(FIELD_AA), "");
}

TEST_F(ComposeDialogTest, AFixedRecipientLocksItsControlsAndStays) {
    // The leading "-" marks a field as not editable and is no part of its value, which reads back
    // as "Someone".
    make_fields({"-aaSomeone", "-edFest"});
    open_dialog();
    for (const char* id : {"319", "325", "300", "342", "306", "343"}) {
        EXPECT_FALSE(dialog->findChild<QWidget*>(id)->isEnabled()) << id;
    }
    EXPECT_TRUE(message()->isEnabled());
    press_start();
    EXPECT_EQ(dialog->result(), 1);
    EXPECT_EQ(value(FIELD_AA), "Someone");
    EXPECT_EQ(value(FIELD_ED), "Fest");
}

TEST_F(ComposeDialogTest, SlotsNameTheOldestFieldAndEveryFieldOfACodeIsWritten) {
    // Two subjects: the older is shown, both get the confirmed text.
    make_fields({"aax@y", "edOne", "edTwo"});
    // Two attachment fields that the spool record did not join: all values are shown joined,
    // only the newest gets the text, and only at the first confirmation of the process.
    printconv::add_job_field(fields, printconv::parse_job_field("abx.pdf"));
    // add_job_field keeps this as an entry of its own, where add_spool_job_field would have merged
    // both into "x.pdf;y.pdf".
    printconv::add_job_field(fields, printconv::parse_job_field("aby.pdf"));
    open_dialog();
    EXPECT_EQ(combo("306")->currentText(), "One");
    EXPECT_EQ(combo("300")->currentText(), "y.pdf;x.pdf");
    combo("306")->setEditText("Neu");
    combo("300")->setEditText("z.pdf");
    press_start();
    int subjects = 0;
    std::vector<std::string> attachments;
    // The list is walked directly because value returns one field per code and would hide the
    // second subject.
    for (const auto& f : fields) {
        if (f.code == FIELD_ED) {
            ++subjects;
            EXPECT_EQ(f.value, "Neu");
        }
        if (f.code == FIELD_AB) attachments.push_back(f.value.value_or(""));
    }
    EXPECT_EQ(subjects, 2);
    // The empty "ab" of the defaults step is the oldest.
    EXPECT_EQ(attachments, (std::vector<std::string>{"z.pdf", "x.pdf", ""}));
    EXPECT_TRUE(state.attachmentsWritten);

    // The second dialog works on the same fields and state. Since attachmentsWritten is now set,
    // "later.pdf" is not written and the newest attachment field still reads "z.pdf".
    open_dialog();
    combo("300")->setEditText("later.pdf");
    press_start();
    EXPECT_EQ(value(FIELD_AB), "z.pdf");
}

TEST_F(ComposeDialogTest, CancellingChangesNothing) {
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        fields = {};
        make_fields({"aax@y", "edAlt"});
        open_dialog();
        combo("319")->setEditText("changed");
        combo("306")->setEditText("changed");
        if (way == 0) dialog->findChild<QAction*>("501")->trigger();  // "E&xit"
        if (way == 1) QTest::keyClick(dialog.get(), Qt::Key_Escape);
        if (way == 2) dialog->close();
        EXPECT_EQ(dialog->result(), 0);
        // A dialog that has not ended yet also has the result 0, so it is the hidden window that
        // shows it was closed.
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(value(FIELD_AA), "x@y");
        EXPECT_EQ(value(FIELD_ED), "Alt");
    }
}

TEST_F(ComposeDialogTest, BrowsingAppendsTheChosenFiles) {
    make_fields({"aax@y"});
    open_dialog();
    // The empty answer is what a browser closed without a choice gives: the text must stay as it
    // is, with no extra separator.
    std::vector<QString> answers = {"/x/a.pdf", "", "/x/b.pdf"};
    std::size_t asked = 0;
    dialog->set_file_chooser([&](QWidget*) { return answers.at(asked++); });
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(control<QToolButton>("342"), Qt::LeftButton);
    EXPECT_EQ(asked, 3u);
    EXPECT_EQ(combo("300")->currentText(), "/x/a.pdf; /x/b.pdf");
}

TEST_F(ComposeDialogTest, TheAttachmentBrowserIsQtsOpenDialogInGermanWithRoomForItsColumns) {
    brevilo_test::TempDir folder;
    const std::filesystem::path invoice = folder.path() / "Rechnung 4711.pdf";
    std::ofstream(invoice) << "%PDF-1.3\n";
    std::ofstream(folder.path() / "Briefkopf.png") << std::string(21 * 1024 + 300, 'x');
    make_fields({"aax@y"});
    open_dialog();
    // Without this flag, a browser that never opened would leave the checks in the callback unrun
    // without a failure of their own.
    bool seen = false;
    brevilo_test::on_file_dialog([&](QFileDialog& browser) {
        seen = true;
        EXPECT_EQ(browser.windowTitle(), "Öffnen");
        EXPECT_EQ(browser.fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(browser.nameFilters(), QStringList{"All Files (*.*)"});
        brevilo_test::expect_german_texts(browser);
        // With the temporary folder as its directory, the browser resolves the bare name typed
        // below to the full path expected at the end.
        browser.setDirectory(QString::fromStdString(folder.path().string()));
        brevilo_test::expect_whole_columns(browser, 2);
        EXPECT_TRUE(brevilo_test::save_snapshot(browser, "compose_file_dialog"));
        // Typed, as a user names the file.
        auto* name = browser.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        QTest::keyClicks(name, "Rechnung 4711.pdf");
        brevilo_test::accept_file_dialog(browser);
    });
    QTest::mouseClick(control<QToolButton>("342"), Qt::LeftButton);
    EXPECT_TRUE(seen);
    EXPECT_EQ(combo("300")->currentText().toStdString(), invoice.string());
}

TEST_F(ComposeDialogTest, TheDialogHasAFixedSize) {
    make_fields({"aax@y"});
    open_dialog();
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    EXPECT_EQ(dialog->size(), dialog->minimumSize());
    EXPECT_FALSE(dialog->isSizeGripEnabled());
}

TEST_F(ComposeDialogTest, StartFromTheKeyboard) {
    make_fields({"aax@y"});
    open_dialog();
    dialog->activateWindow();
    // Qt runs shortcuts only in the active window, so the dialog is made active before Alt+H is
    // sent to it.
    QApplication::setActiveWindow(dialog.get());
    QTest::keyClick(dialog.get(), Qt::Key_H, Qt::AltModifier);
    EXPECT_EQ(dialog->result(), 1);
}

}  // namespace
