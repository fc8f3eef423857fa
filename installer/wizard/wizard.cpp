#include "installer/wizard/wizard.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTextCursor>
#include <QVBoxLayout>

#include "installer/wizard/side_picture.h"
#include "platform/codepage/codepage.h"
#include "platform/spooler/spooler.h"
#include "platform/ui/ui.h"

// The resources live in a static library: nothing references them, so they are registered by
// hand before the first use (at file scope, where the macro must stand).
static void register_installer_resources() {
    Q_INIT_RESOURCE(installer);
}

namespace installer {
namespace {

// The longest path or name a page hands back, as the system's buffers held them.
constexpr int MAX_TEXT = 259;

// Lays a page out as the side picture and, on its right, the page's own controls.
QVBoxLayout* page_frame(QWizardPage* page) {
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new SidePicture(page), 0, Qt::AlignTop);
    auto* content = new QVBoxLayout();
    content->setContentsMargins(12, 8, 12, 8);
    outer->addLayout(content, 1);
    return content;
}

QLabel* wrapped_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

AgreementPage::AgreementPage(const QString& agreementHtml) {
    setObjectName("page103");
    QVBoxLayout* content = page_frame(this);
    auto* heading = wrapped_label(AGREEMENT_HEADING, this);
    heading->setObjectName("agreementHeading");
    content->addWidget(heading);
    text = new QTextBrowser(this);
    text->setObjectName("agreementText");
    text->setOpenLinks(false);
    text->setHtml(agreementHtml);
    content->addWidget(text, 1);
    accept = new QCheckBox("Lizenzbedinungen &annehmen", this);
    accept->setObjectName("acceptCheck");
    content->addWidget(accept);
    connect(accept, &QCheckBox::toggled, this, [this] { emit completeChanged(); });
}

void AgreementPage::initializePage() {
    // The text starts at its top with nothing selected; the box starts clear.
    QTextCursor cursor = text->textCursor();
    cursor.movePosition(QTextCursor::Start);
    text->setTextCursor(cursor);
    accept->setChecked(false);
    accept->setFocus();
    // The wizard moves the focus to the first control of a page it shows after this.
    focusPending_ = true;
}

void AgreementPage::focus_after_start() {
    if (!focusPending_) return;
    focusPending_ = false;
    accept->setFocus();
}

bool AgreementPage::isComplete() const {
    return accept->isChecked();
}

TargetPage::TargetPage(const InstallerOptions& options) : printerExists_(options.printerExists) {
    setObjectName("page104");
    QVBoxLayout* content = page_frame(this);
    content->addWidget(wrapped_label("Bitte geben Sie einen Zielverzeichnis an:", this));
    auto* row = new QHBoxLayout();
    target = new QLineEdit(QString::fromStdString(options.targetDir), this);
    target->setObjectName("targetEdit");
    browse = new QPushButton("...", this);
    browse->setObjectName("browseButton");
    browse->setFixedWidth(32);
    row->addWidget(target, 1);
    row->addWidget(browse);
    content->addLayout(row);
    desktopLink = new QCheckBox("Verknüpfung auf dem &Desktop erstellen", this);
    desktopLink->setObjectName("desktopCheck");
    desktopLink->setChecked(options.desktopLink);
    content->addWidget(desktopLink);
    startMenuLinks = new QCheckBox("Verknüpfung im &Startmenü erstellen", this);
    startMenuLinks->setObjectName("startMenuCheck");
    startMenuLinks->setVisible(false);
    startMenuLinks->setEnabled(false);
    content->addStretch(1);
    connect(browse, &QPushButton::clicked, this, [this] { browse_folder(); });
}

void TargetPage::browse_folder() {
    const FolderBrowserStart start = folder_browser_start(target->text());
    QFileDialog browser(this, QString(), start.existing);
    browser.setFileMode(QFileDialog::Directory);
    browser.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    platform::give_file_dialog_room(browser);
    if (browser.exec() != QDialog::Accepted) return;
    const QString chosen = browser.selectedFiles().value(0);
    if (!chosen.isEmpty()) target->setText(folder_browser_result(start, chosen));
}

FolderBrowserStart folder_browser_start(const QString& path) {
    if (path.trimmed().isEmpty()) return {};
    QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList rest;
    // Each step takes one name off the end, so the walk ends at the root at the latest.
    while (!QFileInfo(folder).isDir()) {
        const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) return {};
        rest.prepend(folder.mid(slash + 1));
        folder = slash == 0 ? QStringLiteral("/") : folder.left(slash);
    }
    return {folder, rest.join(QLatin1Char('/'))};
}

