/*
 * Turns field texts from the spool file into a list of coded fields, joins repeats of two codes,
 * and fills gaps from the printer's settings. Each spool item is parsed first, then either
 * appended to a field already in the list or pushed at the head. The defaults belong after the
 * spool items, because they only supply what a lookup does not find. The first/next walk uses one
 * cursor kept in the list, so two such walks of the same list cannot overlap.
 */
#include "printconv/job/job_fields.h"

#include <array>
#include <iterator>

#include "platform/spooler/spooler.h"
#include "printconv/job/settings.h"

namespace printconv {

namespace {

// The order must match JobFieldCode, whose numbers index this table: FIELD_SA is 18 and entry 18
// is "sa". The empty last entry would match any text as a prefix, so it has to stay at
// FIELD_PASS_THROUGH, just past the end of the parse loop.
constexpr std::array<std::string_view, JOB_FIELD_CODE_COUNT> CODE_TABLE = {
    "aa", "ab", "ac", "ad", "ae", "af", "da", "db", "ea", "eb", "ec", "ed", "ma", "mb",
    "pa", "ra", "ta", "va", "sa", "za", "au", "ar", "ak", "ag", "pb", "ao", "",
};

constexpr std::uint32_t SPOOL_ITEM_KIND = 8;

// A missing value counts as empty and the separator is still written, so joining "x" to a field
// without a value gives ";x". Only the value changes; the older field keeps its own editable flag.
void append_to_value(JobField& field, std::string_view separator, const JobField& newer) {
    std::string joined = field.value.value_or(std::string());
    joined += separator;
    joined += newer.value.value_or(std::string());
    field.value = std::move(joined);
}

// A new editable field with an empty value at the head.
JobField& add_empty_field(JobFieldList& list, std::uint32_t code) {
    return add_job_field(list, JobField{code, std::string(), true});
}

// The value for a setting of 0, 1 and anything else.
std::string three_way(std::int32_t setting, std::string_view zero, std::string_view one,
                      std::string_view other) {
    return std::string(setting == 0 ? zero : (setting == 1 ? one : other));
}

}  // namespace

std::string_view job_field_code(std::uint32_t code) {
    return code < CODE_TABLE.size() ? CODE_TABLE[code] : std::string_view();
}

JobField parse_job_field(std::string_view text) {
    JobField field;
    if (!text.empty() && text.front() == '-') {
        field.editable = false;
        text.remove_prefix(1);
    }
    // The comparison is case-sensitive. "-abx" loses its "-" above, matches "ab" at index 1 and
    // becomes a field that is not editable, with value "x"; "ABx" matches nothing.
    for (std::uint32_t code = 0; code < FIELD_PASS_THROUGH; ++code) {
        if (text.starts_with(CODE_TABLE[code])) {
            field.code = code;
            // Every code in the loop's range is two letters long, so 2 skips exactly the code. A
            // bare "aa" gives an empty value, not a missing one.
            field.value = std::string(text.substr(2));
            return field;
        }
    }
    // An empty text or a lone "-" ends up here too, with an empty value.
    field.code = FIELD_PASS_THROUGH;
    field.value = std::string(text);
    return field;
}

void set_job_field_value(JobField& field, std::optional<std::string_view> text) {
    if (text) {
        field.value = std::string(*text);
    } else {
        field.value.reset();
    }
}

// Does not look for a field with the same code: a second one hides the older from find_job_field.
// The cursor stays where it is, so a walk already under way does not meet the new field.
JobField& add_job_field(JobFieldList& list, JobField field) {
    list.fields_.push_front(std::move(field));
    return list.fields_.front();
}

JobField* find_job_field(JobFieldList& list, std::uint32_t code) {
    for (auto& field : list) {
        if (field.code == code) return &field;
    }
    return nullptr;
}

const JobField* find_job_field(const JobFieldList& list, std::uint32_t code) {
    for (const auto& field : list) {
        if (field.code == code) return &field;
    }
    return nullptr;
}

JobField* first_job_field(JobFieldList& list) {
    list.cursor_ = list.fields_.begin();
    return list.cursor_ == list.fields_.end() ? nullptr : &*list.cursor_;
}

JobField* next_job_field(JobFieldList& list) {
    // The end cannot be advanced, so a finished walk, or one never started with first_job_field,
    // keeps returning nullptr.
    if (list.cursor_ == list.fields_.end()) return nullptr;
    ++list.cursor_;
    return list.cursor_ == list.fields_.end() ? nullptr : &*list.cursor_;
}

JobField* job_field_at(JobFieldList& list, std::size_t position) {
    if (position >= list.size()) return nullptr;
    return &*std::next(list.begin(), static_cast<std::ptrdiff_t>(position));
}

void clear_job_fields(JobFieldList& list) {
    list.fields_.clear();
    // Clearing destroys the element the cursor may point to; at the end position, next_job_field
    // returns nullptr instead of following it.
    list.cursor_ = list.fields_.end();
}

bool add_spool_job_field(JobFieldList& list, const SpoolJobFieldItem& item) {
    if (item.kind != SPOOL_ITEM_KIND) return false;
    JobField field = parse_job_field(item.text);
    // The older value stays in front, so these texts keep spool order although the list is newest
    // first: "abx" then "aby" gives one field with "x;y".
    if (field.code == FIELD_SA || field.code == FIELD_AB) {
        if (JobField* existing = find_job_field(list, field.code)) {
            append_to_value(*existing, field.code == FIELD_SA ? "<BR>" : ";", field);
            return true;
        }
    }
    add_job_field(list, std::move(field));
    return true;
}

bool add_spool_job_fields(JobFieldList& list, std::span<const SpoolJobFieldItem> items) {
    for (const auto& item : items) {
        // Fields taken before a refused item stay in the list.
        if (!add_spool_job_field(list, item)) return false;
    }
    return true;
}

bool is_blank_value(const std::optional<std::string>& value) {
    if (!value) return true;
    // An empty string has no such character either and counts as blank. A line break counts as
    // content.
    return value->find_first_not_of(" \t") == std::string::npos;
}

bool apply_job_field_defaults(JobFieldList& list, const platform::Printer& printer) {
    const std::int32_t alwaysPopUp = read_setting_number(printer, "AlwaysPopUpTheClient", 0);

    const auto recipients = read_setting_text(printer, "Empf");
    if (recipients && !recipients->empty()) {
        // An existing field is filled only when its value is missing or empty. One made of blanks
        // is kept, and still asks for the dialog below.
        JobField* aa = find_job_field(list, FIELD_AA);
        if (!aa) {
            add_job_field(list, JobField{FIELD_AA, *recipients, true});
        } else if (!aa->value || aa->value->empty()) {
            aa->value = *recipients;
        }
    }

    // Looked up again after the fill above, so that recipients from the settings can make the
    // dialog unnecessary.
    const JobField* aa = find_job_field(list, FIELD_AA);
    const bool dialogNeeded = alwaysPopUp != 0 || find_job_field(list, FIELD_DA) != nullptr ||
                              aa == nullptr || is_blank_value(aa->value);

    if (!find_job_field(list, FIELD_AA)) {
        add_empty_field(list, FIELD_AA).value = read_setting_text(printer, "Empf").value_or("");
    }
    // These checks ask whether the field exists, not whether it has content: an "ab" that arrived
    // empty is kept and the setting is not used.
    if (!find_job_field(list, FIELD_AB)) {
        add_empty_field(list, FIELD_AB).value = read_setting_text(printer, "Einf").value_or("");
    }
    if (!find_job_field(list, FIELD_AE)) {
        // Any number other than 0 and 1 becomes "2", which output_kind_of reads as JPEG; a missing
        // setting becomes "0", which gives PDF.
        const std::int32_t selection = read_setting_number(printer, "PdfSelection", 0);
        add_job_field(list, JobField{FIELD_AE, three_way(selection, "0", "1", "2"), true});
    }
    if (!find_job_field(list, FIELD_ED)) {
        add_empty_field(list, FIELD_ED).value = read_setting_text(printer, "Betr").value_or("");
    }
    if (!find_job_field(list, FIELD_TA)) {
        // The field counts from 1 where the setting counts from 0: a missing setting or 0 gives
        // "1", 1 gives "2", anything else "3".
        const std::int32_t dispatch = read_setting_number(printer, "Versenden", 0);
        add_job_field(list, JobField{FIELD_TA, three_way(dispatch, "1", "2", "3"), true});
    }
    if (!find_job_field(list, FIELD_SA)) add_empty_field(list, FIELD_SA);
    return dialogNeeded;
}

OutputKind output_kind_of(const JobFieldList& fields) {
    const JobField* ae = find_job_field(fields, FIELD_AE);
    if (ae && ae->value) {
        // Values are compared as whole texts, so "01" or "1 " gives PDF.
        if (*ae->value == "1") return OUTPUT_TIFF;
        if (*ae->value == "2") return OUTPUT_JPEG;
    }
    return OUTPUT_PDF;
}

}  // namespace printconv
