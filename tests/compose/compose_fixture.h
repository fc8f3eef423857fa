/*
 * Prepares what a compose dialog works on and gives tests typed access to its controls. A test
 * calls make_fields and then open_dialog, which hands the dialog the shared fields, the printer
 * and the state; after a confirmation, value shows what was written into those fields. Message
 * boxes raised meanwhile are answered with OK and recorded in messages as caption|text, so a test
 * can compare them without anyone clicking.
 */
#pragma once
// A platform root with the printer, and a compose dialog on fields built from field texts the
// way the spool record and the defaults step build them.

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

#include "mail/compose/compose_dialog.h"
#include "platform/ui/ui.h"
#include "tests/support/printer_fixture.h"

namespace brevilo_test {

class ComposeFixture : public PrinterFixture {
  protected:
    void SetUp() override {
        PrinterFixture::SetUp();
        previousResponder_ =
            platform::set_message_box_responder([this](const platform::MessageBoxRequest& r) {
                messages.push_back(r.caption + "|" + r.text);
                return platform::ID_OK;
            });
    }
    void TearDown() override {
        // The dialog goes first, while the printer it was opened with still exists. The responder
        // captures this, so the previous one must be back before the fixture is destroyed.
        dialog.reset();
        platform::set_message_box_responder(previousResponder_);
        PrinterFixture::TearDown();
    }

    // Spool items in order, then the defaults step (which reads the printer's settings).
    void make_fields(const std::vector<std::string_view>& texts) {
        for (std::string_view t : texts) {
            printconv::add_spool_job_field(fields, printconv::SpoolJobFieldItem{8, t});
        }
        printconv::apply_job_field_defaults(fields, printer());
    }
    mail::compose::ComposeDialog& open_dialog() {
        dialog = std::make_unique<mail::compose::ComposeDialog>(fields, printer(), state);
        dialog->show();
        return *dialog;
    }

    template <typename W>
    W* control(const char* id) {
        W* w = dialog->findChild<W*>(id);
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    QComboBox* combo(const char* id) { return control<QComboBox>(id); }
    QRadioButton* radio(const char* id) { return control<QRadioButton>(id); }
    QPlainTextEdit* message() { return control<QPlainTextEdit>("311"); }

    // Keeps two cases apart: nullopt when the list has no such field, "" when the field is there
    // without a value.
    std::optional<std::string> value(std::uint32_t code) {
        const printconv::JobField* f = printconv::find_job_field(fields, code);
        if (f == nullptr) return std::nullopt;
        return f->value.value_or(std::string());
    }

    printconv::JobFieldList fields;
    mail::compose::ComposeState state;
    std::unique_ptr<mail::compose::ComposeDialog> dialog;
    std::vector<std::string> messages;

  private:
    platform::MessageBoxResponder previousResponder_;
};

}  // namespace brevilo_test
