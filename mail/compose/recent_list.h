#pragma once
// Recent-entry lists: the recipients, attachment texts and subjects confirmed lately in the
// compose dialog, one registry key per list under HKEY_LOCAL_MACHINE, shared by every user of
// the machine.
//
// Each entry is a string value named prefix + number ("Adress0" ...); a key holds at most ten.
// The age order is the registry's enumeration order (a value deleted and written again moves to
// the end), so the oldest entry is the first value enumerated. Entries are the bytes of the job
// field values (system code page) and are compared case-sensitively.
//
// A key that cannot be opened with write access (or created) gives an empty list and remembers
// nothing, without a message.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mail::compose {

inline constexpr std::size_t RECENT_LIST_LIMIT = 10;

struct RecentListKey {
    std::string_view key;     // under HKEY_LOCAL_MACHINE
    std::string_view prefix;  // of the value names
};

// The key of the list that serves a job field code: 0 recipients, 1 attachments, 11 subjects;
// nullopt for every other code.
std::optional<RecentListKey> recent_list_key(std::uint32_t code);

// The entries of a list, newest first; empty when the code has no list or the key cannot be
// opened.
std::vector<std::string> recent_entries(std::uint32_t code);

// Makes text the newest entry: an entry with the same text moves to the top; a new text is
// added, and in a full list it replaces the oldest entry under that entry's name.
void remember_recent_entry(std::string_view text, std::uint32_t code);

}  // namespace mail::compose
