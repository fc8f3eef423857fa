#pragma once
// The Notes transport: drives a Notes client through its automation classes, step by step:
// session, mail database, a memo with recipients, subject, text and attachments, and the memo
// opened for editing in the Notes window, where the user checks and sends it.
//
// The sequence is resumable. A step counter records how far it got; when a step fails the user
// is asked (for a Notes exception or a database that does not open) whether to retry, and the
// retry continues at the failed step with the objects of the steps already done.

#include <array>
#include <string>
#include <string_view>

#include "mail/notes_message.h"
#include "platform/automation/automation.h"

namespace mail {

// Error kinds of one run.
enum NotesError : int {
    NOTES_OK = 0,
    NOTES_FAILURE = 1,          // creation, lookup, call failure or a result of the wrong type
    NOTES_EXCEPTION = 2,        // Notes raised an exception
    NOTES_DATABASE_CLOSED = 3,  // the mail database could not be opened
};

// One sender's state: the step counter and the objects of the steps done.
class NotesSender {
  public:
    // Runs the sequence with its messages and retries until it completes or the user stops.
    // Returns the error kind of the last run.
    int send(const NotesMessage& message);

    int step() const { return step_; }
    // True while an object of the sequence is held (after a retry was declined, none is).
    bool holds_objects() const;

  private:
    using Object = platform::automation::ObjectRef;
    using DispId = platform::automation::DispId;

    int run(const NotesMessage& message);
    // After a run: keep the objects of completed steps on retry, release the rest.
    void release(bool retry);
    bool ask_retry(int kind) const;

    int fail(platform::automation::Status status);
    // Looks up every name in order; false when one is unknown.
    template <std::size_t N>
    bool look_up(const Object& object, const std::array<std::string_view, N>& names,
                 std::array<DispId, N>& ids);
    // One call; false (and the run's error kind in `kind`) when it fails.
    bool call(const Object& object, DispId id, platform::automation::InvokeKind how,
              std::initializer_list<platform::automation::Variant> arguments,
              platform::automation::Variant& result, int& kind);
    bool call_named(const Object& object, std::string_view name,
                    std::initializer_list<platform::automation::Variant> arguments,
                    platform::automation::Variant& result, int& kind);

    int step_ = 0;
    Object session_, database_, document_, richText_, workspace_;
    std::array<DispId, 7> databaseIds_{};
    std::array<DispId, 6> documentIds_{};
    std::array<DispId, 3> richTextIds_{};
    platform::automation::ExceptionInfo exception_;
};

// Sends through the process-wide sender: one message per process, as the programs send.
void notes_send(const NotesMessage& message);
// The process-wide sender (its step counter is never reset).
NotesSender& process_notes_sender();

// An automation string from text in the system code page; none gives an empty string.
std::u16string to_wide(const std::optional<std::string>& text);

}  // namespace mail
