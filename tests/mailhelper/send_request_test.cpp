// The request block reader: a whole request is copied; a block that does not hold what its
// counts and strings claim is refused, whatever byte it ends at.

#include <gtest/gtest.h>

#include <vector>

#include "mailhelper/send_request.h"
#include "platform/bytes/bytes.h"

namespace {

using mailhelper::SendRequest;

SendRequest sample() {
    SendRequest r;
    r.kind = mailhelper::REQUEST_MAPI;
    r.recipients = "Anna; Bernd";
    r.subject = "Rechnung f\xFCr M\xE4rz";
    r.text = "Zeile 1\r\nZeile 2";
    r.showClient = 1;
    r.attachments = {"/tmp/a.pdf", "/tmp/b c.pdf"};
    r.cleanupFiles = {"/tmp/a.pdf"};
    return r;
}

TEST(SendRequest, ReadsWhatWasWritten) {
    const auto bytes = mailhelper::write_send_request(sample());
    const auto r = mailhelper::read_send_request(bytes);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->kind, 1u);
    EXPECT_EQ(r->recipients, "Anna; Bernd");
    EXPECT_EQ(r->subject, "Rechnung f\xFCr M\xE4rz");
    EXPECT_EQ(r->text, "Zeile 1\r\nZeile 2");
    EXPECT_EQ(r->showClient, 1u);
    EXPECT_EQ(r->attachments, sample().attachments);
    EXPECT_EQ(r->cleanupFiles, sample().cleanupFiles);
    // Bytes after the request (a block is usually larger than its content) are no concern.
    auto padded = bytes;
    padded.resize(bytes.size() + 4096, 0xAB);
    EXPECT_TRUE(mailhelper::read_send_request(padded).has_value());
    // No attachments and no cleanup files.
    SendRequest bare;
    bare.kind = mailhelper::REQUEST_NOTES;
    const auto b = mailhelper::read_send_request(mailhelper::write_send_request(bare));
    ASSERT_TRUE(b.has_value());
    EXPECT_TRUE(b->attachments.empty() && b->cleanupFiles.empty());
}

TEST(SendRequest, EveryShortBlockIsRefused) {
    const auto bytes = mailhelper::write_send_request(sample());
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + n);
        EXPECT_FALSE(mailhelper::read_send_request(cut).has_value()) << n << " bytes";
    }
    EXPECT_FALSE(mailhelper::read_request_kind(std::vector<std::uint8_t>{1, 0, 0}).has_value());
    EXPECT_EQ(mailhelper::read_request_kind(bytes), 1u);
}

TEST(SendRequest, CountsBeyondTheBlockAreRefused) {
    // kind, three empty strings, showClient, then a count of attachments the block cannot hold.
    for (std::uint32_t n : {2u, 1000u, 0xFFFFFFFFu}) {
        std::vector<std::uint8_t> block;
        platform::append_le<std::uint32_t>(block, 1);
        block.insert(block.end(), {0, 0, 0});
        platform::append_le<std::uint32_t>(block, 0);
        platform::append_le<std::uint32_t>(block, n);
        block.insert(block.end(), {'/', 'a', 0});
        platform::append_le<std::uint32_t>(block, 0);
        EXPECT_FALSE(mailhelper::read_send_request(block).has_value()) << n;
    }
    // A last string without its terminator.
    auto bytes = mailhelper::write_send_request(sample());
    bytes.pop_back();
    EXPECT_FALSE(mailhelper::read_send_request(bytes).has_value());
}

}  // namespace
