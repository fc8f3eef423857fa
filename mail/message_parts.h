#pragma once
// The parts of a message as a print job gives them: list splitting, line breaks, attachment
// resolution and the produced files that go with the mail.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mail {

// Cuts a list value at every ";"; each part loses its leading and trailing blanks (the space
// character only: tabs stay), and parts left empty are dropped.
std::vector<std::string> split_mail_list(std::string_view value);

// The text with every "<BR>" replaced by CR LF.
std::string expand_line_breaks(std::string_view text);

// True when the file exists and is a file (what opening it without access rights tells).
bool attachment_exists(const std::filesystem::path& path);

// The file an attachment part names: a part with a "/" is a path as written; a bare name is a
// file in the folder "Anhang" of the work directory. The part is text of the job (system code
// page) and is converted for the file system. nullopt when the file does not exist.
std::optional<std::filesystem::path> resolve_attachment(const std::filesystem::path& workDir,
                                                        std::string_view part);

// The produced files that go with the mail: for PDF output entry 0 only (when there is one and
// it is not empty); for TIFF and JPEG every entry that is a page image of the kind (a page
// whose image could not be written still names its temporary file, which is not sent).
std::vector<std::filesystem::path> produced_files(int outputKind,
                                                  const std::vector<std::filesystem::path>& files);

}  // namespace mail
