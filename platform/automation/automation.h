#pragma once
// Automation: objects whose members are found by name and called through one dispatch entry,
// with typed values, and a class registry that creates objects by their programmatic name.
//
// The model is in-process. Nothing is registered on a plain machine; a program or a test that
// provides a class registers a factory under its name.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace platform::automation {

using DispId = std::int32_t;
using ClassId = std::uint32_t;
// Locale identifiers, with the system's number for "the user's default".
using LocaleId = std::uint32_t;
constexpr LocaleId LOCALE_USER_DEFAULT = 0x0400;

// Outcome of a lookup or a call.
enum class Status {
    Ok,
    UnknownName,  // the object has no member of that name
    Exception,    // the member raised an exception; the exception record says more
    Failed,       // any other failure (bad arguments, wrong kind of call ...)
};

class Object;
using ObjectRef = std::shared_ptr<Object>;

// A typed value: nothing, a boolean, a 16- or 32-bit integer, a string (UTF-16, as automation
// strings are) or an object.
struct Variant {
    std::variant<std::monostate, bool, std::int16_t, std::int32_t, std::u16string, ObjectRef> value;

    Variant() = default;
    Variant(bool b) : value(b) {}
    Variant(std::int16_t n) : value(n) {}
    Variant(std::int32_t n) : value(n) {}
    Variant(std::u16string s) : value(std::move(s)) {}
    Variant(const char16_t* s) : value(std::u16string(s)) {}
    // Narrow text would otherwise turn into a boolean.
    Variant(const char*) = delete;
    Variant(ObjectRef o) : value(std::move(o)) {}

    bool is_empty() const { return std::holds_alternative<std::monostate>(value); }
    const bool* as_bool() const { return std::get_if<bool>(&value); }
    const std::int16_t* as_int16() const { return std::get_if<std::int16_t>(&value); }
    const std::u16string* as_string() const { return std::get_if<std::u16string>(&value); }
    // The object, or nullptr when the value is no object (or an empty one).
    ObjectRef as_object() const {
        const ObjectRef* o = std::get_if<ObjectRef>(&value);
        return o ? *o : nullptr;
    }
};

// What a member that raised an exception says about it.
struct ExceptionInfo {
    std::optional<std::u16string> source;
    std::optional<std::u16string> description;
};

enum class InvokeKind { Method, PropertyGet };

// An automation object. References are shared; the object lives while one is held.
class Object {
  public:
    virtual ~Object() = default;
    // The member id of a name; UnknownName when the object has no such member.
    virtual Status get_id_of_name(std::string_view name, LocaleId locale, DispId& id) = 0;
    // Calls a member with positional arguments (in their natural order). On Exception the
    // exception record is filled.
    virtual Status invoke(DispId id, LocaleId locale, InvokeKind kind,
                          std::span<const Variant> arguments, Variant& result,
                          ExceptionInfo& exception) = 0;
};

using ClassFactory = std::function<ObjectRef()>;

// Registers a class under its programmatic name (compared without regard to ASCII case),
// replacing an earlier registration of the name. Returns its class id.
ClassId register_class(std::string_view progId, ClassFactory factory);
void unregister_class(std::string_view progId);

// The class id of a name, or nullopt when no class of that name is registered.
std::optional<ClassId> class_id_from_prog_id(std::string_view progId);
// A new object of the class, or nullptr when the class is unknown or its factory gives none.
ObjectRef create_instance(ClassId id);

// The calling user's default locale identifier.
LocaleId user_default_locale();

}  // namespace platform::automation
