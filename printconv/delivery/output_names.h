#pragma once
// File names of mail mode: the document name, made safe for the file system and unique in the
// work directory.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace printconv {

// Used when the document has no name.
inline constexpr std::string_view DEFAULT_DOCUMENT_NAME = "KORVAL";

// Replaces each . \ / : * ? " < > | by "_" in place; returns the length.
std::size_t sanitize_file_name(std::string& name);

// The first of name + extension, name + " (1)" + extension, name + " (2)" + extension ... that
// does not name an existing file in dir; nullopt when none can be found or the name is too long
// for the file system.
std::optional<std::string> make_unique_name(const std::filesystem::path& dir, std::string_view name,
                                            std::string_view extension);

// The mail-mode output path for a document name in the system code page: "KORVAL" for an empty
// name, " Seite n" appended when page > 0, converted to UTF-8, sanitised and made unique in
// workDir. nullopt when no such name can be built.
std::optional<std::filesystem::path> mail_output_path(const std::filesystem::path& workDir,
                                                      std::string_view documentName,
                                                      std::string_view extension, int page = 0);

}  // namespace printconv
