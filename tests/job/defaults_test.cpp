#include <gtest/gtest.h>

#include "printconv/job/job_fields.h"
#include "printconv/job/settings.h"
#include "tests/support/printer_fixture.h"

namespace printconv {
namespace {

class DefaultsTest : public brevilo_test::PrinterFixture {
  protected:
    std::vector<std::string> dump() const {
        std::vector<std::string> out;
        for (const auto& field : fields) {
            out.push_back(std::string(job_field_code(field)) + "=" +
                          field.value.value_or("<none>"));
        }
        return out;
    }
    void spool(const std::vector<std::string>& texts) {
        for (const auto& text : texts)
            add_spool_job_field(fields, {8, text});
    }
    JobFieldList fields;
};

TEST_F(DefaultsTest, NothingGivenGivesTheFullEmptySet) {
    EXPECT_TRUE(apply_job_field_defaults(fields, printer()));
    EXPECT_EQ(dump(), (std::vector<std::string>{"sa=", "ta=1", "ed=", "ae=0", "ab=", "aa="}));
    for (const auto& field : fields)
        EXPECT_TRUE(field.editable);
}

TEST_F(DefaultsTest, SettingsFillMissingFields) {
    set_text("Empf", "kunde@example.com");
    set_text("Einf", "agb.pdf");
    set_text("Betr", "Ihre Rechnung");
    set_number("PdfSelection", 5);
    set_number("Versenden", 1);
    EXPECT_FALSE(apply_job_field_defaults(fields, printer()));
    EXPECT_EQ(dump(), (std::vector<std::string>{"sa=", "ta=2", "ed=Ihre Rechnung", "ae=2",
                                                "ab=agb.pdf", "aa=kunde@example.com"}));
}

TEST_F(DefaultsTest, SpoolFieldsWinAndKeepTheirPlace) {
    set_text("Empf", "default@example.com");
    set_text("Betr", "Default");
    set_number("PdfSelection", 1);
    set_number("Versenden", 9);
    spool({"-aaCustomer", "edSubject", "ae7"});
    EXPECT_FALSE(apply_job_field_defaults(fields, printer()));
    EXPECT_EQ(dump(), (std::vector<std::string>{"sa=", "ta=3", "ab=", "ae=7", "ed=Subject",
                                                "aa=Customer"}));
    EXPECT_FALSE(find_job_field(fields, FIELD_AA)->editable);
}

TEST_F(DefaultsTest, EmptyRecipientsTakeTheSetting) {
    set_text("Empf", "default@example.com");
    spool({"aa"});
    EXPECT_FALSE(apply_job_field_defaults(fields, printer()));
    EXPECT_EQ(*find_job_field(fields, FIELD_AA)->value, "default@example.com");
    EXPECT_EQ(fields.size(), 6u);
}

TEST_F(DefaultsTest, DialogDecision) {
    struct Case {
        const char* name;
        std::vector<std::string> spooled;
        std::int32_t alwaysPopUp;
        bool dialog;
    };
    const std::vector<Case> cases = {
        {"recipient given", {"aaA"}, 0, false}, {"blank recipient", {"aa   "}, 0, true},
        {"tab and blank", {"aa \t"}, 0, true},  {"da present", {"aaA", "da"}, 0, true},
        {"always pop up", {"aaA"}, 1, true},    {"no recipient", {"edX"}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear_job_fields(fields);
        set_number("AlwaysPopUpTheClient", c.alwaysPopUp);
        spool(c.spooled);
        EXPECT_EQ(apply_job_field_defaults(fields, printer()), c.dialog);
    }
}

}  // namespace
}  // namespace printconv
