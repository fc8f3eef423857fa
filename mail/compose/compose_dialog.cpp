/*
 * Shows a print job's fields in a modal dialog and writes the edited values back when the user
 * confirms. The constructor reads the printer's settings, builds the widgets, fills the recent
 * lists and then puts the field values over them. Start and Alt+H both go through confirm, which
 * checks the recipient, calls write_fields and ends the dialog with 1; leaving by Exit writes
 * nothing. Widgets hold Unicode while fields, settings and recent entries hold bytes of the system
 * code page, so text is converted at each crossing. The separator, the program directory and the
 * attachments flag live in a ComposeState that can outlast the dialog.
 */
#include "mail/compose/compose_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

#include "mail/compose/address_picker.h"
#include "mail/compose/compose_bitmaps.h"
#include "mail/compose/recent_list.h"
#include "platform/codepage/codepage.h"
#include "platform/ui/ui.h"
#include "printconv/job/settings.h"

namespace mail::compose {

namespace {

using printconv::JobField;

// The recent-list copy of the recipient is cut here; the job field keeps the whole text.
constexpr std::size_t RECIPIENT_ENTRY_LIMIT = 255;
// Settings of the separator and program directory are taken only below this size.
constexpr std::size_t SETTING_TEXT_LIMIT = 260;

QString from_system(std::string_view bytes) {
    return QString::fromStdU16String(platform::system_to_utf16(bytes));
}

std::string to_system(const QString& text) {
    return platform::utf16_to_system(text.toStdU16String());
}

// A text setting whose stored size is above 0 and below 260 bytes; its text up to the first
// NUL.
std::optional<std::string> small_text_setting(const platform::Printer& printer,
                                              std::string_view name) {
    const auto bytes = printconv::read_setting(printer, name);
    // A value of 259 bytes is still taken, one of 260 is not. A value that begins with a NUL
    // passes and gives an empty string, which read_settings tells apart from nullopt.
    if (!bytes || bytes->empty() || bytes->size() >= SETTING_TEXT_LIMIT) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    return std::string(text.substr(0, text.find('\0')));
}

// Checks exactly the button of the matching value; another value leaves all unchecked (which
// an exclusive group would not allow).
void check_exactly(QButtonGroup& group, QAbstractButton* button) {
    // With a null button every button ends up unchecked. Exclusiveness must come back afterwards,
    // or a later click would leave two choices checked.
    group.setExclusive(false);
    for (QAbstractButton* b : group.buttons())
        b->setChecked(b == button);
    group.setExclusive(true);
}

QComboBox* make_combo(QWidget* parent, const char* id) {
    auto* box = new QComboBox(parent);
    box->setObjectName(id);
    box->setEditable(true);
    // Confirmed entries are remembered by the recent lists, not by the box.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMaxVisibleItems(10);
    return box;
}

QToolButton* make_picture_button(QWidget* parent, const char* id, const QPixmap& picture) {
    auto* button = new QToolButton(parent);
    button->setObjectName(id);
    // Raised under the mouse, sunken while pressed, flat otherwise.
    button->setAutoRaise(true);
    button->setIcon(QIcon(picture));
    // Without this the style's default icon size would apply and shrink the 59 x 20 Start picture.
    button->setIconSize(picture.size());
    return button;
}

// The subject box takes no more text than it shows (it does not scroll sideways): typing that
// would run past the visible width is refused. Text set from the fields is not checked.
class VisibleWidthValidator final : public QValidator {
  public:
    // The line edit is also the validator's parent, so Qt deletes the validator with it and edit_
    // does not outlive its target.
    explicit VisibleWidthValidator(QLineEdit* edit) : QValidator(edit), edit_(edit) {}
    State validate(QString& text, int&) const override {
        // Both side margins are taken as equal to the left one. With a contents width of 300 and
        // no margins, text up to 296 pixels wide is accepted.
        const int visible = edit_->contentsRect().width() - 2 * edit_->textMargins().left() - 4;
        // Invalid, unlike Intermediate, makes the line edit drop the keystroke at once.
        return edit_->fontMetrics().horizontalAdvance(text) <= visible ? Acceptable : Invalid;
    }

