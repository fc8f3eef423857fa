#pragma once
// The request block a caller hands the mail helper in shared memory:
//   u32 kind, recipients, subject, text, u32 showClient, u32 n, n attachment paths,
//   u32 m, m cleanup paths
// Numbers are 32-bit little-endian and follow the strings without alignment; strings are
// NUL-terminated, in the system code page.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mailhelper {

constexpr std::uint32_t REQUEST_MAPI = 1;
constexpr std::uint32_t REQUEST_NOTES = 2;

struct SendRequest {
    std::uint32_t kind = 0;
    std::string recipients;  // several separated by ";"
    std::string subject;
    std::string text;  // CR LF line breaks, used as it is
    std::uint32_t showClient = 0;
    std::vector<std::string> attachments;   // full paths
    std::vector<std::string> cleanupFiles;  // deleted after sending
};

// The kind at the start of the block; nullopt when the block is shorter than a number.
std::optional<std::uint32_t> read_request_kind(std::span<const std::uint8_t> block);

// Copies the whole request out of the block. nullopt when the block does not hold what its
// counts and strings claim: a number or a string that reaches past the block's end, or a
// string without its NUL. The block is trusted for nothing but its bytes.
std::optional<SendRequest> read_send_request(std::span<const std::uint8_t> block);

// The block bytes of a request (for callers and tests).
std::vector<std::uint8_t> write_send_request(const SendRequest& request);

}  // namespace mailhelper
