// The Notes transport against a logging Notes stand-in: the call sequence and its arguments,
// the error kinds with their messages, and retries that resume at the failed step.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_notes.h"
#include "mail/notes_transport.h"
#include "platform/ui/ui.h"

namespace {

using brevilo_test::FakeNotes;
using mail::NotesMessage;
using mail::NotesSender;
namespace au = platform::automation;

// Answers message boxes from a script and records them.
class ScriptedBoxes {
  public:
    // The responder set here holds a pointer to this object, so the object must stay where it is
    // and be neither copied nor moved while it is installed.
    explicit ScriptedBoxes(std::vector<platform::MessageResult> answers = {})
        : answers_(std::move(answers)) {
        previous_ =
            platform::set_message_box_responder([this](const platform::MessageBoxRequest& r) {
                boxes.push_back(r);
                // Once the script has run out, each further box gets its default answer, so an
                // empty script behaves as if nobody were there.
                if (next_ < answers_.size()) return answers_[next_++];
                return platform::default_answer(r);
            });
    }
    // Puts back the responder found at construction. Nested installations therefore have to end in
    // reverse order, or an outdated one would be restored.
    ~ScriptedBoxes() { platform::set_message_box_responder(previous_); }
    std::vector<platform::MessageBoxRequest> boxes;