  private:
    QLineEdit* edit_;
};

QFrame* etched_line(QWidget* parent, QFrame::Shape shape) {
    auto* line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The lines of the message text joined with "<BR>"; "<BR>" shown as line breaks.
QString text_with_line_breaks(std::string_view value) {
    std::string shown;
    std::size_t at = 0;
    for (;;) {
        const std::size_t br = value.find("<BR>", at);
        // Without a further mark the count is npos, which takes the rest of the text. "a<BR><BR>b"
        // becomes "a", an empty line and "b".
        shown += value.substr(at, br == std::string_view::npos ? br : br - at);
        if (br == std::string_view::npos) break;
        shown += '\n';
        at = br + 4;
    }
    return from_system(shown);
}

// The reverse of text_with_line_breaks: two lines "a" and "b" become "a<BR>b", and a text without
// a line break passes through with no mark added.
std::string joined_lines(const QString& text) {
    return to_system(text.split(QLatin1Char('\n')).join(QStringLiteral("<BR>")));
}

}  // namespace

// Built at the first call and kept until the program ends, so a later dialog given this object
// finds what an earlier one stored.
ComposeState& compose_state() {
    static ComposeState state;
    return state;
}

ComposeDialog::ComposeDialog(printconv::JobFieldList& fields, const platform::Printer& printer,
                             ComposeState& state)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      fields_(fields),
      state_(state),
      chooseFile_([](QWidget* owner) {
          // The default chooser, which set_file_chooser can replace.
          return platform::choose_open_file(owner, QStringLiteral("All Files (*.*)"));
      }) {
    setObjectName("PRINTDLG");
    setWindowTitle(QString::fromUtf8(COMPOSE_CAPTION));
    read_settings(printer);
    build();
    platform::centre_on_desktop(*this);
    // PDF and batch are the starting choices; they stay when the job has no field for the format
    // or the mode.
    check_exactly(*formats_, pdf_);
    check_exactly(*modes_, batch_);
    // -1 marks a code without a field. It has to be set before show_fields, which looks up codes
    // that may never have been met.
    slot_.fill(-1);
    // Has to run before show_fields, because filling a list empties the text of its box.
    load_recent_lists();
    show_fields();
}

ComposeDialog::~ComposeDialog() = default;

void ComposeDialog::read_settings(const platform::Printer& printer) {
    if (auto separator = small_text_setting(printer, "SeparatorString")) {
        // A missing or oversized setting keeps the separator already in the state, while a setting
        // with empty text puts the default back.
        state_.fieldSeparator = separator->empty() ? DEFAULT_SEPARATOR : *separator;
    }
    // Unlike the separator, the directory is dropped first, so that one from an earlier printer is
    // not used for this one. Without a directory run_address_picker returns before it starts
    // anything.
    state_.programDirectory.reset();
    if (auto directory = small_text_setting(printer, "ProgramDirectory")) {
        state_.programDirectory = std::filesystem::path(platform::system_to_utf8(*directory));
    }
}

void ComposeDialog::build() {
    auto* menuBar = new QMenuBar(this);
    QMenu* file = menuBar->addMenu(QStringLiteral("&Datei"));
    QAction* exit = file->addAction(QStringLiteral("E&xit"));
    exit->setObjectName("501");
    // reject closes the dialog without calling write_fields, so the fields keep their values.
    connect(exit, &QAction::triggered, this, &QDialog::reject);

    // The top strip: Start, the output formats and the dispatch modes.
    start_ = make_picture_button(this, "600", start_bitmap());
    start_->setToolTip(QStringLiteral("Start"));
    connect(start_, &QToolButton::clicked, this, [this] { confirm(); });

    // Radio buttons with the same parent exclude one another by default; two groups let a format
    // and a mode be checked at the same time.
    formats_ = new QButtonGroup(this);
    modes_ = new QButtonGroup(this);
    auto radio = [this](const char* id, const char* text, QButtonGroup* group) {
        auto* button = new QRadioButton(QString::fromUtf8(text), this);
        button->setObjectName(id);
        group->addButton(button);
        return button;
    };
    auto icon = [this](const char* id, const char* label) {
        auto* picture = new QLabel(this);
        picture->setObjectName(id);
        picture->setPixmap(format_icon(QString::fromUtf8(label)));
        return picture;
    };
    auto* strip = new QHBoxLayout;
    strip->addWidget(start_);
    strip->addWidget(etched_line(this, QFrame::VLine));
    strip->addWidget(icon("1080", "PDF"));
    strip->addWidget(pdf_ = radio("1020", "PDF", formats_));
    strip->addWidget(icon("1081", "TIF"));
    strip->addWidget(tiff_ = radio("1021", "TIFF", formats_));
    strip->addWidget(icon("1082", "JPG"));
    strip->addWidget(jpeg_ = radio("1022", "JPEG", formats_));
    strip->addWidget(etched_line(this, QFrame::VLine));
    strip->addWidget(batch_ = radio("322", "S&tapel", modes_));
    strip->addWidget(direct_ = radio("323", "Direkt  &< ", modes_));
    strip->addStretch(1);

    // Recipients, subject, attachments.
    picker_ = new QPushButton(QStringLiteral("&An..."), this);
    picker_->setObjectName("325");
    // Push buttons in a QDialog are auto-default, so Enter in another control could otherwise
    // start the picker.
    picker_->setAutoDefault(false);
    connect(picker_, &QPushButton::clicked, this, [this] { pick_address(); });
    recipients_ = make_combo(this, "319");
    // F5 works only while the recipient box or its line edit has the focus. It goes through click,
    // which does nothing on a disabled button, so a locked recipient stays locked.
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), recipients_, nullptr, nullptr,
                             Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, picker_, &QPushButton::click);

