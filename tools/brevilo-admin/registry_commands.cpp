// registry get | set | delete, and profile get | set.
#include <algorithm>
#include <string_view>

#include "platform/bytes/bytes.h"
#include "platform/codepage/codepage.h"
#include "platform/registry/registry.h"
#include "tools/brevilo-admin/commands.h"
#include "tools/brevilo-admin/setting_codec.h"

namespace brevilo_admin {
namespace {

using platform::Hive;
using platform::RegistryKey;
using platform::ValueType;

// A parsed registry key. parse_key fills path relative to hive, without the hive prefix and
// already converted to the system code page, so it can go straight to RegistryKey.
struct KeyName {
    Hive hive;
    std::string path;
};

// The size test must come first: std::equal walks the whole prefix and would read past the end of
// a shorter text. Only ASCII letters are folded, so the result does not depend on the locale.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
               };
               return lower(a) == lower(b);
           });
}

// "HKLM\\Software\\X", "HKCU\\..." or a path under HKEY_LOCAL_MACHINE.
KeyName parse_key(const std::string& text) {
    // Each prefix ends in its backslash, so a key whose name merely begins with "HKLM" is not
    // mistaken for the hive.
    static constexpr struct {
        std::string_view prefix;
        Hive hive;
    } HIVES[] = {
        {"HKLM\\", Hive::LocalMachine},
        {"HKEY_LOCAL_MACHINE\\", Hive::LocalMachine},
        {"HKCU\\", Hive::CurrentUser},
        {"HKEY_CURRENT_USER\\", Hive::CurrentUser},
    };
    // The default applies when no prefix matches: the whole text is then a path under
    // LocalMachine. With "hkcu\Software\X" the loop matches the 5 characters of "HKCU\" and leaves
    // CurrentUser with "Software\X".
    KeyName key{Hive::LocalMachine, text};
    for (const auto& h : HIVES) {
        if (starts_with_ignoring_case(text, h.prefix)) {
            key = {h.hive, text.substr(h.prefix.size())};
            break;
        }
    }
    // Refuses an empty path and one of backslashes alone, such as the rest of "HKLM\", because it
    // would address the hive itself instead of a key in it.
    if (key.path.find_first_not_of('\\') == std::string::npos) {
        usage_error("registry key \"" + text + "\" names no key");
    }
    key.path = to_system_strict(key.path, "registry key");
    return key;
}

// Turns a stored value into the text that "registry get" prints. Data that does not fit its
// declared type falls through to the hex form, so nothing is dropped silently.
std::string format_value(const platform::RegistryValue& value) {
    const std::vector<std::uint8_t>& data = value.data;
    switch (value.type) {
        case ValueType::String:
        case ValueType::ExpandString: {
            // Text ends at the first NUL. If there is none, find returns data.end() and the whole
            // data is taken, so an unterminated string is read within its bounds.
            auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
            return platform::system_to_utf8(std::string(data.begin(), end));
        }
        case ValueType::Dword:
            if (data.size() == 4) {
                // The number is read as unsigned, so the bytes ff ff ff ff print as 4294967295.
                // The size check above guarantees the four bytes that the dereference relies on.
                return std::to_string(*platform::read_le<std::uint32_t>(data, 0));
            }
            break;
        default:
            break;
    }
    return format_hex(data);
}

int get_value(Args& args, std::ostream& out) {
    // The text is kept as typed for the messages, because key.path no longer holds the hive prefix
    // and is in the system code page.
    const std::string keyText = args.take("registry key");
    KeyName key = parse_key(keyText);
    const std::string name = to_system_strict(args.take("value name"), "value name");
    // Surplus arguments are checked for before the registry is opened.
    args.expect_end();
    std::optional<RegistryKey> open = RegistryKey::open(key.hive, key.path);
    if (!open) failure("no registry key \"" + keyText + "\"");
    std::optional<platform::RegistryValue> value = open->query_value(name);
    if (!value)
        failure("no value \"" + platform::system_to_utf8(name) + "\" in \"" + keyText + "\"");
    out << format_value(*value) << '\n';
    return 0;
}

