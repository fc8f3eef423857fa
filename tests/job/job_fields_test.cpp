#include "printconv/job/job_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace printconv {
namespace {

std::vector<SpoolJobFieldItem> items_of(const std::vector<std::string>& texts) {
    std::vector<SpoolJobFieldItem> items;
    for (const auto& text : texts)
        items.push_back({8, text});
    return items;
}

// Newest first, as "code=value" with a leading "-" for fields that are not editable.
std::vector<std::string> dump(const JobFieldList& list) {
    std::vector<std::string> out;
    for (const auto& field : list) {
        std::string line = field.editable ? "" : "-";
        line += std::string(job_field_code(field)) + "=" + field.value.value_or("<none>");
        out.push_back(line);
    }
    return out;
}

struct ParseCase {
    std::string text;
    std::uint32_t code;
    std::string value;
    bool editable;
};

TEST(JobFieldParse, CodesPrefixesAndPassThrough) {
    const std::vector<ParseCase> cases = {
        {"aaSomeone", FIELD_AA, "Someone", true},
        {"-aaSomeone", FIELD_AA, "Someone", false},
        {"ao/tmp/x.pdf", FIELD_AO, "/tmp/x.pdf", true},
        {"pb", 24, "", true},
        {"zzText", FIELD_PASS_THROUGH, "zzText", true},
        {"x", FIELD_PASS_THROUGH, "x", true},
        {"-x", FIELD_PASS_THROUGH, "x", false},
        {"", FIELD_PASS_THROUGH, "", true},
        {"-", FIELD_PASS_THROUGH, "", false},
        {"a", FIELD_PASS_THROUGH, "a", true},
        {"AA upper case is no code", FIELD_PASS_THROUGH, "AA upper case is no code", true},
        {"--aa", FIELD_PASS_THROUGH, "-aa", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        JobField field = parse_job_field(c.text);
        EXPECT_EQ(field.code, c.code);
        ASSERT_TRUE(field.value.has_value());
        EXPECT_EQ(*field.value, c.value);
        EXPECT_EQ(field.editable, c.editable);
    }
}

TEST(JobFieldParse, CodeTableOrder) {
    const char* expected[] = {"aa", "ab", "ac", "ad", "ae", "af", "da", "db", "ea",
                              "eb", "ec", "ed", "ma", "mb", "pa", "ra", "ta", "va",
                              "sa", "za", "au", "ar", "ak", "ag", "pb", "ao", ""};
    for (std::uint32_t i = 0; i < JOB_FIELD_CODE_COUNT; ++i) {
        EXPECT_EQ(job_field_code(i), expected[i]) << i;
        if (i < FIELD_PASS_THROUGH) {
            EXPECT_EQ(parse_job_field(std::string(expected[i]) + "v").code, i);
        }
    }
    EXPECT_EQ(job_field_code(27), "");
}

TEST(SpoolJobFields, MergeRules) {
    JobFieldList list;
    EXPECT_TRUE(add_spool_job_fields(
        list, items_of({"saHello", "abx.pdf", "edOne", "saWorld", "aby.pdf", "edTwo", "sa"})));
    EXPECT_EQ(dump(list), (std::vector<std::string>{"ed=Two", "ed=One", "ab=x.pdf;y.pdf",
                                                    "sa=Hello<BR>World<BR>"}));
    EXPECT_EQ(*find_job_field(list, FIELD_ED)->value, "Two");
}

TEST(SpoolJobFields, StopsAtFirstForeignKind) {
    JobFieldList list;
    std::vector<SpoolJobFieldItem> items = {{8, "aaFirst"}, {7, "abSecond"}, {8, "edThird"}};
    EXPECT_FALSE(add_spool_job_fields(list, items));
    EXPECT_EQ(dump(list), (std::vector<std::string>{"aa=First"}));
}

TEST(JobFieldList, IterationLookupAndPositions) {
    JobFieldList list;
    add_job_field(list, parse_job_field("aaOld"));
    add_job_field(list, parse_job_field("edSubject"));
    add_job_field(list, parse_job_field("aaNew"));
    EXPECT_EQ(*find_job_field(list, FIELD_AA)->value, "New");
    EXPECT_EQ(find_job_field(list, FIELD_SA), nullptr);

    std::vector<std::string> seen;
    for (JobField* f = first_job_field(list); f; f = next_job_field(list))
        seen.push_back(*f->value);
    EXPECT_EQ(seen, (std::vector<std::string>{"New", "Subject", "Old"}));
    EXPECT_EQ(next_job_field(list), nullptr);

    EXPECT_EQ(*job_field_at(list, 2)->value, "Old");
    EXPECT_EQ(job_field_at(list, 3), nullptr);

    JobField* subject = job_field_at(list, 1);
    set_job_field_value(*subject, std::nullopt);
    EXPECT_FALSE(subject->value.has_value());
    set_job_field_value(*subject, "Neu");
    EXPECT_EQ(*subject->value, "Neu");

    clear_job_fields(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(first_job_field(list), nullptr);
}

TEST(JobFieldList, BlankValues) {
    EXPECT_TRUE(is_blank_value(std::nullopt));
    EXPECT_TRUE(is_blank_value(std::string()));
    EXPECT_TRUE(is_blank_value(std::string("   ")));
    EXPECT_TRUE(is_blank_value(std::string(" \t ")));
    EXPECT_FALSE(is_blank_value(std::string(" a ")));
    EXPECT_FALSE(is_blank_value(std::string("\n")));
}

}  // namespace
}  // namespace printconv
