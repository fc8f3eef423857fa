#pragma once
// The message the Notes transport sends: the same record for the converter's mail dispatch and
// for the mail helper.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mail {

struct NotesMessage {
    std::optional<std::string> sendTo;   // the whole recipients text, names separated by ";"
    std::optional<std::string> subject;  // system code page
    std::string body;                    // CR LF line breaks; empty when there is none
    std::vector<std::filesystem::path> attachments;  // attachments, then the produced files
};

}  // namespace mail
