#include "fake_notes.h"

#include <algorithm>

#include "platform/codepage/codepage.h"

namespace brevilo_test {

namespace au = platform::automation;

namespace {

const std::vector<std::string> MEMBERS = {"GETDATABASE",
                                          "OPENMAIL",
                                          "SERVER",
                                          "FILEPATH",
                                          "ISOPEN",
                                          "OPEN",
                                          "GETVIEW",
                                          "CREATEDOCUMENT",
                                          "REPLACEITEMVALUE",
                                          "GETITEMVALUE",
                                          "CREATERICHTEXTITEM",
                                          "COPYALLITEMS",
                                          "SAVE",
                                          "REMOVE",
                                          "APPENDTEXT",
                                          "ADDNEWLINE",
                                          "EMBEDOBJECT",
                                          "OPENDATABASE",
                                          "EDITDOCUMENT"};

std::string utf8(const std::u16string& s) {
    return platform::system_to_utf8(platform::utf16_to_system(s));
}

class FakeObject;

std::string render(const au::Variant& v);

class FakeObject : public au::Object {
  public:
    FakeObject(FakeNotes& notes, std::string name) : notes_(notes), name_(std::move(name)) {
        ++notes_.liveObjects;
    }
    ~FakeObject() override { --notes_.liveObjects; }
    const std::string& name() const { return name_; }

    au::Status get_id_of_name(std::string_view member, au::LocaleId, au::DispId& id) override {
        const std::string kind = name_.substr(0, name_.find('#'));
        if (kind == "database" && std::ranges::find(notes_.missingDatabaseMembers, member) !=
                                      notes_.missingDatabaseMembers.end()) {
            return au::Status::UnknownName;
        }
        const auto it = std::ranges::find(MEMBERS, member);
        if (it == MEMBERS.end()) return au::Status::UnknownName;
        id = static_cast<au::DispId>(it - MEMBERS.begin());
        return au::Status::Ok;
    }

    au::Status invoke(au::DispId id, au::LocaleId, au::InvokeKind kind,
                      std::span<const au::Variant> args, au::Variant& result,
                      au::ExceptionInfo& exception) override {
        const std::string& member = MEMBERS.at(static_cast<std::size_t>(id));
        const std::string kindName = name_.substr(0, name_.find('#'));
        std::string entry = kindName + "." + member;
        const int n = ++notes_.counts[entry];
        // Property gets are logged bare, method calls with their arguments.
        if (kind == au::InvokeKind::Method) {
            entry += "(";
            for (std::size_t i = 0; i < args.size(); ++i)
                entry += (i ? ", " : "") + render(args[i]);
            entry += ")";
        }
        notes_.log.push_back(entry);
        for (const auto& f : notes_.failures) {
            if (f.call == kindName + "." + member && f.occurrence == n) {
                exception.description = f.description;
                return f.status;
            }
        }
        if (member == "GETDATABASE") result = notes_.make("database");
        if (member == "ISOPEN") {
            result = notes_.isOpenGivesString ? au::Variant(std::u16string(u"yes"))
                                              : au::Variant(notes_.isOpen);
        }
        if (member == "OPEN") result = notes_.opens;
        if (member == "CREATEDOCUMENT") {
            result = notes_.make("document#" + std::to_string(++notes_.documentsCreated));
        }
        if (member == "CREATERICHTEXTITEM") result = notes_.make("richtext");
        if (member == "SERVER") result = std::u16string(u"mailserver");
        if (member == "FILEPATH") result = std::u16string(u"mail/user.nsf");
        return au::Status::Ok;
    }

  private:
    FakeNotes& notes_;
    std::string name_;
};

std::string render(const au::Variant& v) {
    if (const bool* b = v.as_bool()) return *b ? "true" : "false";
    if (const std::int16_t* n = v.as_int16()) return std::to_string(*n);
    if (const std::u16string* s = v.as_string()) return "\"" + utf8(*s) + "\"";
    if (auto o = v.as_object()) return static_cast<FakeObject&>(*o).name();
    return "?";
}

}  // namespace

au::ObjectRef FakeNotes::make(const std::string& name) {
    return std::make_shared<FakeObject>(*this, name);
}

FakeNotes::FakeNotes() {
    au::register_class("Notes.NotesSession", [this] {
        ++sessionsCreated;
        return make("session");
    });
    au::register_class("Notes.NotesUIWorkspace", [this] { return make("workspace"); });
}

FakeNotes::~FakeNotes() {
    au::unregister_class("Notes.NotesSession");
    au::unregister_class("Notes.NotesUIWorkspace");
}

}  // namespace brevilo_test
