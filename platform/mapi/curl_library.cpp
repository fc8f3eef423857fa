/*
 * Loads libcurl at run time and hands out a table of its functions. The first call of curl_library
 * runs load, which opens the library, binds each function and then runs libcurl's global set-up.
 * The outcome, table or error text, is kept in a static for the rest of the process, so later
 * calls cost almost nothing.
 */
#include "platform/mapi/curl_library.h"

#include <mutex>
#include <optional>

#include "platform/os/loadable_module.h"

namespace platform::mapi {

namespace {

// The library's file by its ABI name, the one the headers were built for.
constexpr const char* CURL_LIBRARY_FILE = "libcurl.so.4";

// The library is set only after every bind and the global set-up succeeded; otherwise it stays
// empty and error tells why.
struct Loaded {
    std::optional<CurlLibrary> library;
    std::string error;
};

Loaded load() {
    Loaded loaded;
    auto module = LoadableModule::load(CURL_LIBRARY_FILE, loaded.error);
    if (!module) return loaded;
    CurlLibrary c{};
    std::string& e = loaded.error;
    // The && chain stops at the first function that fails to bind, so e describes that one. The
    // table in c is partly null then and must not be given out.
    const bool complete =
        module->bind("curl_global_init", c.global_init, e) &&
        module->bind("curl_easy_init", c.easy_init, e) &&
        module->bind("curl_easy_setopt", c.easy_setopt, e) &&
        module->bind("curl_easy_perform", c.easy_perform, e) &&
        module->bind("curl_easy_getinfo", c.easy_getinfo, e) &&
        module->bind("curl_easy_strerror", c.easy_strerror, e) &&
        module->bind("curl_easy_cleanup", c.easy_cleanup, e) &&
        module->bind("curl_mime_init", c.mime_init, e) &&
        module->bind("curl_mime_addpart", c.mime_addpart, e) &&
        module->bind("curl_mime_data", c.mime_data, e) &&
        module->bind("curl_mime_filedata", c.mime_filedata, e) &&
        module->bind("curl_mime_filename", c.mime_filename, e) &&
        module->bind("curl_mime_type", c.mime_type, e) &&
        module->bind("curl_mime_encoder", c.mime_encoder, e) &&
        module->bind("curl_mime_headers", c.mime_headers, e) &&
        module->bind("curl_mime_free", c.mime_free, e) &&
        module->bind("curl_slist_append", c.slist_append, e) &&
        module->bind("curl_slist_free_all", c.slist_free_all, e) &&
        module->bind("curl_url", c.url, e) && module->bind("curl_url_set", c.url_set, e) &&
        module->bind("curl_url_get", c.url_get, e) &&
        module->bind("curl_url_cleanup", c.url_cleanup, e) && module->bind("curl_free", c.free, e);
    if (!complete) {
        e = std::string(CURL_LIBRARY_FILE) + " has " + e;
        return loaded;
    }
    // Must come before any other libcurl call, and can run only once its own pointer is bound.
    if (c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        loaded.error = "libcurl could not be set up";
        return loaded;
    }
    loaded.library = c;
    return loaded;
}

}  // namespace

const CurlLibrary* curl_library(std::string& error) {
    // C++ initialises a local static once even when several threads arrive together, so the set-up
    // is not repeated. A failure is kept as well: later calls give the same error without another
    // attempt.
    static const Loaded loaded = load();
    if (!loaded.library) {
        error = loaded.error;
        return nullptr;
    }
    // Points into the static, so callers may hold it without owning it. On this path error is left
    // untouched.
    return &*loaded.library;
}

}  // namespace platform::mapi
