/*
 * Turns a document name into a free path in the work directory: it converts the name to UTF-8,
 * adds the page suffix, sanitises, and then tries numbered variants. The extension comes after
 * sanitising, because its dot would otherwise be replaced too.
 */
#include "printconv/delivery/output_names.h"

#include <cstdio>
#include <string_view>
#include <system_error>

#include "platform/codepage/codepage.h"

namespace printconv {

namespace {

constexpr std::string_view UNSAFE_CHARACTERS = ".\\/:*?\"<>|";
// Longest file name (in bytes) the file systems we deliver to accept.
constexpr std::size_t NAME_LIMIT = 255;
// Candidates tried before giving up on a unique name.
constexpr unsigned long UNIQUE_ATTEMPTS = 100000;

bool name_taken(const std::filesystem::path& path) {
    std::error_code error;
    // A dangling link still blocks the name.
    auto status = std::filesystem::symlink_status(path, error);
    // An error other than not found counts as taken, so a name that cannot be checked is not
    // handed out.
    return !error ? std::filesystem::exists(status) : error != std::errc::no_such_file_or_directory;
}

}  // namespace

std::size_t sanitize_file_name(std::string& name) {
    // Going byte by byte is sound for UTF-8: the bytes of multi-byte characters are above 0x7F and
    // match none of these ASCII characters.
    for (char& c : name) {
        if (UNSAFE_CHARACTERS.find(c) != std::string_view::npos) c = '_';
    }
    return name.size();
}

std::optional<std::string> make_unique_name(const std::filesystem::path& dir, std::string_view name,
                                            std::string_view extension) {
    std::string candidate = std::string(name) + std::string(extension);
    for (unsigned long n = 1; n <= UNIQUE_ATTEMPTS; ++n) {
        // The limit covers number and extension too. Later candidates are never shorter, so the
        // search can end here.
        if (candidate.size() > NAME_LIMIT) return std::nullopt;
        if (!name_taken(dir / candidate)) return candidate;
        char number[32];
        std::snprintf(number, sizeof number, " (%lu)", n);
        candidate = std::string(name) + number + std::string(extension);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> mail_output_path(const std::filesystem::path& workDir,
                                                      std::string_view documentName,
                                                      std::string_view extension, int page) {
    std::string name = documentName.empty() ? std::string(DEFAULT_DOCUMENT_NAME)
                                            : platform::system_to_utf8(documentName);
    if (page > 0) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, " Seite %d", page);
        name += suffix;
    }
    // "plan 1.2" for page 3 becomes "plan 1_2 Seite 3"; with ".tif" taken once, the result is
    // "plan 1_2 Seite 3 (1).tif".
    sanitize_file_name(name);
    auto unique = make_unique_name(workDir, name, extension);
    if (!unique) return std::nullopt;
    return workDir / *unique;
}

}  // namespace printconv
