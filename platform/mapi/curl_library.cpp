#include "platform/mapi/curl_library.h"

#include <mutex>
#include <optional>

#include "platform/os/loadable_module.h"

namespace platform::mapi {

namespace {

// The library's file by its ABI name, the one the headers were built for.
constexpr const char* CURL_LIBRARY_FILE = "libcurl.so.4";

struct Loaded {
    std::optional<CurlLibrary> library;
    std::string error;
};

template <typename Function>
bool bind(const LoadableModule& module, const char* name, Function& function, std::string& error) {
    function = reinterpret_cast<Function>(module.symbol(name));
    if (function == nullptr) error = std::string(CURL_LIBRARY_FILE) + " has no " + name;
    return function != nullptr;
}

Loaded load() {
    Loaded loaded;
    auto module = LoadableModule::load(CURL_LIBRARY_FILE, loaded.error);
    if (!module) return loaded;
    CurlLibrary c{};
    std::string& e = loaded.error;
    const bool complete = bind(*module, "curl_global_init", c.global_init, e) &&
                          bind(*module, "curl_easy_init", c.easy_init, e) &&
                          bind(*module, "curl_easy_setopt", c.easy_setopt, e) &&
                          bind(*module, "curl_easy_perform", c.easy_perform, e) &&
                          bind(*module, "curl_easy_getinfo", c.easy_getinfo, e) &&
                          bind(*module, "curl_easy_strerror", c.easy_strerror, e) &&
                          bind(*module, "curl_easy_cleanup", c.easy_cleanup, e) &&
                          bind(*module, "curl_mime_init", c.mime_init, e) &&
                          bind(*module, "curl_mime_addpart", c.mime_addpart, e) &&
                          bind(*module, "curl_mime_data", c.mime_data, e) &&
                          bind(*module, "curl_mime_filedata", c.mime_filedata, e) &&
                          bind(*module, "curl_mime_filename", c.mime_filename, e) &&
                          bind(*module, "curl_mime_type", c.mime_type, e) &&
                          bind(*module, "curl_mime_encoder", c.mime_encoder, e) &&
                          bind(*module, "curl_mime_headers", c.mime_headers, e) &&
                          bind(*module, "curl_mime_free", c.mime_free, e) &&
                          bind(*module, "curl_slist_append", c.slist_append, e) &&
                          bind(*module, "curl_slist_free_all", c.slist_free_all, e) &&
                          bind(*module, "curl_url", c.url, e) &&
                          bind(*module, "curl_url_set", c.url_set, e) &&
                          bind(*module, "curl_url_get", c.url_get, e) &&
                          bind(*module, "curl_url_cleanup", c.url_cleanup, e) &&
                          bind(*module, "curl_free", c.free, e);
    if (!complete) return loaded;
    if (c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        loaded.error = "libcurl could not be set up";
        return loaded;
    }
    loaded.library = c;
    return loaded;
}

}  // namespace

const CurlLibrary* curl_library(std::string& error) {
    static const Loaded loaded = load();
    if (!loaded.library) {
        error = loaded.error;
        return nullptr;
    }
    return &*loaded.library;
}

}  // namespace platform::mapi
