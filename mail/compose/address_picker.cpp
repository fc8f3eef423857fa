/*
 * Hands a recipient to an outside program through a temporary file and reads the choice back out
 * of it. The caller frames the text with build_picker_request, run_address_picker writes it,
 * blocks until the program ends and returns the file's text, and picker_reply_recipient takes the
 * recipient from that. Request and reply must be handled with the same separator.
 */
#include "mail/compose/address_picker.h"

#include <algorithm>
#include <fstream>

#include "platform/file/file.h"
#include "platform/process/process.h"
#include "printconv/job/job_fields.h"

namespace mail::compose {

std::string build_picker_request(std::string_view separator, std::string_view recipient) {
    std::string request(separator);
    request += "aa";
    request += recipient;
    request += separator;
    return request;
}

// A corner at x -8 would otherwise read "+-8"; with y 40 and a size of 520 by 340 the result is
// "520x340+0+40".
std::string picker_geometry(const PickerWindow& window) {
    return std::to_string(std::max(window.width, 0)) + "x" +
           std::to_string(std::max(window.height, 0)) + "+" +
           std::to_string(std::max(window.x, 0)) + "+" + std::to_string(std::max(window.y, 0));
}

std::optional<std::string> run_address_picker(
    const std::optional<std::filesystem::path>& programDirectory, std::string_view request,
    const std::optional<PickerWindow>& window) {
    if (!programDirectory || programDirectory->empty()) return std::nullopt;
    const auto file = platform::make_temp_file(*programDirectory, PICKER_FILE_PREFIX);
    if (!file) return std::nullopt;
    {
        // The file exists (made empty above): opened without creating it.
        std::fstream out(*file, std::ios::in | std::ios::out | std::ios::binary);
        // The stream's scope ends right after this write, so the bytes are flushed and the file is
        // closed before the picker opens it.
        out.write(request.data(), static_cast<std::streamsize>(request.size()));
    }
    // The compose dialog serves no events while the picker runs: the wait blocks.
    platform::ProcessOptions options;
    if (window) {
        options.environment.push_back(std::string(PICKER_GEOMETRY_VARIABLE) + "=" +
                                      picker_geometry(*window));
    }
    platform::run_process({(*programDirectory / PICKER_PROGRAM).string(), file->string()}, options);

    std::optional<std::string> reply;
    if (auto mapping = platform::FileMapping::map(*file)) {
        const auto bytes = mapping->bytes();
        const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // Copied while the mapping is still open; it ends with this block, before the file is
        // deleted.
        reply = std::string(content.substr(0, content.find('\0')));
    }
    platform::delete_file(*file);
    return reply;
}

std::optional<std::string> picker_reply_recipient(std::string_view reply,
                                                  std::string_view separator) {
    const std::string_view pair = separator.substr(0, 2);
    // An empty pair would match at every position without moving on, and the loop below would not
    // end.
    if (pair.empty()) return std::nullopt;
    // The field texts in reply order; the last "aa" wins, as the newest field of a list would.
    printconv::JobFieldList fields;
    std::size_t at = 0;
    for (;;) {
        const std::size_t open = reply.find(pair, at);
        if (open == std::string_view::npos) break;
        const std::size_t start = open + pair.size();
        const std::size_t close = reply.find(pair, start);
        if (close == std::string_view::npos) break;
        printconv::add_job_field(fields,
                                 printconv::parse_job_field(reply.substr(start, close - start)));
        // The closing pair is not used again as an opening one: with "||", the reply
        // "||aaX||||aaY||" gives "aaX" and then "aaY".
        at = close + pair.size();
    }
    const printconv::JobField* recipient = printconv::find_job_field(fields, printconv::FIELD_AA);
    if (recipient == nullptr) return std::nullopt;
    return recipient->value.value_or(std::string());
}

}  // namespace mail::compose
