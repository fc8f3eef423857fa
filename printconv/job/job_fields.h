#pragma once
// Job fields: the per-job key/value pairs that steer delivery and mail (recipients, subject,
// message text, attachments, output format, dispatch mode, output path).
//
// A field travels as one string: an optional "-" (not editable), a two-letter code and the value.
// Values are kept as the bytes they arrived with (system code page); nothing here converts them.

#include <cstdint>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {
class Printer;
}

namespace printconv {

// Positions in the code table; the position is the field's code index.
enum JobFieldCode : std::uint32_t {
    FIELD_AA = 0,   // recipients
    FIELD_AB = 1,   // attachments
    FIELD_AE = 4,   // output format
    FIELD_DA = 6,   // presence requires the compose dialog
    FIELD_ED = 11,  // subject
    FIELD_TA = 16,  // dispatch mode
    FIELD_SA = 18,  // message text
    FIELD_AO = 25,  // full path of the produced output file
    FIELD_PASS_THROUGH = 26,
};

constexpr std::uint32_t JOB_FIELD_CODE_COUNT = 27;

struct JobField {
    std::uint32_t code = FIELD_PASS_THROUGH;
    std::optional<std::string> value;
    bool editable = true;
};

// The fields of a job, newest first. Lookups by code find the newest field with that code.
// Fields live in a std::list so that pointers handed out stay valid while others are added.
class JobFieldList {
  public:
    using const_iterator = std::list<JobField>::const_iterator;
    using iterator = std::list<JobField>::iterator;

    JobFieldList() = default;
    // Copies and moves take the fields; the iteration cursor starts over.
    JobFieldList(const JobFieldList& other) : fields_(other.fields_) {}
    JobFieldList(JobFieldList&& other) noexcept : fields_(std::move(other.fields_)) {
        other.cursor_ = other.fields_.end();
    }
    JobFieldList& operator=(const JobFieldList& other) {
        fields_ = other.fields_;
        cursor_ = fields_.end();
        return *this;
    }
    JobFieldList& operator=(JobFieldList&& other) noexcept {
        fields_ = std::move(other.fields_);
        cursor_ = fields_.end();
        other.cursor_ = other.fields_.end();
        return *this;
    }

    iterator begin() { return fields_.begin(); }
    iterator end() { return fields_.end(); }
    const_iterator begin() const { return fields_.begin(); }
    const_iterator end() const { return fields_.end(); }
    std::size_t size() const { return fields_.size(); }
    bool empty() const { return fields_.empty(); }

  private:
    friend JobField& add_job_field(JobFieldList& list, JobField field);
    friend JobField* first_job_field(JobFieldList& list);
    friend JobField* next_job_field(JobFieldList& list);
    friend void clear_job_fields(JobFieldList& list);

    std::list<JobField> fields_;
    iterator cursor_ = fields_.end();
};

// The code text of an index ("aa" ...; "" for the pass-through code and out-of-range indexes).
std::string_view job_field_code(std::uint32_t code);
inline std::string_view job_field_code(const JobField& field) {
    return job_field_code(field.code);
}

// Parses a field text: "-" marks it not editable; the first matching code of the table wins;
// no match gives a pass-through field whose value is the whole text after the optional "-".
JobField parse_job_field(std::string_view text);

// Replaces the value (none stays none).
void set_job_field_value(JobField& field, std::optional<std::string_view> text);

// Puts the field at the head; returns the stored field.
JobField& add_job_field(JobFieldList& list, JobField field);
JobField* find_job_field(JobFieldList& list, std::uint32_t code);
const JobField* find_job_field(const JobFieldList& list, std::uint32_t code);
// Iteration from the head (newest first) with the list's cursor; nullptr at the end.
JobField* first_job_field(JobFieldList& list);
JobField* next_job_field(JobFieldList& list);
// The field at a position counted from the head (0 = newest), or nullptr.
JobField* job_field_at(JobFieldList& list, std::size_t position);
void clear_job_fields(JobFieldList& list);

// One item of the spool file's job field record, as the spool reader yields it.
struct SpoolJobFieldItem {
    std::uint32_t kind = 0;
    std::string_view text;  // up to the terminating NUL
};

// Takes the items in order: repeated "sa" values are joined with "<BR>", repeated "ab" values
// with ";", everything else is added at the head. Stops at the first item whose kind is not 8.
// Returns true when every item was taken.
bool add_spool_job_fields(JobFieldList& list, std::span<const SpoolJobFieldItem> items);
// Adds one item under the same rules; false (item not taken) when its kind is not 8.
bool add_spool_job_field(JobFieldList& list, const SpoolJobFieldItem& item);

// Output kinds, from job field "ae".
enum OutputKind : int { OUTPUT_PDF = 0, OUTPUT_TIFF = 1, OUTPUT_JPEG = 2 };

// The output kind of job field "ae": "1" TIFF, "2" JPEG, anything else (or none) PDF.
OutputKind output_kind_of(const JobFieldList& fields);

// True when the value is missing, empty or made only of blanks and tabs.
bool is_blank_value(const std::optional<std::string>& value);

// Completes the fields from the printer's settings ("Empf", "Einf", "Betr", "PdfSelection",
// "Versenden") and decides whether the compose dialog is needed. Returns dialogNeeded.
bool apply_job_field_defaults(JobFieldList& list, const platform::Printer& printer);

}  // namespace printconv
