#pragma once
// What mail dispatch needs of a print job: the message fields, the produced files, and the
// transport chosen. The job driver fills it from its job fields and settings; nothing in the
// mail library knows the converter's job model.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mail {

// Output kinds, as the job names them.
constexpr int MAIL_OUTPUT_PDF = 0;
constexpr int MAIL_OUTPUT_TIFF = 1;
constexpr int MAIL_OUTPUT_JPEG = 2;

// "MailClient" values.
constexpr std::int32_t MAIL_CLIENT_MAPI = 0;
constexpr std::int32_t MAIL_CLIENT_NOTES = 1;

struct MailJob {
    // Values of the newest job field of each code, bytes in the system code page; nullopt when
    // there is no such field or it has no value.
    std::optional<std::string> recipients;   // "aa"
    std::optional<std::string> subject;      // "ed"
    std::optional<std::string> text;         // "sa", with "<BR>" for line breaks
    std::optional<std::string> attachments;  // "ab"
    // The work directory; bare attachment names are looked up in its folder "Anhang".
    std::filesystem::path workDir;
    // The job's file list after delivery: the produced files (and, for a raster page that could
    // not be written, the page's temporary file).
    std::vector<std::filesystem::path> files;
    int outputKind = MAIL_OUTPUT_PDF;
    std::int32_t mailClient = MAIL_CLIENT_MAPI;
};

}  // namespace mail
