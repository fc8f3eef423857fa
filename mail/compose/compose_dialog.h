#pragma once
// The compose dialog "PRINTDLG": lets the user complete a job's recipients, subject,
// attachments, message text, output format and dispatch mode before the output is produced.
//
// It shows the job fields, and on "Start" writes the controls back into them. Controls carry
// the identifiers of the original template as object names ("319" recipients, "306" subject,
// "300" attachments, "311" message text, "1020"/"1021"/"1022" PDF/TIFF/JPEG, "322"/"323"
// batch/direct, "600" Start, "325" address picker, "342" attachment browser, "501" Exit).
// Job field values are bytes of the system code page; the controls hold them converted.

#include <QDialog>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "mail/compose/address_picker.h"
#include "printconv/job/job_fields.h"

class QButtonGroup;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace platform {
class Printer;
}

namespace mail::compose {

inline constexpr const char* COMPOSE_CAPTION = "KORVAL Brevilo";
inline constexpr const char* TEXT_NO_RECIPIENT = "Bitte hinterlegen Sie eine E-Mailadresse";
inline constexpr const char* DEFAULT_SEPARATOR = "@@";

// The dialog's process-wide state: one dialog per process, and the separator keeps what it had
// when the setting is missing at the next start.
struct ComposeState {
    std::string fieldSeparator;                             // bytes; "SeparatorString"
    std::optional<std::filesystem::path> programDirectory;  // "ProgramDirectory"
    // The "ab" field is written by the first confirmation of the process only.
    bool attachmentsWritten = false;
};
ComposeState& compose_state();

class ComposeDialog final : public QDialog {
  public:
    // Reads the settings "SeparatorString" and "ProgramDirectory" of the printer into the state
    // and shows the fields.
    ComposeDialog(printconv::JobFieldList& fields, const platform::Printer& printer,
                  ComposeState& state = compose_state());
    ~ComposeDialog() override;

    // "Start" (600, or Alt+H): refuses an empty recipient box with a message, otherwise writes
    // the fields back and ends the dialog with 1. Returns whether it ended the dialog.
    bool confirm();
    // "&An..." (325, or F5 in the recipient box).
    void pick_address();
    // The attachment browser (342).
    void browse_attachment();

    // What the attachment browser asks for a file: a full path, or empty when cancelled.
    // Replaceable for tests; by default the open-file dialog.
    void set_file_chooser(std::function<QString(QWidget*)> chooser);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void build();
    void read_settings(const platform::Printer& printer);
    void load_recent_lists();
    void show_fields();
    void write_fields();
    std::string text_of(const QComboBox* box) const;
    // Where the address picker is asked to show its window.
    PickerWindow picker_window() const;

    printconv::JobFieldList& fields_;
    ComposeState& state_;
    // Position (from the head) of the oldest field of each code, or -1.
    std::array<int, printconv::JOB_FIELD_CODE_COUNT - 1> slot_{};
    std::string joinedAttachments_;
    std::function<QString(QWidget*)> chooseFile_;

    QToolButton* start_ = nullptr;
    QButtonGroup* formats_ = nullptr;
    QButtonGroup* modes_ = nullptr;
    QRadioButton* pdf_ = nullptr;
    QRadioButton* tiff_ = nullptr;
    QRadioButton* jpeg_ = nullptr;
    QRadioButton* batch_ = nullptr;
    QRadioButton* direct_ = nullptr;
    QPushButton* picker_ = nullptr;
    QComboBox* recipients_ = nullptr;
    QToolButton* subjectMark_ = nullptr;
    QComboBox* subject_ = nullptr;
    QToolButton* browse_ = nullptr;
    QComboBox* attachments_ = nullptr;
    QPlainTextEdit* message_ = nullptr;
};

// Runs the dialog modally without an owner: 1 when the user confirmed, 0 when cancelled.
int run_compose_dialog(printconv::JobFieldList& fields, const platform::Printer& printer);

}  // namespace mail::compose
