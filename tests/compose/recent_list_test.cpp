// Recent-entry lists in the platform registry: at most ten entries, the oldest replaced under
// its own name, a confirmed entry moved to the top, case-sensitive, and nothing at all when the
// registry cannot be written.

#include <gtest/gtest.h>

#include <QTest>

#include <fstream>

#include "compose_fixture.h"
#include "mail/compose/recent_list.h"
#include "platform/registry/registry.h"

namespace {

using mail::compose::recent_entries;
using mail::compose::remember_recent_entry;
using printconv::FIELD_AA;
using printconv::FIELD_AB;
using printconv::FIELD_ED;

class RecentListTest : public brevilo_test::ComposeFixture {
  protected:
    // name=text of every value of the list's key, in age order.
    std::vector<std::string> stored(std::uint32_t code) {
        std::vector<std::string> out;
        auto key = platform::RegistryKey::open(
            platform::Hive::LocalMachine, std::string(mail::compose::recent_list_key(code)->key));
        if (!key) return out;
        for (const auto& v : key->values()) {
            out.push_back(v.name + "=" + std::string(v.data.begin(), v.data.end() - 1));
        }
        return out;
    }
};

TEST_F(RecentListTest, ElevenSubjectsKeepTenAndTheOldestNameIsReused) {
    for (int i = 1; i <= 11; ++i)
        remember_recent_entry("Betreff " + std::to_string(i), FIELD_ED);
    std::vector<std::string> expected;
    for (int i = 1; i <= 9; ++i) {
        expected.push_back("Subject" + std::to_string(i) + "=Betreff " + std::to_string(i + 1));
    }
    expected.push_back("Subject0=Betreff 11");
    EXPECT_EQ(stored(FIELD_ED), expected);

    // The dialog lists them newest first.
    make_fields({"aax@y"});
    open_dialog();
    QComboBox* subjects = combo("306");
    ASSERT_EQ(subjects->count(), 10);
    EXPECT_EQ(subjects->itemText(0), "Betreff 11");
    EXPECT_EQ(subjects->itemText(9), "Betreff 2");
    EXPECT_EQ(subjects->currentText(), "");  // the list chooses nothing; the field is empty
}

TEST_F(RecentListTest, AKnownEntryMovesToTheTopAndCaseCounts) {
    for (const char* s : {"Test", "Rechnung", "test", "Test"})
        remember_recent_entry(s, FIELD_AA);
    EXPECT_EQ(recent_entries(FIELD_AA), (std::vector<std::string>{"Test", "test", "Rechnung"}));
    EXPECT_EQ(stored(FIELD_AA),
              (std::vector<std::string>{"Adress1=Rechnung", "Adress2=test", "Adress0=Test"}));

    // In a full list a known entry only moves: nothing is replaced.
    for (int i = 0; i < 7; ++i)
        remember_recent_entry("a" + std::to_string(i), FIELD_AA);
    remember_recent_entry("Rechnung", FIELD_AA);
    const auto entries = recent_entries(FIELD_AA);
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries.front(), "Rechnung");
    EXPECT_EQ(entries.back(), "test");
}

TEST_F(RecentListTest, OnlyStringValuesAreEntriesAndTakenNamesAreNotOverwritten) {
    auto key = platform::RegistryKey::create(
        platform::Hive::LocalMachine, std::string(mail::compose::recent_list_key(FIELD_AB)->key));
    ASSERT_TRUE(key);
    key->set_dword("Attachement1", 7);
    key->set_string("Attachement0", "a.pdf");
    remember_recent_entry("b.pdf", FIELD_AB);
    EXPECT_EQ(recent_entries(FIELD_AB), (std::vector<std::string>{"b.pdf", "a.pdf"}));
    EXPECT_EQ(key->query_dword("Attachement1"), 7u);
    EXPECT_EQ(key->query_string("Attachement2"), "b.pdf");
}

TEST_F(RecentListTest, ConfirmingRemembersTheThreeTexts) {
    make_fields({"aaKunde", "edRechnung", "abanlage.pdf"});
    open_dialog();
    QTest::mouseClick(control<QToolButton>("600"), Qt::LeftButton);
    EXPECT_EQ(recent_entries(FIELD_AA), std::vector<std::string>{"Kunde"});
    EXPECT_EQ(recent_entries(FIELD_ED), std::vector<std::string>{"Rechnung"});
    EXPECT_EQ(recent_entries(FIELD_AB), std::vector<std::string>{"anlage.pdf"});
    // Other codes have no list.
    remember_recent_entry("x", printconv::FIELD_SA);
    EXPECT_EQ(recent_entries(printconv::FIELD_SA), std::vector<std::string>{});
}

TEST_F(RecentListTest, WithoutAWritableRegistryListsAreEmptyAndNothingIsRemembered) {
    remember_recent_entry("Alt", FIELD_ED);
    make_fields({"aax@y", "edNeu"});
    // A platform root whose registry cannot be opened at all.
    const auto blocked = root() / "blocked";
    { std::ofstream(blocked) << "a file, not a folder"; }
    platform::close_registry();
    ::setenv("BREVILO_ROOT", (blocked / "root").c_str(), 1);
    EXPECT_EQ(recent_entries(FIELD_ED), std::vector<std::string>{});
    open_dialog();
    EXPECT_EQ(combo("306")->count(), 0);
    QTest::mouseClick(control<QToolButton>("600"), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), 1);
    EXPECT_TRUE(messages.empty());

    platform::close_registry();
    ::setenv("BREVILO_ROOT", root().c_str(), 1);
    EXPECT_EQ(recent_entries(FIELD_ED), std::vector<std::string>{"Alt"});
}

}  // namespace
