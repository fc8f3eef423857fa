/*
 * Keeps a process-wide table of object factories, each under a name and a numeric id. A caller
 * turns a name into an id and creates objects from that id. One mutex guards the table, and each
 * function that touches it holds the lock while it does.
 */
#include "platform/automation/automation.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <vector>

namespace platform::automation {

namespace {

struct Registration {
    ClassId id = 0;
    std::string progId;
    ClassFactory factory;
};

struct ClassRegistry {
    std::mutex mutex;
    std::vector<Registration> classes;
    // Ids count up and are not reused: a name registered, removed and registered again gets 1,
    // then 2.
    ClassId nextId = 1;
};

ClassRegistry& registry() {
    static ClassRegistry r;
    return r;
}

// Works on unsigned char because std::tolower is undefined for negative values other than EOF.
bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(
        a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

ClassId register_class(std::string_view progId, ClassFactory factory) {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto& c : r.classes) {
        if (same_name(c.progId, progId)) {
            // The entry keeps its id, so ids handed out earlier now reach the new factory.
            c.factory = std::move(factory);
            return c.id;
        }
    }
    r.classes.push_back({r.nextId++, std::string(progId), std::move(factory)});
    return r.classes.back().id;
}

void unregister_class(std::string_view progId) {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::erase_if(r.classes, [&](const Registration& c) { return same_name(c.progId, progId); });
}

std::optional<ClassId> class_id_from_prog_id(std::string_view progId) {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& c : r.classes) {
        if (same_name(c.progId, progId)) return c.id;
    }
    return std::nullopt;
}

ObjectRef create_instance(ClassId id) {
    ClassFactory factory;
    {
        auto& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (const auto& c : r.classes) {
            // Copied, so that unregistering the class meanwhile cannot destroy the factory during
            // its call.
            if (c.id == id) factory = c.factory;
        }
    }
    // The factory runs outside the lock: it may itself look up classes.
    return factory ? factory() : nullptr;
}

LocaleId user_default_locale() {
    return LOCALE_USER_DEFAULT;
}

}  // namespace platform::automation
