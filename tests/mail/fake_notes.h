#pragma once
// A Notes stand-in for the tests: the classes "Notes.NotesSession" and "Notes.NotesUIWorkspace"
// registered in the automation class registry, whose objects log every call and can be told
// to fail a given call.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation/automation.h"

namespace brevilo_test {

struct FakeNotes {
    // Calls in order, as "object.MEMBER(arg, ...)"; strings in quotes, objects by name.
    std::vector<std::string> log;
    // Makes the n-th call (1-based, counted over the whole test) of "object.MEMBER" fail.
    struct Failure {
        std::string call;
        int occurrence = 1;
        platform::automation::Status status = platform::automation::Status::Exception;
        std::optional<std::u16string> description;
    };
    std::vector<Failure> failures;
    bool isOpen = true;
    bool opens = true;
    // Result of ISOPEN replaced by a string (a wrong type).
    bool isOpenGivesString = false;
    // Members the database does not know.
    std::vector<std::string> missingDatabaseMembers;
    int sessionsCreated = 0;
    int documentsCreated = 0;
    int liveObjects = 0;
    std::map<std::string, int> counts;

    // Registers the two classes for the life of this object.
    FakeNotes();
    ~FakeNotes();
    FakeNotes(const FakeNotes&) = delete;
    FakeNotes& operator=(const FakeNotes&) = delete;

    platform::automation::ObjectRef make(const std::string& name);
};

}  // namespace brevilo_test
