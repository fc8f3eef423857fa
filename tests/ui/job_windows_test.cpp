// Whole jobs with the Qt windows: the progress window and its tray menu, the wait dialog of the
// delivery lock, and the compose dialog run by the job driver. Each test acts on the windows
// from a zero timer, which the job's event pumping serves.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <fstream>
#include <functional>
#include <thread>

#include "../fixtures/gui_snapshot.h"
#include "platform/file/file.h"
#include "printconv/delivery/delivery_lock.h"
#include "printconv/intake/job_driver.h"
#include "printconv/spool/spool_writer.h"
#include "printconv/ui/program_icon.h"
#include "printconv/ui/progress_window.h"
#include "printconv/ui/qt_job_ui.h"
#include "printconv/ui/wait_dialog.h"
#include "tests/support/printer_fixture.h"

namespace printconv {
namespace {

// Hidden windows are listed too, so a progress window that lives only behind its tray icon is
// found. A null result means no such window exists at the moment, which the tests use both to wait
// for a window and to prove it is gone.
QWidget* top_level(const char* objectName) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(objectName)) return w;
    }
    return nullptr;
}

// The comparison takes the text as stored, including any "&" that marks a shortcut letter. Callers
// dereference the result directly, so the text they pass must match an existing item exactly.
QAction* menu_action(QMenu& menu, const char* text) {
    for (QAction* a : menu.actions()) {
        if (a->text() == QLatin1String(text)) return a;
    }
    return nullptr;
}

// Runs `step` on every event pump until it returns true.
void each_pump_until(std::function<bool()> step) {
    // The timer has no parent and outlives this call; it goes only once step has returned true. It
    // is released with deleteLater because a plain delete would destroy the lambda while it is
    // still running. Steps capture locals of the test by reference, so they must have finished
    // before the test returns.
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, step = std::move(step)] {
        if (step()) timer->deleteLater();
    });
    timer->start();
}

// Keeps the archive under the fixture's root, builds spool data in memory and runs it as a whole
// job. Tests then judge the job by the files it left in workDir.
class JobWindowsTest : public brevilo_test::PrinterFixture {
  protected:
    void SetUp() override {
        PrinterFixture::SetUp();
        set_text("ArchiveDirectory", (root() / "archiv").string());
        set_number("Mail", 0);
    }

    // The order is fixed: job fields first, then the pages, then the end record. Pages hold no
    // drawing between begin and end, since the tests only depend on how many there are.
    std::vector<std::uint8_t> spool_bytes(std::vector<std::string_view> fields, int pages) {
        spool::SpoolHeader header;
        header.resolution = 600;
        header.pageWidth = 4960;
        header.pageHeight = 7016;
        spool::SpoolWriter writer(header, spool::make_name_field(PRINTER),
                                  spool::make_name_field("Test"));
        writer.addJobFields(fields);
        for (int i = 0; i < pages; ++i) {
            writer.addPageBegin();
            writer.addPageEnd();
        }
        writer.addEnd();
        // finish is called on the writer as an rvalue, which gives the writer up, so nothing may
        // be added after it.
        return std::move(writer).finish();
    }

    // The result does not tell a finished job from an aborted one: the tests expect 1 for both,
    // and 0 when the compose dialog is cancelled. Check the job's fields and work_files as well.
    int run(JobContext& job, const std::vector<std::uint8_t>& bytes) {
        return run_job(job, bytes, spool::parse_spool_header(bytes), TARGET_METAFILE | TARGET_PDF);
    }

