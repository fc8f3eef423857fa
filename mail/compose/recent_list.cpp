#include "mail/compose/recent_list.h"

#include <algorithm>
#include <cctype>

#include "platform/registry/registry.h"

namespace mail::compose {

namespace {

// The text of a string value: its data up to the terminating NUL.
std::string_view entry_text(const platform::RegistryValue& value) {
    const auto* data = reinterpret_cast<const char*>(value.data.data());
    const std::string_view all(data, value.data.size());
    return all.substr(0, all.find('\0'));
}

bool is_entry(const platform::RegistryValue& value) {
    return value.type == platform::ValueType::String;
}

// Opened with write access, created when missing.
std::optional<platform::RegistryKey> open_list(std::uint32_t code) {
    const auto list = recent_list_key(code);
    if (!list) return std::nullopt;
    return platform::RegistryKey::create(platform::Hive::LocalMachine, std::string(list->key));
}

// The first name prefix + n, n + 1, ... that no value of the key has yet. Starting from an
// empty key this is prefix + count; it only moves on where a name is taken already (an entry
// deleted by hand, a value of another type), which would otherwise be overwritten.
std::string free_name(const std::vector<platform::RegistryValue>& values, std::string_view prefix,
                      std::size_t n) {
    for (;; ++n) {
        std::string name = std::string(prefix) + std::to_string(n);
        const bool taken = std::any_of(values.begin(), values.end(), [&](const auto& v) {
            // Value names compare case-insensitively, as the registry does.
            return std::equal(v.name.begin(), v.name.end(), name.begin(), name.end(),
                              [](char a, char b) {
                                  return std::tolower(static_cast<unsigned char>(a)) ==
                                         std::tolower(static_cast<unsigned char>(b));
                              });
        });
        if (!taken) return name;
    }
}

}  // namespace

std::optional<RecentListKey> recent_list_key(std::uint32_t code) {
    switch (code) {
        case 0:
            return RecentListKey{"Software\\Vantrel\\KORVAL Brevilo\\1.0\\Mail Addresses",
                                 "Adress"};
        case 1:
            return RecentListKey{"Software\\Vantrel\\KORVAL Brevilo\\1.0\\Attachements",
                                 "Attachement"};
        case 11:
            return RecentListKey{"Software\\Vantrel\\KORVAL Brevilo\\1.0\\Subjects", "Subject"};
        default:
            return std::nullopt;
    }
}

std::vector<std::string> recent_entries(std::uint32_t code) {
    std::vector<std::string> entries;
    const auto key = open_list(code);
    if (!key) return entries;
    for (const auto& value : key->values()) {
        if (is_entry(value)) entries.emplace_back(entry_text(value));
    }
    std::reverse(entries.begin(), entries.end());
    return entries;
}

void remember_recent_entry(std::string_view text, std::uint32_t code) {
    auto key = open_list(code);
    if (!key) return;
    const auto values = key->values();
    std::size_t count = 0;
    bool found = false;
    const platform::RegistryValue* oldest = nullptr;
    for (const auto& value : values) {
        if (!is_entry(value)) continue;
        ++count;
        if (oldest == nullptr) oldest = &value;
        if (entry_text(value) == text) {
            found = true;
            // Written again under its name, it is the newest.
            key->delete_value(value.name);
            key->set_string(value.name, std::string(text));
        }
    }
    if (found) return;
    if (count >= RECENT_LIST_LIMIT) {
        key->delete_value(oldest->name);
        key->set_string(oldest->name, std::string(text));
        return;
    }
    key->set_string(free_name(values, recent_list_key(code)->prefix, count), std::string(text));
}

}  // namespace mail::compose