int set_value(Args& args, std::ostream&) {
    const std::string keyText = args.take("registry key");
    KeyName key = parse_key(keyText);
    const std::string name = to_system_strict(args.take("value name"), "value name");
    std::optional<StoredValue> value;
    while (!args.empty()) {
        // Once a value has been encoded nothing may follow it, so a second value option ends up
        // here instead of replacing the first.
        if (value) args.expect_end();
        if (args.take_option("--text")) {
            value = encode_text(args.take("text after --text"));
        } else if (args.take_option("--number")) {
            StoredValue number =
                encode_number(parse_int32(args.take("number after --number"), "number"));
            value = number;
        } else if (args.take_option("--hex")) {
            value = encode_hex(args.take("bytes after --hex"));
        } else {
            args.expect_end();
        }
    }
    if (!value) usage_error("give the value with --text, --number or --hex");
    // Reached only after all arguments have been parsed, so a usage error leaves the registry
    // untouched. Setting uses create where get and delete use open.
    std::optional<RegistryKey> open = RegistryKey::create(key.hive, key.path);
    if (!open || !open->set_value(name, value->type, value->data)) {
        failure("cannot write the value \"" + platform::system_to_utf8(name) + "\" in \"" +
                keyText + "\"");
    }
    return 0;
}

int delete_value(Args& args, std::ostream&) {
    const std::string keyText = args.take("registry key");
    KeyName key = parse_key(keyText);
    const std::string name = to_system_strict(args.take("value name"), "value name");
    args.expect_end();
    std::optional<RegistryKey> open = RegistryKey::open(key.hive, key.path);
    // A key that cannot be opened and a value that cannot be deleted give the same message. The
    // short circuit keeps an empty optional from being dereferenced.
    if (!open || !open->delete_value(name)) {
        failure("no value \"" + platform::system_to_utf8(name) + "\" in \"" + keyText + "\"");
    }
    return 0;
}

// Shared by profile get and set, so both accept exactly the same section names.
std::string take_section(Args& args) {
    std::string section = args.take("profile section");
    // The section is one key name under "Profile"; a backslash would reach another key.
    if (section.empty() || section.find('\\') != std::string::npos) {
        usage_error("profile section \"" + section + "\" must be non-empty and without \"\\\"");
    }
    return section;
}

}  // namespace

int run_registry_command(Args& args, std::ostream& out) {
    const std::string verb = args.take("registry command (get, set, delete)");
    if (verb == "get") return get_value(args, out);
    if (verb == "set") return set_value(args, out);
    if (verb == "delete") return delete_value(args, out);
    // No return follows, so this function relies on usage_error not coming back. The profile
    // dispatcher below does the same.
    usage_error("unknown registry command \"" + verb + "\" (get, set, delete)");
}

// Profile entries are plain configuration words (URLs, numbers, code set names) and are kept
// as the bytes given.
int run_profile_command(Args& args, std::ostream& out) {
    const std::string verb = args.take("profile command (get, set)");
    if (verb == "get") {
        const std::string section = take_section(args);
        const std::string name = args.take("profile entry name");
        args.expect_end();
        std::optional<std::string> value = platform::profile_string(section, name);
        // Only absence is a failure. An entry that exists with empty text passes this test and
        // prints an empty line.
        if (!value) failure("no profile entry \"" + name + "\" in section \"" + section + "\"");
        out << *value << '\n';
        return 0;
    }
    if (verb == "set") {
        const std::string section = take_section(args);
        const std::string name = args.take("profile entry name");
        const std::string value = args.take("profile value");
        args.expect_end();
        if (!platform::set_profile_string(section, name, value)) {
            failure("cannot write the profile entry \"" + name + "\"");
        }
        return 0;
    }
    usage_error("unknown profile command \"" + verb + "\" (get, set)");
}

}  // namespace brevilo_admin
