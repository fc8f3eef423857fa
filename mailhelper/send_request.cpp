/*
 * Reads and writes the byte layout of a mail request. BlockReader keeps one position that each
 * successful read moves on, so read_send_request must ask for the fields in exactly the order in
 * which write_send_request appends them. The first read that fails gives up the whole request.
 */
#include "mailhelper/send_request.h"

#include "platform/bytes/bytes.h"

namespace mailhelper {

namespace {

// A cursor over the block: every read checks the bytes that are there.
class BlockReader {
  public:
    explicit BlockReader(std::span<const std::uint8_t> block) : block_(block) {}

    bool number(std::uint32_t& out) {
        const auto n = platform::read_le<std::uint32_t>(block_, pos_);
        if (!n) return false;
        out = *n;
        pos_ += 4;
        return true;
    }
    bool string(std::string& out) {
        const auto s = platform::read_cstring(block_, pos_);
        if (!s) return false;
        out.assign(*s);
        // The extra 1 steps over the NUL, so an empty string still takes one byte.
        pos_ += s->size() + 1;
        return true;
    }
    // n strings. Each takes at least its NUL, so a count beyond the bytes left fails at once
    // instead of reserving room for it.
    bool strings(std::uint32_t n, std::vector<std::string>& out) {
        // pos_ moves only past bytes a read has found, so it cannot exceed the block size and the
        // subtraction cannot wrap. With 10 bytes left, a count of 11 fails.
        if (n > block_.size() - pos_) return false;
        out.resize(n);
        for (auto& s : out) {
            if (!string(s)) return false;
        }
        return true;
    }

  private:
    std::span<const std::uint8_t> block_;
    std::size_t pos_ = 0;
};

void append_string(std::vector<std::uint8_t>& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    // The string must not hold a NUL of its own: the reader would stop there and take the rest for
    // the next field.
    out.push_back(0);
}

}  // namespace

std::optional<std::uint32_t> read_request_kind(std::span<const std::uint8_t> block) {
    return platform::read_le<std::uint32_t>(block, 0);
}

std::optional<SendRequest> read_send_request(std::span<const std::uint8_t> block) {
    BlockReader in(block);
    SendRequest r;
    std::uint32_t n = 0;
    std::uint32_t m = 0;
    // The chain runs left to right and stops at the first failure, so n and m are read before they
    // are used as counts. Bytes after the last string are ignored.
    if (!in.number(r.kind) || !in.string(r.recipients) || !in.string(r.subject) ||
        !in.string(r.text) || !in.number(r.showClient) || !in.number(n) ||
        !in.strings(n, r.attachments) || !in.number(m) || !in.strings(m, r.cleanupFiles)) {
        return std::nullopt;
    }
    return r;
}

std::vector<std::uint8_t> write_send_request(const SendRequest& request) {
    std::vector<std::uint8_t> out;
    platform::append_le(out, request.kind);
    append_string(out, request.recipients);
    append_string(out, request.subject);
    append_string(out, request.text);
    platform::append_le(out, request.showClient);
    platform::append_le(out, static_cast<std::uint32_t>(request.attachments.size()));
    for (const auto& a : request.attachments)
        append_string(out, a);
    platform::append_le(out, static_cast<std::uint32_t>(request.cleanupFiles.size()));
    for (const auto& c : request.cleanupFiles)
        append_string(out, c);
    return out;
}

}  // namespace mailhelper