QString folder_browser_result(const FolderBrowserStart& start, const QString& chosen) {
    if (start.rest.isEmpty()) return chosen;
    return QDir::cleanPath(chosen + QLatin1Char('/') + start.rest);
}

int TargetPage::nextId() const {
    return printerExists_ ? PAGE_PRINTER : -1;
}

PrinterPage::PrinterPage(const InstallerOptions& options) {
    setObjectName("page106");
    QVBoxLayout* content = page_frame(this);
    content->addWidget(wrapped_label(
        "Es besteht bereits ein Drucker mit dem Namen \"KORVAL Brevilo\". Sie können einen "
        "weiteren Drucker unter einem anderen Namen hinzufügen oder nur den Treiber ersetzen.",
        this));
    addUnderNewName = new QCheckBox("Hinzufügen unter einem anderen Namen", this);
    addUnderNewName->setObjectName("addUnderNewNameCheck");
    addUnderNewName->setChecked(options.addUnderNewName);
    content->addWidget(addUnderNewName);
    content->addWidget(new QLabel("Druckername:", this));
    printerName =
        new QLineEdit(QString::fromStdString(platform::system_to_utf8(options.printerName)), this);
    printerName->setObjectName("printerNameEdit");
    printerName->setEnabled(options.addUnderNewName);
    content->addWidget(printerName);
    content->addStretch(1);
    connect(addUnderNewName, &QCheckBox::toggled, printerName, &QLineEdit::setEnabled);
}

bool PrinterPage::validatePage() {
    if (!addUnderNewName->isChecked()) return true;
    const std::string name =
        platform::utf8_to_system(printerName->text().left(MAX_TEXT).toStdString());
    if (!platform::Printer::open(name)) return true;
    platform::MessageBoxRequest box;
    box.owner = this;
    box.text = PRINTER_NAME_TAKEN_MESSAGE;
    box.caption = CAPTION;
    platform::message_box(box);
    return false;
}

InstallerWizard::InstallerWizard(const InstallerOptions& options, const QString& agreementHtml)
    : agreementShown_(!agreementHtml.isEmpty()) {
    setWindowTitle("KORVAL Brevilo Setup");
    setWindowIcon(QIcon(QPixmap::fromImage(installer_icon())));
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::NoBackButtonOnStartPage, true);
    setButtonText(QWizard::BackButton, "< &Zurück");
    setButtonText(QWizard::NextButton, "&Weiter >");
    setButtonText(QWizard::FinishButton, "Fertig stellen");
    setButtonText(QWizard::CancelButton, "Abbrechen");
    agreementPage = new AgreementPage(agreementHtml);
    targetPage = new TargetPage(options);
    setPage(PAGE_AGREEMENT, agreementPage);
    setPage(PAGE_TARGET, targetPage);
    if (options.printerExists) {
        printerPage = new PrinterPage(options);
        setPage(PAGE_PRINTER, printerPage);
    }
    setStartId(PAGE_AGREEMENT);
    // Emitted once the wizard has shown the page and set its own focus.
    connect(this, &QWizard::currentIdChanged, this, [this](int id) {
        if (id == PAGE_AGREEMENT) agreementPage->focus_after_start();
    });
    // 304 x 161 dialog units per page, plus the button row.
    resize(480, 340);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void InstallerWizard::showEvent(QShowEvent* event) {
    QWizard::showEvent(event);
    // The check box shows its focus frame from the start, as after a Tab: it is what Space
    // ticks. (Showing a window clears the mark before this event.)
    if (currentId() == PAGE_AGREEMENT && focusWidget() == agreementPage->accept) {
        setAttribute(Qt::WA_KeyboardFocusChange);
    }
}

void InstallerWizard::apply_to(InstallerOptions& options) const {
    options.targetDir = targetPage->target->text().left(MAX_TEXT).toStdString();
    options.desktopLink = targetPage->desktopLink->isChecked();
    if (printerPage) {
        options.printerName =
            platform::utf8_to_system(printerPage->printerName->text().left(MAX_TEXT).toStdString());
        options.addUnderNewName = printerPage->addUnderNewName->isChecked();
    }
}

QString load_agreement(const QString& resource) {
    static const bool registered = (register_installer_resources(), true);
    (void)registered;
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

bool run_wizard(InstallerOptions& options) {
    InstallerWizard wizard(options, load_agreement());
    // Nothing is installed without the agreement having been shown and accepted.
    if (!wizard.agreement_shown()) return false;
    if (wizard.exec() != QDialog::Accepted) return false;
    wizard.apply_to(options);
    return true;
}

}  // namespace installer
