/*
 * Breaks the raw field values of a job into what a message needs. The text helpers work on plain
 * bytes and do not convert them; resolve_attachment converts a part to UTF-8 before it touches the
 * file system. Files that are missing or of the wrong kind are left out, not reported.
 */
#include "mail/message_parts.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "mail/mail_job.h"
#include "platform/codepage/codepage.h"

namespace mail {

std::vector<std::string> split_mail_list(std::string_view value) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    // With "a ; ;b" the cuts give "a ", " " and "b", so the result is "a" and "b". The bound is <=
    // because pos equals the size for an empty value or after a final ";"; that last part is empty
    // and is dropped.
    while (pos <= value.size()) {
        std::size_t end = value.find(';', pos);
        if (end == std::string_view::npos) end = value.size();
        std::string_view part = value.substr(pos, end - pos);
        const std::size_t first = part.find_first_not_of(' ');
        if (first != std::string_view::npos) {
            const std::size_t last = part.find_last_not_of(' ');
            parts.emplace_back(part.substr(first, last - first + 1));
        }
        pos = end + 1;
    }
    return parts;
}

std::string expand_line_breaks(std::string_view text) {
    std::string out;
    // Enough for any input, since each four-byte "<BR>" shrinks to two bytes.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The match is case-sensitive: "<br>" stays in the text.
        const std::size_t hit = text.find("<BR>", pos);
        if (hit == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, hit - pos));
        out.append("\r\n");
        pos = hit + 4;
    }
    return out;
}

bool attachment_exists(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload makes a failed query, such as a denied directory, count as false
    // instead of throwing.
    return std::filesystem::is_regular_file(path, error);
}

std::optional<std::filesystem::path> resolve_attachment(const std::filesystem::path& workDir,
                                                        std::string_view part) {
    const std::filesystem::path named(platform::system_to_utf8(part));
    // Only "/" marks a path; a part with a backslash but no "/" is still looked up in "Anhang".
    const std::filesystem::path path =
        part.find('/') != std::string_view::npos ? named : workDir / "Anhang" / named;
    if (!attachment_exists(path)) return std::nullopt;
    return path;
}

std::vector<std::filesystem::path> produced_files(int outputKind,
                                                  const std::vector<std::filesystem::path>& files) {
    std::vector<std::filesystem::path> out;
    if (outputKind == MAIL_OUTPUT_PDF) {
        if (!files.empty() && !files.front().empty()) out.push_back(files.front());
        return out;
    }
    // Any kind other than PDF and TIFF is treated as JPEG. The comparison is exact after lowering:
    // "P1.TIF" passes for TIFF, "p1.tiff" does not.
    const std::string wanted = outputKind == MAIL_OUTPUT_TIFF ? ".tif" : ".jpg";
    for (const auto& f : files) {
        std::string ext = f.extension().string();
        std::ranges::transform(ext, ext.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!f.empty() && ext == wanted) out.push_back(f);
    }
    return out;
}

}  // namespace mail
