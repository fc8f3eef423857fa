/*
 * Connects the installation's UI calls to the Qt wizard, the progress dialog and the platform's
 * message box, event pump and document opener.
 */
#include "installer/wizard/qt_installer_ui.h"

#include "installer/options.h"
#include "installer/wizard/wizard.h"
#include "platform/shell/shell.h"
#include "platform/ui/ui.h"

namespace installer {

bool QtInstallerUi::run_wizard(InstallerOptions& options) {
    // The namespace is needed: a bare run_wizard would find this method and call itself without
    // end.
    return installer::run_wizard(options);
}

void QtInstallerUi::start_progress() {
    progress_ = std::make_unique<ProgressDialog>();
    progress_->show_drawn();
}

void QtInstallerUi::stop_progress() {
    progress_.reset();
}

void QtInstallerUi::keep_responsive() {
    platform::pump_messages();
}

void QtInstallerUi::show_warning(const std::string& text) {
    platform::MessageBoxRequest box;
    box.text = text;
    box.caption = CAPTION;
    box.icon = platform::MessageIcon::Warning;
    platform::message_box(box);
}

void QtInstallerUi::open_document(const std::filesystem::path& document) {
    platform::open_with_default_action(document);
}

}  // namespace installer