    subjectMark_ = make_picture_button(this, "343", subject_bitmap());
    subject_ = make_combo(this, "306");
    subject_->lineEdit()->setValidator(new VisibleWidthValidator(subject_->lineEdit()));

    browse_ = make_picture_button(this, "342", paper_clip_bitmap());
    connect(browse_, &QToolButton::clicked, this, [this] { browse_attachment(); });
    attachments_ = make_combo(this, "300");

    auto* grid = new QGridLayout;
    // The button spans the label and picture columns of the rows below, which keeps the three
    // boxes aligned in column 2.
    grid->addWidget(picker_, 0, 0, 1, 2);
    grid->addWidget(recipients_, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Betreff"), this), 1, 0);
    grid->addWidget(subjectMark_, 1, 1);
    grid->addWidget(subject_, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Einfügen"), this), 2, 0);
    grid->addWidget(browse_, 2, 1);
    grid->addWidget(attachments_, 2, 2);
    grid->setColumnStretch(2, 1);

    // The message text.
    auto* group = new QGroupBox(QStringLiteral("S&chnellerfassung E-Mail"), this);
    message_ = new QPlainTextEdit(group);
    message_->setObjectName("311");
    // Long lines scroll sideways, so each line the user sees is a real one that joined_lines
    // separates with a mark.
    message_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab leaves the message for the next control instead of putting a tab character into the
    // text.
    message_->setTabChangesFocus(true);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(4, 4, 4, 4);
    groupLayout->addWidget(message_);

    // Alt+H: "Start" pressed from the keyboard.
    auto* altH = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_H), this);
    altH->setObjectName("345");
    // confirm is called directly, so the button is set down and released by hand to look pressed.
    connect(altH, &QShortcut::activated, this, [this] {
        start_->setDown(true);
        confirm();
        start_->setDown(false);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->addLayout(strip);
    layout->addWidget(etched_line(this, QFrame::HLine));
    layout->addLayout(grid);
    layout->addWidget(group, 1);
    // About the 339 x 199 dialog units of the original template, and fixed as that dialog is.
    setFixedSize(QSize(520, 340).expandedTo(sizeHint()));
}

void ComposeDialog::load_recent_lists() {
    // Each box is paired with the field code its recent entries are stored under; write_fields
    // uses the same codes when it remembers an entry.
    const std::pair<QComboBox*, std::uint32_t> lists[] = {{recipients_, printconv::FIELD_AA},
                                                          {subject_, printconv::FIELD_ED},
                                                          {attachments_, printconv::FIELD_AB}};
    for (auto [box, code] : lists) {
        box->clear();
        for (const std::string& entry : recent_entries(code))
            box->addItem(from_system(entry));
        // Filling the list does not choose an entry: the box's text comes from the fields.
        box->setCurrentIndex(-1);
        box->setEditText(QString());
        // Each call takes the focus from the box before, so it rests on the attachment box after
        // the loop.
        box->setFocus();
    }
}

void ComposeDialog::show_fields() {
    // Each slot ends up naming the oldest field of its code; every "ab" value is joined.
    int position = 0;
    // The position also advances for skipped fields, because job_field_at needs the place in the
    // whole list. next_job_field gets only the list, so the loop body must not start another walk.
    for (JobField* field = printconv::first_job_field(fields_); field != nullptr;
         field = printconv::next_job_field(fields_), ++position) {
        // A code beyond the table has no slot and no control here; the check guards the index on
        // the next line.
        if (field->code >= slot_.size()) continue;
        slot_[field->code] = position;
        if (field->code == printconv::FIELD_AB) {
            const std::string value = field->value.value_or(std::string());
            // Empty values add no separator: "a.pdf", "" and "b.pdf" give "a.pdf;b.pdf".
            if (!joinedAttachments_.empty() && !value.empty()) joinedAttachments_ += ';';
            joinedAttachments_ += value;
        }
    }
    // Returns null for a code without a field, so each block below leaves its control as the
    // constructor set it.
    auto slotField = [this](std::uint32_t code) -> JobField* {
        return slot_[code] < 0
                   ? nullptr
                   : printconv::job_field_at(fields_, static_cast<std::size_t>(slot_[code]));
    };
    auto value = [](const JobField& field) { return field.value.value_or(std::string()); };

    if (JobField* aa = slotField(printconv::FIELD_AA)) {
        recipients_->setEditText(from_system(value(*aa)));
        // The picker is locked as well, since it would write into the recipient box.
        if (!aa->editable) {
            recipients_->setEnabled(false);
            picker_->setEnabled(false);
        }
    }
    if (slotField(printconv::FIELD_AB) != nullptr) {
        attachments_->setEditText(from_system(joinedAttachments_));
        // Attachments are locked together with a fixed recipient.
        JobField* aa = slotField(printconv::FIELD_AA);
        // Without a recipient field the attachments stay open to editing.
        if (aa != nullptr && !aa->editable) {
            attachments_->setEnabled(false);
            browse_->setEnabled(false);
        }
    }
    if (JobField* ae = slotField(printconv::FIELD_AE)) {
        const std::string v = value(*ae);
        // A value such as "7" leaves no format checked; if the user picks none, write_fields then
        // stores "0".
        check_exactly(*formats_, v == "0" ? pdf_ : v == "1" ? tiff_ : v == "2" ? jpeg_ : nullptr);
    }
    if (JobField* ed = slotField(printconv::FIELD_ED)) {
        subject_->setEditText(from_system(value(*ed)));
        if (!ed->editable) {
            subject_->setEnabled(false);
            subjectMark_->setEnabled(false);
        }
    }
    if (JobField* ta = slotField(printconv::FIELD_TA)) {
        const std::string v = value(*ta);
        // Here an unknown value leaves both modes unchecked, and write_fields then stores "2".
        check_exactly(*modes_, v == "1" ? batch_ : v == "2" ? direct_ : nullptr);
    }
    if (JobField* sa = slotField(printconv::FIELD_SA)) {
        message_->setPlainText(text_with_line_breaks(value(*sa)));
        if (!sa->editable) message_->setEnabled(false);
    }
}

std::string ComposeDialog::text_of(const QComboBox* box) const {
    return to_system(box->currentText());
}

// Returns false and keeps the dialog open when the recipient is empty. Only a truly empty text is
// refused; a single blank passes.
bool ComposeDialog::confirm() {
    if (recipients_->currentText().isEmpty()) {
        platform::MessageBoxRequest request;
        request.text = TEXT_NO_RECIPIENT;
        request.caption = COMPOSE_CAPTION;
        request.owner = this;
        platform::message_box(request);
        recipients_->setFocus();
        return false;
    }
    // The fields must be written before the dialog ends, because run_compose_dialog's caller takes
    // the result 1 as the sign that they are up to date.
    write_fields();
    done(1);
    return true;
}

void ComposeDialog::write_fields() {
    // Each recipient field met sets this, but the recent list gets it once, after the walk.
    std::optional<std::string> recipientEntry;
    bool attachmentsMet = false;
    for (JobField* field = printconv::first_job_field(fields_); field != nullptr;
         field = printconv::next_job_field(fields_)) {
        switch (field->code) {
            case printconv::FIELD_AA: {
                const std::string text = text_of(recipients_);
                printconv::set_job_field_value(*field, text);
                // A recipient of 300 bytes goes whole into the field, but only its first 255 bytes
                // reach the recent list.
                recipientEntry = text.substr(0, RECIPIENT_ENTRY_LIMIT);
                break;
            }
            case printconv::FIELD_AB: {
                // The box holds the joined text of all attachment fields, so only the first one
                // met receives it and the others keep their values. While attachmentsWritten is
                // set in the state, no attachment field is touched.
                if (attachmentsMet || state_.attachmentsWritten) break;
                attachmentsMet = true;
                const std::string text = text_of(attachments_);
                printconv::set_job_field_value(*field, text);
                if (!text.empty()) remember_recent_entry(text, printconv::FIELD_AB);
                state_.attachmentsWritten = true;
                break;
            }
            case printconv::FIELD_AE:
                // "0" stands for PDF and also covers the case that no format is checked.
                printconv::set_job_field_value(*field, tiff_->isChecked()   ? "1"
                                                       : jpeg_->isChecked() ? "2"
                                                                            : "0");
                break;
            case printconv::FIELD_ED: {
                const std::string text = text_of(subject_);
                printconv::set_job_field_value(*field, text);
                if (!text.empty()) remember_recent_entry(text, printconv::FIELD_ED);
                break;
            }
            case printconv::FIELD_TA:
                printconv::set_job_field_value(*field, batch_->isChecked() ? "1" : "2");
                break;
            case printconv::FIELD_SA:
                printconv::set_job_field_value(*field, joined_lines(message_->toPlainText()));
                break;
            default:
                break;
        }
    }
    // Needs no check for empty text as the other entries do, because confirm has already turned an
    // empty recipient away.
    if (recipientEntry) remember_recent_entry(*recipientEntry, printconv::FIELD_AA);
}

void ComposeDialog::pick_address() {
    // A separator of its own is needed to frame the request; the empty setting's default
    // stands in when none was ever read.
    const std::string separator =
        state_.fieldSeparator.empty() ? DEFAULT_SEPARATOR : state_.fieldSeparator;
    // Blocks until the picker ends. If it could not be started, the reply is the request itself;
    // with a two-character separator that gives back the recipient already in the box.
    const auto reply =
        run_address_picker(state_.programDirectory,
                           build_picker_request(separator, text_of(recipients_)), picker_window());
    if (reply && !reply->empty()) {
        // A recipient field with an empty value clears the box, whereas a reply without such a
        // field leaves the text alone.
        if (auto recipient = picker_reply_recipient(*reply, separator)) {
            recipients_->setEditText(from_system(*recipient));
        }
    }
    recipients_->setFocus();
}

PickerWindow ComposeDialog::picker_window() const {
    // This dialog's size, centred on the desktop it is on (the frame counted, as it is when the
    // dialog itself is centred).
    PickerWindow window{0, 0, width(), height()};
    const QScreen* screen = this->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    // With no screen at all the corner stays at 0, 0 and only the size is passed on.
    if (screen == nullptr) return window;
    const QRect desktop = screen->geometry();
    // The corner is worked out from the frame, while the window keeps the inner size. A frame of
    // 530 x 370 on a 1920 x 1080 desktop gives x 695 and y 355; on a second screen that begins at
    // 1920, x becomes 2615.
    const QSize frame = frameGeometry().size().expandedTo(size());
    window.x = desktop.left() + (desktop.width() - frame.width()) / 2;
    window.y = desktop.top() + (desktop.height() - frame.height()) / 2;
    return window;
}

void ComposeDialog::browse_attachment() {
    const QString chosen = chooseFile_(this);
    // An empty result means that nothing was chosen, and the box stays as it is.
    if (chosen.isEmpty()) return;
    QString text = attachments_->currentText();
    // New files are added behind those already listed: "a.pdf" and then "b.pdf" give "a.pdf;
    // b.pdf".
    if (!text.isEmpty()) text += QStringLiteral("; ");
    attachments_->setEditText(text + chosen);
}

void ComposeDialog::set_file_chooser(std::function<QString(QWidget*)> chooser) {
    // The chooser must hold a function, since browse_attachment calls it unchecked and an empty
    // std::function throws.
    chooseFile_ = std::move(chooser);
}

void ComposeDialog::showEvent(QShowEvent* event) {
    // The dialog has no parent window to keep it in front, so it asks to be raised and activated
    // once the base class has handled the event.
    QDialog::showEvent(event);
    raise();
    activateWindow();
}

int run_compose_dialog(printconv::JobFieldList& fields, const platform::Printer& printer) {
    ComposeDialog dialog(fields, printer);
    // Only done(1) in confirm gives 1. Exit, Escape and the close button end in reject and give 0,
    // with the fields unchanged.
    return dialog.exec() == 1 ? 1 : 0;
}

}  // namespace mail::compose
