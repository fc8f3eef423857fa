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

class AgreementPage : public QWizardPage {
  public:
    explicit AgreementPage(const QString& agreementHtml);
    void initializePage() override;
    bool isComplete() const override;

    QTextBrowser* text = nullptr;  // 1002
    QCheckBox* accept = nullptr;   // 1010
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

  private:
    bool agreementShown_ = false;
};

// The agreement text of the resource; empty when it is missing.
QString load_agreement(const QString& resource = AGREEMENT_RESOURCE);

// Shows the wizard modally; true when it finished (the options are then updated).
bool run_wizard(InstallerOptions& options);

}  // namespace installer
