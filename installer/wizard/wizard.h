#pragma once
// The installer's wizard: the agreement (page 103), the target folder and desktop link (page 104)
// and, when the printer queue exists already, a further queue under another name (page 106).
// Every page shows the side picture on its left.

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QWizard>
#include <QWizardPage>

#include "installer/options.h"

namespace installer {

inline constexpr int PAGE_AGREEMENT = 103;
inline constexpr int PAGE_TARGET = 104;
inline constexpr int PAGE_PRINTER = 106;

// The agreement text shipped with the installer (HTML in a Qt resource).
inline constexpr const char* AGREEMENT_RESOURCE = ":/installer/agreement.html";

// The page's static text as the page shows it: the quoted sentence with soft hyphens in its long
// word, so that a narrow page breaks that word with a hyphen.
inline constexpr const char* AGREEMENT_HEADING =
    "Bitte lesen Sie die nachfolgenden Software\u00ADüberlassungs\u00ADbedingungen sorgfältig "
    "durch.";

class AgreementPage : public QWizardPage {
  public:
    explicit AgreementPage(const QString& agreementHtml);
    void initializePage() override;
    bool isComplete() const override;
    // The wizard gives its pages the focus after initializePage; it calls this once the page is
    // shown, so that the check box keeps the focus the start gave it.
    void focus_after_start();

    QTextBrowser* text = nullptr;  // 1002
    QCheckBox* accept = nullptr;   // 1010

  private:
    bool focusPending_ = false;
};

class TargetPage : public QWizardPage {
  public:
    explicit TargetPage(const InstallerOptions& options);
    int nextId() const override;

    QLineEdit* target = nullptr;          // 1007
    QPushButton* browse = nullptr;        // 1009
    QCheckBox* desktopLink = nullptr;     // 1017
    QCheckBox* startMenuLinks = nullptr;  // 1018: never shown, never read

  private:
    void browse_folder();
    bool printerExists_ = false;
};

// Where the folder browser starts for the path in the field: the nearest folder of it that
// exists (itself when it does), and the rest of the path below that folder, which is kept
// below the folder the user chooses. A relative path counts from the working folder.
struct FolderBrowserStart {
    QString existing;
    QString rest;  // empty when the path itself exists
};
FolderBrowserStart folder_browser_start(const QString& path);

// The path the field gets when the user chose `chosen` in a browser started at `start`.
QString folder_browser_result(const FolderBrowserStart& start, const QString& chosen);

class PrinterPage : public QWizardPage {
  public:
    explicit PrinterPage(const InstallerOptions& options);
    bool validatePage() override;

    QCheckBox* addUnderNewName = nullptr;  // 1018
    QLineEdit* printerName = nullptr;      // 1019
};

class InstallerWizard : public QWizard {
  public:
    // agreementHtml empty: the agreement cannot be shown (see agreement_shown()).
    InstallerWizard(const InstallerOptions& options, const QString& agreementHtml);

    // False when the agreement text was missing: the wizard must not run then.
    bool agreement_shown() const { return agreementShown_; }
    // Takes the pages' answers into the options (after the wizard finished).
    void apply_to(InstallerOptions& options) const;

    AgreementPage* agreementPage = nullptr;
    TargetPage* targetPage = nullptr;
    PrinterPage* printerPage = nullptr;  // only when the queue exists

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    bool agreementShown_ = false;
};

// The agreement text of the resource; empty when it is missing.
QString load_agreement(const QString& resource = AGREEMENT_RESOURCE);

// Shows the wizard modally; true when it finished (the options are then updated).
bool run_wizard(InstallerOptions& options);

}  // namespace installer