    std::vector<std::string> work_files() const {
        std::vector<std::string> names;
        std::error_code error;
        // With the error code overload a missing directory gives an empty list instead of an
        // exception. A test that must tell "absent" from "empty" has to ask for the directory
        // itself.
        for (const auto& e : std::filesystem::directory_iterator(workDir(), error)) {
            names.push_back(e.path().filename().string());
        }
        // Directory iteration has no guaranteed order, and the tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::filesystem::path workDir() const { return root() / "archiv" / "ZOvorivi"; }
};

// The 50 pages leave plenty of work undone at the moment of the abort, so a job that ignored it
// would show a page number above 0 and files in the work directory.
TEST_F(JobWindowsTest, TrayMenuAbortEndsTheJobWithoutOutputAtTheNextRecord) {
    auto ui = ui::make_qt_ui({.trayAvailable = true});
    JobContext job;
    // The job gets a pointer it does not own; ui is declared before job so that it is destroyed
    // after it.
    job.ui = ui.get();
    bool hiddenAtStart = false;
    bool trayShown = false;
    QString tip;
    each_pump_until([&] {
        auto* window = dynamic_cast<ui::ProgressDialog*>(top_level(ui::ID_PROGRESS_WINDOW));
        if (window == nullptr) return false;
        // The window is gone once run returns, so its state is copied into locals here and checked
        // afterwards. The abort comes last, when everything has been read.
        hiddenAtStart = !window->isVisible();
        trayShown = window->tray_icon() != nullptr && window->tray_icon()->isVisible();
        tip = window->tray_icon() ? window->tray_icon()->toolTip() : QString();
        menu_action(*window->tray_menu(), ui::TRAY_MENU_ABORT)->trigger();
        return true;
    });
    EXPECT_EQ(run(job, spool_bytes({"aaKunde"}, 50)), 1);
    EXPECT_TRUE(hiddenAtStart);
    EXPECT_TRUE(trayShown);
    EXPECT_EQ(tip, "KORVAL");
    // The first pump served the abort; the walk stopped before the first page began.
    EXPECT_EQ(job.pageNumber, 0);
    EXPECT_TRUE(job.fileList.empty());
    EXPECT_FALSE(job.progressWindow);
    EXPECT_EQ(top_level(ui::ID_PROGRESS_WINDOW), nullptr);
    EXPECT_EQ(work_files(), std::vector<std::string>{});
}

TEST_F(JobWindowsTest, OpenedWindowClosedWithItsCloseBoxHidesAndTheJobCompletes) {
    auto ui = ui::make_qt_ui({.trayAvailable = true});
    JobContext job;
    job.ui = ui.get();
    QString text;
    bool shownByOpen = false;
    bool hiddenByClose = false;
    each_pump_until([&] {
        auto* window = dynamic_cast<ui::ProgressDialog*>(top_level(ui::ID_PROGRESS_WINDOW));
        if (window == nullptr) return false;
        // A double click on the tray icon runs the menu's first item: "&Open".
        emit window->tray_icon()->activated(QSystemTrayIcon::DoubleClick);
        shownByOpen = window->isVisible();
        text = window->findChild<ui::ProgressText*>(ui::ID_PROGRESS_TEXT)->text();
        EXPECT_TRUE(brevilo_test::save_snapshot(*window, "progress_window"));
        // Closing must only hide the window. The job still has to count all 3 pages and leave its
        // cancel flag unset.
        window->close();
        hiddenByClose = !window->isVisible();
        return true;
    });
    EXPECT_EQ(run(job, spool_bytes({"aaKunde"}, 3)), 1);
    EXPECT_TRUE(shownByOpen);
    EXPECT_EQ(text, "Vorbereiten ...");
    EXPECT_TRUE(hiddenByClose);
    EXPECT_FALSE(job.cancelRequested);
    EXPECT_EQ(job.pagesDone, 3);
    // The complete list is compared, so a leftover working file would fail the test just as a
    // missing PDF would.
    EXPECT_EQ(work_files(),
              (std::vector<std::string>{"Sendepdf.inf", "qx000000.inf", "qx000000.pdf"}));
}

TEST_F(JobWindowsTest, WithoutATrayTheWindowIsShownAndItsButtonAborts) {
    auto ui = ui::make_qt_ui({.trayAvailable = false});
    JobContext job;
    job.ui = ui.get();
    // Both flags start at the opposite of what is expected, so the test also fails when the step
    // never finds the window.
    bool visible = false;
    bool withTray = true;
    each_pump_until([&] {
        auto* window = dynamic_cast<ui::ProgressDialog*>(top_level(ui::ID_PROGRESS_WINDOW));
        if (window == nullptr) return false;
        visible = window->isVisible();
        withTray = window->tray_icon() != nullptr;
        QTest::mouseClick(window->findChild<QPushButton*>(ui::ID_COMMAND_ABORT), Qt::LeftButton);
        return true;
    });
    EXPECT_EQ(run(job, spool_bytes({"aaKunde"}, 5)), 1);
    EXPECT_TRUE(visible);
    EXPECT_FALSE(withTray);
    EXPECT_TRUE(job.cancelRequested);
    EXPECT_EQ(work_files(), std::vector<std::string>{});
}

TEST_F(JobWindowsTest, ProgressTextsReachTheWindow) {
    JobContext job;
    ui::QtProgressWindow window(job, false);
    // The expected texts are written out even where a constant is passed in, so a changed constant
    // is noticed here.
    const std::pair<std::string_view, const char*> cases[] = {
        {TEXT_PREPARING, "Vorbereiten ..."},
        {"Aktuelle Seite: 12", "Aktuelle Seite: 12"},
        {TEXT_FINISHING, "Beenden ..."}};
    for (const auto& [shown, expected] : cases) {
        window.show_text(shown);
        EXPECT_EQ(window.dialog().progress_text(), expected);
    }
    // By default Escape rejects a QDialog and thereby hides it; the checks below hold this window
    // to staying open.
    window.dialog().setFocus();
    QTest::keyClick(&window.dialog(), Qt::Key_Escape);  // Escape neither hides nor aborts
    EXPECT_TRUE(window.dialog().isVisible());
    EXPECT_FALSE(job.cancelRequested);
}

TEST_F(JobWindowsTest, StopInTheWaitDialogDeliversNothingAndLeavesTheLockAlone) {
    ASSERT_TRUE(platform::create_directories(workDir()));
    const auto lockPath = delivery_lock_path(workDir());
    // The lock is held by this same process, yet a second open is refused, as the last check
    // shows; that is why one process can play both jobs. The variable must live to the end of the
    // test, or the lock would be free for the job.
    auto held = platform::open_or_create_locked(lockPath);  // another job delivers
    ASSERT_TRUE(held);

    auto ui = ui::make_qt_ui({.trayAvailable = true});
    JobContext job;
    job.ui = ui.get();
    QString caption;
    each_pump_until([&] {
        QWidget* wait = top_level(ui::ID_WAIT_DIALOG);
        // The dialog may exist before it is shown, so the step waits for visibility before taking
        // the snapshot and clicking.
        if (wait == nullptr || !wait->isVisible()) return false;
        caption = wait->windowTitle();
        EXPECT_TRUE(brevilo_test::save_snapshot(*wait, "wait_dialog"));
        QTest::mouseClick(wait->findChild<QPushButton*>(ui::ID_WAIT_STOP), Qt::LeftButton);
        return true;
    });
    EXPECT_EQ(run(job, spool_bytes({"aaKunde"}, 2)), 1);
    EXPECT_EQ(caption, "Bitte warten");
    EXPECT_EQ(work_files(), std::vector<std::string>{"Sendepdf.inf"});
    // The test created this file and wrote nothing to it, so a size of 0 shows that the stopped
    // job did not write to it either.
    EXPECT_EQ(std::filesystem::file_size(lockPath), 0u);
    // Still ours: nobody else took it.
    EXPECT_EQ(platform::open_or_create_locked(lockPath).error,
              platform::OpenError::SharingViolation);
}

// The first round closes the dialog before run starts, so the request must be remembered. In the
// second the thread may call close before or during run, and either order has to end the wait.
TEST(WaitDialog, CloseFromAnotherThreadEndsTheWaitWhenEverItComes) {
    for (bool beforeRun : {true, false}) {
        ui::QtWaitDialog dialog;
        std::thread waiter;
        if (beforeRun) {
            dialog.close();
        } else {
            waiter = std::thread([&] { dialog.close(); });
        }
        dialog.run();  // returns: the test would hang otherwise
        // The first round never starts a thread, hence the joinable test. In the second the join
        // keeps the dialog alive until close has returned; destroying a joinable std::thread would
        // end the program.
        if (waiter.joinable()) waiter.join();
        EXPECT_FALSE(dialog.window().isVisible());
    }
}

// The spool has no "aa" field, so the job asks for it through the dialog. The address typed there
// must come out as "aa" in the job file, next to the "ed" field that came with the spool.
TEST_F(JobWindowsTest, ComposeDialogOfAJobWithoutRecipientCompletesItsFields) {
    auto ui = ui::make_qt_ui({.trayAvailable = true});
    JobContext job;
    job.ui = ui.get();
    qint64 iconKey = 0;
    each_pump_until([&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || dialog->objectName() != "PRINTDLG") return false;
        // Copies of one QIcon share their cache key, so equal keys mean the same icon and not
        // merely a similar picture.
        iconKey = dialog->windowIcon().cacheKey();
        dialog->findChild<QComboBox*>("319")->setEditText("kunde@example.com");
        QTest::mouseClick(dialog->findChild<QToolButton*>("600"), Qt::LeftButton);
        return true;
    });
    EXPECT_EQ(run(job, spool_bytes({"edRechnung"}, 1)), 1);
    // The program's icon, as on the progress window and the wait dialog.
    EXPECT_EQ(iconKey, ui::program_icon().cacheKey());
    std::ifstream jobFile(workDir() / "qx000000.inf", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(jobFile)), {});
    // Byte F5 follows both the field name and its value. A hex escape swallows every hex digit
    // after it, so a value starting with 0-9 or a-f would need the literal split in two.
    EXPECT_NE(line.find("aa\xF5kunde@example.com\xF5"), std::string::npos);
    EXPECT_NE(line.find("ed\xF5Rechnung\xF5"), std::string::npos);
}

// With no fields at all the dialog appears, and Escape must end the job before the work directory
// is created. An empty work_files would not prove that, so the directory's existence is tested.
TEST_F(JobWindowsTest, CancelledComposeDialogAbandonsTheJob) {
    auto ui = ui::make_qt_ui({.trayAvailable = true});
    JobContext job;
    job.ui = ui.get();
    each_pump_until([&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || dialog->objectName() != "PRINTDLG") return false;
        QTest::keyClick(dialog, Qt::Key_Escape);
        return true;
    });
    EXPECT_EQ(run(job, spool_bytes({}, 1)), 0);
    EXPECT_FALSE(std::filesystem::exists(workDir()));
}

}  // namespace
}  // namespace printconv