  private:
    std::vector<platform::MessageResult> answers_;
    std::size_t next_ = 0;
    platform::MessageBoxResponder previous_;
};

// Every field is filled and there are two attachments, so that one run makes each call listed in
// FULL_SEQUENCE.
NotesMessage memo() {
    NotesMessage m;
    m.sendTo = "Anna; Bernd";
    m.subject = "Rechnung";
    m.body = "Zeile 1\r\nZeile 2";
    m.attachments = {"/tmp/a.pdf", "/tmp/b.pdf"};
    return m;
}

const std::vector<std::string> FULL_SEQUENCE = {
    "session.GETDATABASE(\"\", \"\")",
    "database.OPENMAIL()",
    "database.ISOPEN",
    "document.CREATEDOCUMENT()",
    "document.REPLACEITEMVALUE(\"Form\", \"Memo\")",
    "document.CREATERICHTEXTITEM(\"Body\")",
    "document.REPLACEITEMVALUE(\"Body\", \"Zeile 1\r\nZeile 2\")",
    "richtext.EMBEDOBJECT(1454, \"\", \"/tmp/a.pdf\")",
    "richtext.EMBEDOBJECT(1454, \"\", \"/tmp/b.pdf\")",
    "document.REPLACEITEMVALUE(\"Subject\", \"Rechnung\")",
    "document.REPLACEITEMVALUE(\"SendTo\", \"Anna; Bernd\")",
    "database.SERVER",
    "database.FILEPATH",
    "workspace.OPENDATABASE(\"mailserver\", \"mail/user.nsf\")",
    "workspace.EDITDOCUMENT(true, document#1)",
};

// The log names objects by kind; the calls on a document are logged under "document".
std::vector<std::string> normalised(std::vector<std::string> log) {
    for (auto& entry : log) {
        if (entry.starts_with("database.CREATEDOCUMENT")) entry = "document.CREATEDOCUMENT()";
    }
    return log;
}

TEST(NotesTransport, SendsTheMemoStepByStep) {
    FakeNotes notes;
    ScriptedBoxes boxes;
    NotesSender sender;
    EXPECT_EQ(sender.send(memo()), mail::NOTES_OK);
    EXPECT_EQ(normalised(notes.log), FULL_SEQUENCE);
    // Step 5 is the value after a complete run; a failed run leaves the number of the step it
    // stopped in.
    EXPECT_EQ(sender.step(), 5);
    EXPECT_TRUE(boxes.boxes.empty());
    // After a complete run every object is released.
    EXPECT_FALSE(sender.holds_objects());
    EXPECT_EQ(notes.liveObjects, 0);
}

TEST(NotesTransport, MessageWithoutTextOrSubject) {
    FakeNotes notes;
    ScriptedBoxes boxes;
    NotesSender sender;
    NotesMessage m = memo();
    // An empty body skips only the text call. The rich text item is still needed, because the
    // attachments are embedded in it.
    m.body.clear();
    m.subject.reset();
    m.sendTo.reset();
    sender.send(m);
    const auto& log = notes.log;
    EXPECT_EQ(std::ranges::count_if(log,
                                    [](const std::string& e) {
                                        return e.starts_with("document.REPLACEITEMVALUE(\"Body\"");
                                    }),
              0);
    EXPECT_EQ(std::ranges::count_if(
                  log, [](const std::string& e) { return e.starts_with("richtext.EMBEDOBJECT"); }),
              2);
    // Absent subject and recipients are still written, as empty strings, so the items exist in the
    // memo.
    EXPECT_NE(std::ranges::find(log, "document.REPLACEITEMVALUE(\"Subject\", \"\")"), log.end());
    EXPECT_NE(std::ranges::find(log, "document.REPLACEITEMVALUE(\"SendTo\", \"\")"), log.end());
}

// No FakeNotes is created here, so the session cannot be made and the run stops in step 1. The
// scripted Yes would allow a retry if one were offered; the single box with only an OK button
// shows that none is.
TEST(NotesTransport, NoNotesClassIsKindOneWithoutRetry) {
    ScriptedBoxes boxes({platform::ID_YES});
    NotesSender sender;
    EXPECT_EQ(sender.send(memo()), mail::NOTES_FAILURE);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Probleme beim kommunizieren mit Notes");
    EXPECT_EQ(boxes.boxes[0].caption, "KORVAL");
    EXPECT_EQ(boxes.boxes[0].buttons, platform::MessageButtons::Ok);
    EXPECT_EQ(sender.step(), 1);
}

// A failure at each step, answered Yes: the retry resumes at the failed step with the objects
// of the steps done, and the memo is completed.
TEST(NotesTransport, RetryResumesAtTheFailedStep) {
    struct Case {
        std::string call;
        // Counted from 1 among calls of the same name. In the document step REPLACEITEMVALUE sets
        // Form, Body, Subject and SendTo, so 1 fails on the form and 4 on the recipients, the last
        // call before the workspace step.
        int occurrence;
        // The first call of the retry.
        std::string resumesWith;
    };
    // There are just three places to resume: GETDATABASE, CREATEDOCUMENT and SERVER. A failure
    // anywhere inside a group goes back to its start, so a failing EDITDOCUMENT reads the server
    // and file path again but keeps the finished document.
    const std::vector<Case> cases = {
        {"session.GETDATABASE", 1, "session.GETDATABASE(\"\", \"\")"},
        {"database.OPENMAIL", 1, "session.GETDATABASE(\"\", \"\")"},
        {"database.ISOPEN", 1, "session.GETDATABASE(\"\", \"\")"},
        {"database.CREATEDOCUMENT", 1, "document.CREATEDOCUMENT()"},
        {"document.REPLACEITEMVALUE", 1, "document.CREATEDOCUMENT()"},
        {"document.CREATERICHTEXTITEM", 1, "document.CREATEDOCUMENT()"},
        // The half-built memo is dropped: a new one gets every attachment again.
        {"richtext.EMBEDOBJECT", 2, "document.CREATEDOCUMENT()"},
        {"document.REPLACEITEMVALUE", 4, "document.CREATEDOCUMENT()"},
        {"database.SERVER", 1, "database.SERVER"},
        {"workspace.OPENDATABASE", 1, "database.SERVER"},
        {"workspace.EDITDOCUMENT", 1, "database.SERVER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call + " #" + std::to_string(c.occurrence));
        FakeNotes notes;
        notes.failures.push_back({c.call, c.occurrence, au::Status::Exception, u"Datei fehlt"});
        std::vector<platform::MessageBoxRequest> boxes;
        std::size_t callsBeforeRetry = 0;
        NotesSender sender;
        const auto previous =
            platform::set_message_box_responder([&](const platform::MessageBoxRequest& r) {
                boxes.push_back(r);
                // The size of the log while the box is up marks the border between the first
                // attempt and the retry.
                callsBeforeRetry = notes.log.size();
                return platform::ID_YES;
            });
        EXPECT_EQ(sender.send(memo()), mail::NOTES_OK);
        // Restored before the ASSERTs below: a failed one returns at once and would leave a
        // responder behind that refers to locals already gone.
        platform::set_message_box_responder(previous);

        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text,
                  "Notes meldete einen Fehler!\r\n\r\nDatei fehlt\r\n\r\nWiederholen?");
        EXPECT_EQ(boxes[0].buttons, platform::MessageButtons::YesNo);
        EXPECT_EQ(boxes[0].caption, "KORVAL");
        // The retry runs the rest of the full sequence, from where it resumes to the end.
        const auto log = normalised(notes.log);
        const auto tail = std::vector<std::string>(log.begin() + callsBeforeRetry, log.end());
        // Each resume call occurs once in the full sequence, so the first match is the right
        // place.
        const auto from = std::ranges::find(FULL_SEQUENCE, c.resumesWith);
        ASSERT_NE(from, FULL_SEQUENCE.end());
        auto expected = std::vector<std::string>(from, FULL_SEQUENCE.end());
        // The document number depends on where the failure was. After a failed EMBEDOBJECT the
        // retry makes a second document and edits document#2; after a failed SERVER it is still
        // document#1.
        expected.back() =
            "workspace.EDITDOCUMENT(true, document#" + std::to_string(notes.documentsCreated) + ")";
        EXPECT_EQ(tail, expected);
        // The session survives every retry, even one that fetches the database again.
        EXPECT_EQ(notes.sessionsCreated, 1);
        EXPECT_EQ(sender.step(), 5);
        EXPECT_EQ(notes.liveObjects, 0);
    }
}

TEST(NotesTransport, DatabaseThatDoesNotOpen) {
    {
        // Declined: kind 3, everything released.
        FakeNotes notes;
        // ISOPEN reports false, which makes the sender try OPEN; with opens false that does not
        // help either, and the user is asked.
        notes.isOpen = false;
        notes.opens = false;
        ScriptedBoxes boxes({platform::ID_NO});
        NotesSender sender;
        EXPECT_EQ(sender.send(memo()), mail::NOTES_DATABASE_CLOSED);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "Fehler beim öffnen der Datenbank! Wiederholen?");
        EXPECT_EQ(sender.step(), 2);
        EXPECT_FALSE(sender.holds_objects());
        EXPECT_EQ(notes.liveObjects, 0);
    }
    // Retried: the database step again with the existing session; this time it opens.
    FakeNotes notes;
    notes.isOpen = false;
    notes.opens = false;
    NotesSender sender;
    const auto previous =
        platform::set_message_box_responder([&](const platform::MessageBoxRequest&) {
            // The database becomes available while the box is up, so the second attempt succeeds
            // where the first did not.
            notes.opens = true;
            return platform::ID_YES;
        });
    EXPECT_EQ(sender.send(memo()), mail::NOTES_OK);
    platform::set_message_box_responder(previous);
    EXPECT_EQ(notes.sessionsCreated, 1);
    // The retry fetches a new database object instead of reusing the one that would not open, so
    // GETDATABASE and OPEN each appear twice.
    EXPECT_EQ(std::ranges::count(notes.log, "session.GETDATABASE(\"\", \"\")"), 2);
    EXPECT_EQ(std::ranges::count(notes.log, "database.OPEN(\"\", \"\")"), 2);
}

