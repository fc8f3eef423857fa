// Named shared memory and named events: a block is only used when it is the caller's own and
// no one else may write it; events are set only when they exist.

#include <gtest/gtest.h>

#include <string>

#include "platform/automation/automation.h"
#include "platform/ipc/ipc.h"

namespace {

// Object names are built from BREVILO_IPC_NAMESPACE, so putting the process id into it keeps two
// test runs on one machine from meeting each other's blocks and events.
class Ipc : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("BREVILO_IPC_NAMESPACE",
                 ("brevilo-ipc-test-" + std::to_string(::getpid())).c_str(), 1);
    }
    void TearDown() override {
        // Goes before the unsetenv, while the name still carries this process's prefix. It also
        // clears up after a test that stopped early at a failed ASSERT and left its block behind.
        platform::remove_shared_memory("BLOCK");
        ::unsetenv("BREVILO_IPC_NAMESPACE");
    }
};

TEST_F(Ipc, NamesLiveInTheNamespace) {
    EXPECT_EQ(platform::ipc_object_name("QXEBILL-STARTED"),
              "/brevilo-ipc-test-" + std::to_string(::getpid()) + ".QXEBILL-STARTED");
    ::unsetenv("BREVILO_IPC_NAMESPACE");
    EXPECT_EQ(platform::ipc_object_name("QXEBILL-STARTED"), "/QXEBILL-STARTED");
}

TEST_F(Ipc, SharedMemoryIsUsedOnlyWhenItIsTheCallersOwn) {
    EXPECT_EQ(platform::open_shared_memory("BLOCK").status, platform::SharedMemoryStatus::Missing);
    struct Case {
        unsigned mode;
        platform::SharedMemoryStatus status;
    };
    // The same process creates and opens the block, so the owner is the same throughout and the
    // mode decides. 0644 lets others read and is accepted; 0660 gives the group the write bit 020
    // and 0606 gives everyone else 002, and either one is enough for Untrusted.
    for (const Case c : {Case{0600, platform::SharedMemoryStatus::Ok},
                         Case{0644, platform::SharedMemoryStatus::Ok},
                         Case{0660, platform::SharedMemoryStatus::Untrusted},
                         Case{0606, platform::SharedMemoryStatus::Untrusted}}) {
        // Printed in decimal: a failure under mode 0660 is reported as 432.
        SCOPED_TRACE(c.mode);
        {
            // The creating handle is gone at the end of this scope, yet the block stays under its
            // name until remove_shared_memory. A named event differs: its name goes with its
            // creator.
            auto created = platform::create_shared_memory("BLOCK", 3, c.mode);
            ASSERT_TRUE(created.has_value());
            created->data()[0] = 'a';
            created->data()[2] = 'c';
            // A name that is taken cannot be created again.
            EXPECT_FALSE(platform::create_shared_memory("BLOCK", 3).has_value());
        }
        const auto opened = platform::open_shared_memory("BLOCK");
        EXPECT_EQ(opened.status, c.status);
        if (c.status == platform::SharedMemoryStatus::Ok) {
            ASSERT_EQ(opened.memory->size(), 3u);
            EXPECT_EQ(opened.memory->bytes()[0], 'a');
            EXPECT_EQ(opened.memory->bytes()[2], 'c');
        } else {
            EXPECT_FALSE(opened.memory.has_value());
        }
        // Without this the next case could not create the block, as a taken name is refused.
        EXPECT_TRUE(platform::remove_shared_memory("BLOCK"));
    }
}

TEST_F(Ipc, EventsAreSetOnlyWhenTheyExist) {
    EXPECT_FALSE(platform::set_named_event("EVENT"));
    {
        auto event = platform::NamedEvent::create("EVENT");
        ASSERT_TRUE(event.has_value());
        EXPECT_FALSE(platform::NamedEvent::create("EVENT").has_value());
        EXPECT_FALSE(event->try_wait());
        EXPECT_TRUE(platform::set_named_event("EVENT"));
        // A successful wait uses up the signal: one set gives one true, and the next try_wait is
        // false again.
        EXPECT_TRUE(event->try_wait());
        EXPECT_FALSE(event->try_wait());
    }
    // The creator's end removes the name.
    EXPECT_FALSE(platform::set_named_event("EVENT"));
}

TEST(Automation, ClassRegistryByName) {
    namespace au = platform::automation;
    EXPECT_FALSE(au::class_id_from_prog_id("Notes.NotesSession").has_value());
    int made = 0;
    // The factory returns a null object on purpose; the counter shows whether it ran.
    const au::ClassId id = au::register_class("Test.Thing", [&] {
        ++made;
        return au::ObjectRef();
    });
    ASSERT_EQ(au::class_id_from_prog_id("test.THING"), id);
    EXPECT_EQ(au::create_instance(id), nullptr);
    EXPECT_EQ(made, 1);
    au::unregister_class("Test.Thing");
    EXPECT_FALSE(au::class_id_from_prog_id("Test.Thing").has_value());
    // A null result looks the same whether the factory ran or not, so the count staying at 1 is
    // what proves that the stale id no longer reaches it.
    EXPECT_EQ(au::create_instance(id), nullptr);
    EXPECT_EQ(made, 1);
}

}  // namespace
