#pragma once
// The installer's screen: the wizard, dialog 105 during the work, warning boxes, and opening the
// start page. Qt widgets live on the main thread, so dialog 105 is shown by the thread that
// works and repainted between steps and after every unpacked file.

#include <memory>

#include "installer/installation.h"
#include "installer/wizard/progress_dialog.h"

namespace installer {

class QtInstallerUi : public InstallerUi {
  public:
    bool run_wizard(InstallerOptions& options) override;
    void start_progress() override;
    void stop_progress() override;
    void keep_responsive() override;
    void show_warning(const std::string& text) override;
    void open_document(const std::filesystem::path& document) override;

  private:
    std::unique_ptr<ProgressDialog> progress_;
};

}  // namespace installer