TEST(NotesTransport, WrongResultTypesAndUnknownMembersAreKindOne) {
    {
        FakeNotes notes;
        // ISOPEN answers with a string where a truth value is expected; that is treated as a
        // communication failure and not converted.
        notes.isOpenGivesString = true;
        ScriptedBoxes boxes;
        NotesSender sender;
        EXPECT_EQ(sender.send(memo()), mail::NOTES_FAILURE);
        EXPECT_EQ(boxes.boxes.at(0).text, "Probleme beim kommunizieren mit Notes");
    }
    {
        // A member of the table that is looked up but never called must still be known.
        FakeNotes notes;
        notes.missingDatabaseMembers = {"GETVIEW"};
        ScriptedBoxes boxes;
        NotesSender sender;
        EXPECT_EQ(sender.send(memo()), mail::NOTES_FAILURE);
        // Only GETDATABASE is logged: the members are looked up as soon as the database is there,
        // before the first call on it.
        EXPECT_EQ(notes.log, std::vector<std::string>{"session.GETDATABASE(\"\", \"\")"});
    }
    {
        // A failed call that is no exception is kind 1 as well: no retry offered.
        FakeNotes notes;
        // Status::Failed differs from Status::Exception in its outcome: the same OPENMAIL call
        // with an exception offers a retry in the test above.
        notes.failures.push_back({"database.OPENMAIL", 1, au::Status::Failed, std::nullopt});
        ScriptedBoxes boxes({platform::ID_YES});
        NotesSender sender;
        EXPECT_EQ(sender.send(memo()), mail::NOTES_FAILURE);
        EXPECT_EQ(boxes.boxes.size(), 1u);
    }
}

TEST(NotesTransport, ExceptionWithoutDescriptionAndHeadlessDefault) {
    FakeNotes notes;
    notes.failures.push_back({"richtext.EMBEDOBJECT", 1, au::Status::Exception, std::nullopt});
    // Nobody answers: the default button is "No", so the run ends instead of retrying for ever.
    ScriptedBoxes boxes;
    NotesSender sender;
    EXPECT_EQ(sender.send(memo()), mail::NOTES_EXCEPTION);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // Without a description its paragraph disappears along with its blank line, so no gap is left
    // before the question.
    EXPECT_EQ(boxes.boxes[0].text, "Notes meldete einen Fehler!\r\n\r\nWiederholen?");
    EXPECT_EQ(notes.liveObjects, 0);
}

TEST(NotesTransport, LongDescriptionIsCutToTheMessageBuffer) {
    FakeNotes notes;
    // 2000 characters of two bytes each are 4000 bytes in UTF-8, far more than the box text may
    // hold.
    notes.failures.push_back(
        {"database.OPENMAIL", 1, au::Status::Exception, std::u16string(2000, u'\u00e4')});
    ScriptedBoxes boxes;
    NotesSender sender;
    sender.send(memo());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const std::string& text = boxes.boxes[0].text;
    EXPECT_LT(text.size(), 500u);
    // The cut falls on the description and not on the end of the whole text; otherwise the user
    // would get Yes and No buttons without the question.
    EXPECT_TRUE(text.ends_with("\r\n\r\nWiederholen?"));
}

}  // namespace
