/*
 * Drives a Notes client through automation to build a memo from a NotesMessage and open it for
 * editing. run works through numbered steps and moves step_ on only when a step is complete: 2
 * session, 3 open database, 4 filled memo, 5 memo shown in the client. When a step fails, send
 * asks the user through ask_retry, lets release drop the objects of unfinished steps, and calls
 * run again, which continues at the first step not yet done. Object references, member ids and the
 * last exception are kept in the sender between these runs.
 */
#include "mail/notes_transport.h"

#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/ui/ui.h"

namespace mail {

namespace au = platform::automation;

namespace {

// look_up stores ids by position, so this list and DatabaseMember must keep the same order:
// "ISOPEN" is entry 3 and DB_ISOPEN is 3.
constexpr std::array<std::string_view, 7> DATABASE_MEMBERS = {
    "OPENMAIL", "SERVER", "FILEPATH", "ISOPEN", "OPEN", "GETVIEW", "CREATEDOCUMENT"};
enum DatabaseMember {
    DB_OPENMAIL,
    DB_SERVER,
    DB_FILEPATH,
    DB_ISOPEN,
    DB_OPEN,
    DB_GETVIEW,
    DB_CREATEDOCUMENT
};
// The enum names just the first three, but look_up wants all six: an object that lacks "REMOVE" is
// refused as well.
constexpr std::array<std::string_view, 6> DOCUMENT_MEMBERS = {
    "REPLACEITEMVALUE", "GETITEMVALUE", "CREATERICHTEXTITEM", "COPYALLITEMS", "SAVE", "REMOVE"};
enum DocumentMember { DOC_REPLACEITEMVALUE, DOC_GETITEMVALUE, DOC_CREATERICHTEXTITEM };
constexpr std::array<std::string_view, 3> RICH_TEXT_MEMBERS = {"APPENDTEXT", "ADDNEWLINE",
                                                               "EMBEDOBJECT"};
enum RichTextMember { RT_APPENDTEXT, RT_ADDNEWLINE, RT_EMBEDOBJECT };

// Embed as an attachment.
constexpr std::int16_t EMBED_ATTACHMENT = 1454;
// The message box text is composed in a buffer of this size; a long description is cut.
constexpr std::size_t MESSAGE_LIMIT = 499;

const char* const CAPTION = "KORVAL";

au::ObjectRef create_by_name(std::string_view progId) {
    // Null when the name has no class id, which is how a machine without Notes shows up; run
    // checks for null.
    const auto id = au::class_id_from_prog_id(progId);
    return id ? au::create_instance(*id) : nullptr;
}

std::u16string path_text(const std::filesystem::path& path) {
    return path.u16string();
}

// Cuts UTF-8 text to at most `limit` bytes, on a character bound.
std::string cut_utf8(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte to be cut. While it is a continuation byte the cut would split a
    // character, so it moves back: "aö" is 61 C3 B6, and a limit of 2 steps from B6 to C3 and
    // leaves "a".
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

// The detour through the system code page means that characters this code page lacks cannot come
// through unchanged.
std::string to_utf8(const std::u16string& text) {
    return platform::system_to_utf8(platform::utf16_to_system(text));
}

}  // namespace

// A missing value becomes an empty string, so run writes the Subject and SendTo items even when
// the job has neither.
std::u16string to_wide(const std::optional<std::string>& text) {
    return text ? platform::system_to_utf16(*text) : std::u16string();
}

bool NotesSender::holds_objects() const {
    return session_ || database_ || document_ || richText_ || workspace_;
}

// The distinction decides what the user is offered: ask_retry allows another try after an
// exception, while the other statuses end the send.
int NotesSender::fail(au::Status status) {
    return status == au::Status::Exception ? NOTES_EXCEPTION : NOTES_FAILURE;
}

template <std::size_t N>
bool NotesSender::look_up(const Object& object, const std::array<std::string_view, N>& names,
                          std::array<DispId, N>& ids) {
    // Stops at the first unknown name and leaves the later ids unset, so the array must not be
    // used after false.
    for (std::size_t i = 0; i < N; ++i) {
        if (object->get_id_of_name(names[i], au::user_default_locale(), ids[i]) != au::Status::Ok) {
            return false;
        }
    }
    return true;
}

bool NotesSender::call(const Object& object, DispId id, au::InvokeKind how,
                       std::initializer_list<au::Variant> arguments, au::Variant& result,
                       int& kind) {
    const std::vector<au::Variant> args(arguments);
    // run passes the same variant to call after call; clearing it keeps an earlier result from
    // being taken for this one.
    result = au::Variant();
    const au::Status status =
        object->invoke(id, au::user_default_locale(), how, args, result, exception_);
    if (status == au::Status::Ok) return true;
    kind = fail(status);
    return false;
}

bool NotesSender::call_named(const Object& object, std::string_view name,
                             std::initializer_list<au::Variant> arguments, au::Variant& result,
                             int& kind) {
    DispId id = 0;
    if (object->get_id_of_name(name, au::user_default_locale(), id) != au::Status::Ok) {
        kind = NOTES_FAILURE;
        return false;
    }
    return call(object, id, au::InvokeKind::Method, arguments, result, kind);
}

// Returns NOTES_OK or the kind of the first failure. The step_ tests let a repeated run skip
// finished steps, so each block may rely on the objects of the blocks before it, and step_ has to
// be set last in a block.
int NotesSender::run(const NotesMessage& message) {
    using au::InvokeKind;
    using au::Variant;
    int kind = NOTES_OK;
    Variant r;
    if (step_ == 0) step_ = 1;

    if (step_ < 2) {
        session_ = create_by_name("Notes.NotesSession");
        if (!session_) return NOTES_FAILURE;
        step_ = 2;
    }

    if (step_ < 3) {
        if (!call_named(session_, "GETDATABASE", {std::u16string(), std::u16string()}, r, kind)) {
            return kind;
        }
        database_ = r.as_object();
        if (!database_ || !look_up(database_, DATABASE_MEMBERS, databaseIds_)) {
            return NOTES_FAILURE;
        }
        const auto& db = databaseIds_;
        if (!call(database_, db[DB_OPENMAIL], InvokeKind::Method, {}, r, kind)) return kind;
        if (!call(database_, db[DB_ISOPEN], InvokeKind::PropertyGet, {}, r, kind)) return kind;
        // as_bool gives null when the reply is not a boolean; that counts as a communication
        // failure, unlike a plain false, which leads to OPEN.
        if (r.as_bool() == nullptr) return NOTES_FAILURE;
        if (!*r.as_bool()) {
            if (!call(database_, db[DB_OPEN], InvokeKind::Method,
                      {std::u16string(), std::u16string()}, r, kind)) {
                return kind;
            }
            if (r.as_bool() == nullptr) return NOTES_FAILURE;
            if (!*r.as_bool()) return NOTES_DATABASE_CLOSED;
        }
        step_ = 3;
    }

    if (step_ < 4) {
        if (!call(database_, databaseIds_[DB_CREATEDOCUMENT], InvokeKind::Method, {}, r, kind)) {
            return kind;
        }
        document_ = r.as_object();
        if (!document_ || !look_up(document_, DOCUMENT_MEMBERS, documentIds_)) {
            return NOTES_FAILURE;
        }
        const DispId replace = documentIds_[DOC_REPLACEITEMVALUE];
        if (!call(document_, replace, InvokeKind::Method, {u"Form", u"Memo"}, r, kind)) {
            return kind;
        }
        if (!call(document_, documentIds_[DOC_CREATERICHTEXTITEM], InvokeKind::Method, {u"Body"}, r,
                  kind)) {
            return kind;
        }
        richText_ = r.as_object();
        if (!richText_ || !look_up(richText_, RICH_TEXT_MEMBERS, richTextIds_)) {
            return NOTES_FAILURE;
        }
        if (!message.body.empty() && !call(document_, replace, InvokeKind::Method,
                                           {u"Body", to_wide(message.body)}, r, kind)) {
            return kind;
        }
        for (const auto& path : message.attachments) {
            if (!call(richText_, richTextIds_[RT_EMBEDOBJECT], InvokeKind::Method,
                      {EMBED_ATTACHMENT, std::u16string(), path_text(path)}, r, kind)) {
                return kind;
            }
        }
        if (!call(document_, replace, InvokeKind::Method, {u"Subject", to_wide(message.subject)}, r,
                  kind) ||
            !call(document_, replace, InvokeKind::Method, {u"SendTo", to_wide(message.sendTo)}, r,
                  kind)) {
            return kind;
        }
        // A failure anywhere above leaves step_ at 3. The retry then starts a new memo, so files
        // embedded before the failure do not appear twice.
        step_ = 4;
    }

    if (step_ < 5) {
        workspace_ = create_by_name("Notes.NotesUIWorkspace");
        if (!workspace_) return NOTES_FAILURE;
        if (!call(database_, databaseIds_[DB_SERVER], InvokeKind::PropertyGet, {}, r, kind)) {
            return kind;
        }
        if (r.as_string() == nullptr) return NOTES_FAILURE;
        // Copied out because the next call overwrites r.
        const std::u16string server = *r.as_string();
        if (!call(database_, databaseIds_[DB_FILEPATH], InvokeKind::PropertyGet, {}, r, kind)) {
            return kind;
        }
        if (r.as_string() == nullptr) return NOTES_FAILURE;
        const std::u16string path = *r.as_string();
        if (!call_named(workspace_, "OPENDATABASE", {server, path}, r, kind)) return kind;
        // The Notes window comes to the front when the client opens the memo for editing; a
        // desktop of this system has no window class to look it up by.
        if (!call_named(workspace_, "EDITDOCUMENT", {true, document_}, r, kind)) return kind;
        step_ = 5;
    }
    return NOTES_OK;
}

// Tells send whether to run again. An exception or a closed database offers Yes and No,
// NOTES_FAILURE is only announced, and NOTES_OK falls to the default without a box.
bool NotesSender::ask_retry(int kind) const {
    platform::MessageBoxRequest box;
    box.caption = CAPTION;
    box.buttons = platform::MessageButtons::YesNo;
    // "No" is the default: a program without a user to answer must not retry for ever.
    box.defaultButton = 1;
    switch (kind) {
        case NOTES_EXCEPTION: {
            if (step_ >= 5) return false;
            std::string text = "Notes meldete einen Fehler!\r\n\r\n";
            const std::string tail = "\r\n\r\nWiederholen?";
            if (exception_.description) {
                // The intro takes 31 bytes and the tail 16, which leaves 499 - 31 - 16 = 452 bytes
                // for the description, so the question at the end is never cut off.
                text += cut_utf8(to_utf8(*exception_.description),
                                 MESSAGE_LIMIT - text.size() - tail.size());
                text += tail;
            } else {
                // The intro already ends in a blank line, so the tail's line breaks are not
                // repeated.
                text += "Wiederholen?";
            }
            box.text = text;
            break;
        }
        case NOTES_DATABASE_CLOSED:
            box.text = "Fehler beim öffnen der Datenbank! Wiederholen?";
            break;
        case NOTES_FAILURE:
            box.text = "Probleme beim kommunizieren mit Notes";
            box.buttons = platform::MessageButtons::Ok;
            box.defaultButton = 0;
            platform::message_box(box);
            return false;
        default:
            return false;
    }
    return platform::message_box(box) == platform::ID_YES;
}

// For a retry, an object goes only if the step that creates it is unfinished. With step_ at 3 the
// memo, its rich text and the workspace are dropped, while session and database stay for the next
// run. Without a retry all references go.
void NotesSender::release(bool retry) {
    exception_ = {};
    if (!retry || step_ < 4) {
        richText_.reset();
        document_.reset();
    }
    if (!retry || step_ < 3) database_.reset();
    if (!retry || step_ < 5) workspace_.reset();
    if (!retry || step_ < 2) session_.reset();
}

int NotesSender::send(const NotesMessage& message) {
    for (;;) {
        const int kind = run(message);
        // Has to come before release, which clears the exception description shown in the box.
        const bool retry = ask_retry(kind);
        release(retry);
        if (!retry) return kind;
    }
}

NotesSender& process_notes_sender() {
    // Created on the first call and shared by dispatch_mail and notes_send, so both work on the
    // same step and objects.
    static NotesSender sender;
    return sender;
}

void notes_send(const NotesMessage& message) {
    // The kind is dropped; the user learns of a failure from the message boxes.
    process_notes_sender().send(message);
}

}  // namespace mail
