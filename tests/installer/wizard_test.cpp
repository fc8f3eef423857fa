// The real wizard, offscreen, driven with QTest: the agreement gates "Next", two pages without an
// existing queue, the printer-name page refuses a name in use. Each page is saved as a PNG in
// the build's test output folder (test-output/installer/) for review.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "../platform/temp_root.h"
#include "installer/options.h"
#include "installer/wizard/progress_dialog.h"
#include "installer/wizard/wizard.h"
#include "platform/spooler/spooler.h"
#include "platform/ui/ui.h"

namespace {

namespace fs = std::filesystem;
using installer::InstallerWizard;

void save_png(QWidget& widget, const std::string& name) {
    const fs::path dir = fs::path(BREVILO_BINARY_DIR) / "test-output" / "installer";
    fs::create_directories(dir);
    QApplication::processEvents();
    EXPECT_TRUE(widget.grab().save(QString::fromStdString((dir / (name + ".png")).string())));
}

bool button_shown(QWizard& wizard, QWizard::WizardButton which) {
    QAbstractButton* button = wizard.button(which);
    return button->isVisible() && button->isEnabled();
}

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

// Records message boxes instead of showing them.
struct Responder {
    std::vector<platform::MessageBoxRequest> boxes;
    Responder() {
        platform::set_message_box_responder([this](const platform::MessageBoxRequest& r) {
            boxes.push_back(r);
            return platform::ID_OK;
        });
    }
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
    EXPECT_EQ(wizard.pageIds(), (QList<int>{103, 104}));
    EXPECT_TRUE(wizard.agreementPage->text->toPlainText().contains("Softwareüberlassung"));
    EXPECT_TRUE(wizard.agreementPage->text->isReadOnly());

    EXPECT_FALSE(button_shown(wizard, QWizard::NextButton));
    save_png(wizard, "page103");
    for (bool checked : {true, false, true}) {
        QTest::mouseClick(wizard.agreementPage->accept, Qt::LeftButton, {},
                          QPoint(8, wizard.agreementPage->accept->height() / 2));
        EXPECT_EQ(wizard.agreementPage->accept->isChecked(), checked);
        EXPECT_EQ(button_shown(wizard, QWizard::NextButton), checked);
    }

    QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton);
    ASSERT_EQ(wizard.currentId(), installer::PAGE_TARGET);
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
    wizard.apply_to(options);
    EXPECT_EQ(options.targetDir, "/srv/brevilo");
    EXPECT_TRUE(options.desktopLink);
    EXPECT_EQ(options.printerName, "KORVAL Brevilo");
    EXPECT_FALSE(options.addUnderNewName);
}

TEST(Wizard, ThePrinterPageRefusesANameInUse) {
    brevilo_test::TempRoot root;
    add_queue("KORVAL Brevilo");
    add_queue("KORVAL 2");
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
    EXPECT_TRUE(button_shown(wizard, QWizard::NextButton));
    EXPECT_FALSE(button_shown(wizard, QWizard::FinishButton));
    wizard.next();
    ASSERT_EQ(wizard.currentId(), installer::PAGE_PRINTER);
    installer::PrinterPage& page = *wizard.printerPage;
    EXPECT_TRUE(button_shown(wizard, QWizard::FinishButton));
    EXPECT_TRUE(button_shown(wizard, QWizard::BackButton));
    EXPECT_EQ(page.printerName->text(), "KORVAL Brevilo");
    EXPECT_FALSE(page.printerName->isEnabled());
    save_png(wizard, "page106");

    // Only replacing the driver: no name is checked.
    page.addUnderNewName->click();
    EXPECT_TRUE(page.printerName->isEnabled());
    page.printerName->setText("KORVAL 2");
    QTest::mouseClick(wizard.button(QWizard::FinishButton), Qt::LeftButton);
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
    EXPECT_EQ(responder.boxes.size(), 1u);
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    wizard.apply_to(options);
    EXPECT_EQ(options.printerName, "KORVAL 3");
    EXPECT_TRUE(options.addUnderNewName);
}

TEST(Wizard, WithoutItsAgreementTextTheWizardDoesNotRun) {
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
    EXPECT_EQ(lines, (QStringList{"Die Installation von KORVAL ist in Arbeit ",
                                  "bitte haben Sie einen Augenblick Geduld."}));
    EXPECT_TRUE(dialog.findChildren<QAbstractButton*>().isEmpty());
    save_png(dialog, "dialog105");
}

}  // namespace

int main(int argc, char** argv) {
    // Before QApplication: test discovery runs this binary without the test's environment.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
