/*
 * Checks the registry store through its key handles: the order of values, exact types and bytes,
 * deletion of keys, separate databases and two processes writing at once. A TempRoot stands at the
 * head of the tests and gives them a database of their own, so nothing is carried from one to the
 * next. It is declared before the key handles and therefore outlives them. Lookups ignore case,
 * while listings return the spelling that was stored.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "temp_root.h"

namespace {

using brevilo_test::TempRoot;
using platform::Hive;
using platform::RegistryKey;
using platform::ValueType;

constexpr const char* LIST_KEY = "Software\\Vantrel\\KORVAL Brevilo\\1.0\\Subjects";

// Keeps the order in which values() delivers and does not sort, because the callers compare that
// order, not just the set of names.
std::vector<std::string> value_names(const RegistryKey& key) {
    std::vector<std::string> names;
    for (const auto& value : key.values())
        names.push_back(value.name);
    return names;
}

TEST(Registry, AgeOrderMovesRewrittenValuesToTheEnd) {
    TempRoot root;
    auto key = RegistryKey::create(Hive::LocalMachine, LIST_KEY);
    ASSERT_TRUE(key);
    for (const char* name : {"Subject0", "Subject1", "Subject2"}) {
        ASSERT_TRUE(key->set_string(name, name));
    }
    // Overwriting in place keeps the value's place (and its stored spelling).
    ASSERT_TRUE(key->set_string("SUBJECT1", "changed"));
    EXPECT_EQ(value_names(*key), (std::vector<std::string>{"Subject0", "Subject1", "Subject2"}));
    EXPECT_EQ(key->query_string("subject1"), "changed");

    // Deleted and written again: newest.
    ASSERT_TRUE(key->delete_value("Subject0"));
    // The delete is what moves the value: Subject0, Subject1, Subject2 becomes Subject1, Subject2,
    // Subject0. A plain overwrite would have left it in front.
    ASSERT_TRUE(key->set_string("Subject0", "again"));
    EXPECT_EQ(value_names(*key), (std::vector<std::string>{"Subject1", "Subject2", "Subject0"}));
    EXPECT_FALSE(key->delete_value("Nothing"));

    // Another handle on the same key, reached with other case, sees the same order.
    auto reopened =
        RegistryKey::open(Hive::LocalMachine, "software\\VANTREL\\korval brevilo\\1.0\\subjects");
    ASSERT_TRUE(reopened);
    EXPECT_EQ(value_names(*reopened), value_names(*key));
}

TEST(Registry, ValuesKeepTypesAndBytesExactly) {
    TempRoot root;
    auto key = RegistryKey::create(Hive::CurrentUser, "Software\\Test");
    ASSERT_TRUE(key);
    // The zero bytes at the start and in the middle would cut the value short if it were ever
    // handled as a C string.
    const std::vector<std::uint8_t> binary{0x00, 0xFF, 0x00, 0x41};
    ASSERT_TRUE(key->set_value("Bin", ValueType::Binary, binary));
    ASSERT_TRUE(key->set_value("Empty", ValueType::Binary, {}));
    // The top bit is set, so a detour through a signed 32-bit number would show up here.
    ASSERT_TRUE(key->set_dword("Num", 0x80000001u));
    ASSERT_TRUE(key->set_string("Text", "Gr\xFC\xDF"));

    auto bin = key->query_value("Bin");
    ASSERT_TRUE(bin);
    EXPECT_EQ(bin->type, ValueType::Binary);
    EXPECT_EQ(bin->data, binary);
    auto empty = key->query_value("Empty");
    // A value without data still exists: the query yields a result whose data is empty, which is
    // not the same as no result.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->data.empty());
    EXPECT_EQ(key->query_dword("Num"), 0x80000001u);
    EXPECT_EQ(key->query_value("Num")->type, ValueType::Dword);
    // set_string stores the terminating NUL with the text, so four characters become five bytes;
    // query_string takes it off again.
    EXPECT_EQ(key->query_value("Text")->data, (std::vector<std::uint8_t>{'G', 'r', 0xFC, 0xDF, 0}));
    EXPECT_EQ(key->query_string("Text"), "Gr\xFC\xDF");
    EXPECT_FALSE(key->query_string("Bin"));    // not text
    EXPECT_FALSE(key->query_dword("Text"));    // not 4 bytes
    EXPECT_EQ(key->longest_value_data(), 5u);  // "Gr\xFC\xDF" with its NUL
    EXPECT_EQ(key->longest_value_name(), 5u);  // "Empty"

    // The hives are separate trees.
    EXPECT_FALSE(RegistryKey::open(Hive::LocalMachine, "Software\\Test"));
}

TEST(Registry, KeyWithSubKeysIsNotDeleted) {
    TempRoot root;
    // Creating a deep path creates the keys above it as well, which is why A\B can be opened below
    // without a create of its own.
    ASSERT_TRUE(RegistryKey::create(Hive::LocalMachine, "A\\B\\C"));
    ASSERT_TRUE(RegistryKey::create(Hive::LocalMachine, "A\\B\\D"));
    auto b = RegistryKey::open(Hive::LocalMachine, "A\\B");
    ASSERT_TRUE(b);
    ASSERT_TRUE(b->set_string("v", "x"));
    EXPECT_EQ(b->subkeys(), (std::vector<std::string>{"C", "D"}));

    // Sub-keys block the removal, and the refusal leaves them in place.
    EXPECT_FALSE(RegistryKey::remove(Hive::LocalMachine, "A\\B"));
    EXPECT_TRUE(RegistryKey::open(Hive::LocalMachine, "A\\B\\C"));
    EXPECT_TRUE(RegistryKey::remove(Hive::LocalMachine, "A\\B\\C"));
    EXPECT_TRUE(RegistryKey::remove(Hive::LocalMachine, "a\\b\\d"));
    // The value v is still in the key at this point: values do not block a removal, sub-keys do.
    EXPECT_TRUE(RegistryKey::remove(Hive::LocalMachine, "A\\B"));
    EXPECT_FALSE(RegistryKey::remove(Hive::LocalMachine, "A\\B"));
    EXPECT_FALSE(RegistryKey::open(Hive::LocalMachine, "A\\B"));

    // A handle to the deleted key writes nothing; a key created anew starts empty.
    EXPECT_FALSE(b->set_string("v", "y"));
    // The old v must not reappear here, although the path is the same and the handle b is still
    // around.
    auto fresh = RegistryKey::create(Hive::LocalMachine, "A\\B");
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->values().empty());
}

TEST(Registry, EachRootHasItsOwnDatabase) {
    {
        TempRoot first;
        ASSERT_TRUE(platform::set_profile_string("MAIL", "MAPI", "1"));
        EXPECT_EQ(platform::profile_string("MAIL", "MAPI"), "1");
        EXPECT_TRUE(std::filesystem::exists(first.path() / "registry.db"));
    }
    // Built after the first root has ended, so a setting still visible here would have come from
    // something kept across the change of root.
    TempRoot second;
    EXPECT_FALSE(platform::profile_string("MAIL", "MAPI"));
}

// Two processes write into the same keys at once; every value and key must arrive.
TEST(Registry, TwoWritingProcessesLoseNothing) {
    TempRoot root;
    ASSERT_TRUE(RegistryKey::create(Hive::LocalMachine, "Race"));
    platform::close_registry();  // a connection must not cross fork()

    constexpr int PER_WRITER = 150;
    // Runs in the child, where a failed gtest assertion would not reach the parent's result. It
    // returns a different number for each failing step, and the parent sees that number as the
    // exit status.
    auto writer = [](int id) {
        for (int i = 0; i < PER_WRITER; ++i) {
            // Both writers go through the same ten sub-keys, so they compete to create them. For i
            // = 23 the key is Sub3, and after 150 rounds a writer has put 15 values into each one.
            auto key = RegistryKey::create(Hive::LocalMachine,
                                           "Race\\Shared\\Sub" + std::to_string(i % 10));
            if (!key) return 1;
            // The writer's id is part of the name, as in w0_23 and w1_23, so the two never
            // overwrite each other and the totals can be counted exactly.
            const std::string name = "w" + std::to_string(id) + "_" + std::to_string(i);
            if (!key->set_string(name, name)) return 2;
            auto race = RegistryKey::open(Hive::LocalMachine, "Race");
            if (!race || !race->set_dword(name, static_cast<std::uint32_t>(i))) return 3;
        }
        return 0;
    };
    pid_t children[2];
    for (int id = 0; id < 2; ++id) {
        children[id] = ::fork();
        ASSERT_GE(children[id], 0);
        // _exit skips destructors, so the child does not run the one of its copied TempRoot while
        // the parent and the other writer still need the folder.
        if (children[id] == 0) ::_exit(writer(id));
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    auto race = RegistryKey::open(Hive::LocalMachine, "Race");
    ASSERT_TRUE(race);
    // 2 writers times 150 values gives 300; a smaller number means that a write reported as
    // successful was lost.
    EXPECT_EQ(race->values().size(), 2u * PER_WRITER);
    auto shared = RegistryKey::open(Hive::LocalMachine, "Race\\Shared");
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->subkeys().size(), 10u);  // created once each, never twice
    std::size_t total = 0;
    for (const auto& sub : shared->subkeys()) {
        total += RegistryKey::open(Hive::LocalMachine, "Race\\Shared\\" + sub)->values().size();
    }
    EXPECT_EQ(total, 2u * PER_WRITER);
}

}  // namespace
