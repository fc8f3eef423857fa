// The mail helper as a program: a block written the way a caller writes it, the event it sets,
// the mail that reaches a real SMTP server, and the blocks it must not use.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../fixtures/smtp_sink.h"
#include "../platform/temp_root.h"
#include "mailhelper/send_request.h"
#include "platform/ipc/ipc.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_dir.h"

namespace {

using brevilo_test::SmtpSink;
using mailhelper::SendRequest;

constexpr const char* BLOCK = "QXEBILL-SENDMESSAGE";
constexpr const char* EVENT = "QXEBILL-STARTED";

struct HelperRun {
    // An empty status never equals a number, so comparing it with 0 or 1 also fails when the
    // helper gave no exit code.
    std::optional<int> status;
    std::string err;
};

class MailHelper : public ::testing::Test {
  protected:
    void SetUp() override {
        // Names of our own, so that parallel tests never meet each other's block.
        static int serial = 0;
        // The process id keeps test programs running side by side apart, the serial number the
        // tests within one program.
        ns = "brevilo-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
        ::setenv("BREVILO_IPC_NAMESPACE", ns.c_str(), 1);
        platform::set_profile_string("MAIL", "MAPI", "1");
        platform::set_profile_string("MAIL", "From", "helper@example.com");
        // Created after the namespace is set, so that the test and the helper it starts mean the
        // same event. A failed check here makes gtest skip the test body, but TearDown still runs.
        event = platform::NamedEvent::create(EVENT);
        ASSERT_TRUE(event.has_value());
    }
    void TearDown() override {
        // The block and the event go while the namespace is still set, because their names depend
        // on it.
        platform::remove_shared_memory(BLOCK);
        event.reset();
        ::unsetenv("BREVILO_IPC_NAMESPACE");
    }

    // The block outlives the local handle and stays reachable by name until remove_shared_memory.
    // A failed ASSERT in here leaves only this method, not the test that called it.
    void put_block(const std::vector<std::uint8_t>& bytes, unsigned mode = 0600) {
        auto memory = platform::create_shared_memory(BLOCK, bytes.size(), mode);
        ASSERT_TRUE(memory.has_value());
        std::copy(bytes.begin(), bytes.end(), memory->data());
    }

    HelperRun run_helper() {
        // The helper is a process of its own and reads the settings for itself, so this process
        // has to finish with them before it starts.
        platform::close_registry();
        platform::ProcessOptions options;
        // Lets Qt run without a display. What the helper has to say is then read from its standard
        // error, which the tests search for the message texts.
        options.environment = {"QT_QPA_PLATFORM=offscreen"};
        options.standardError = dir.path() / "helper.err";
        HelperRun r;
        r.status =
            platform::run_process({std::string(BREVILO_BINARY_DIR) + "/bin/mailhelper"}, options);
        r.err = brevilo_test::file_bytes(options.standardError);
        return r;
    }

    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        const auto path = dir.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // The attachment is also named for cleanup, so whether it still exists after the run shows
    // which way the helper went.
    SendRequest mapi_request(const std::filesystem::path& attachment) {
        SendRequest r;
        r.kind = mailhelper::REQUEST_MAPI;
        r.recipients = "anna@example.org; bernd@example.org";
        r.subject = "Lieferschein";
        r.text = "Zeile 1\r\nZeile 2";
        r.attachments = {attachment.string()};
        r.cleanupFiles = {attachment.string()};
        return r;
    }

    brevilo_test::TempRoot root;
    brevilo_test::TempDir dir;
    std::string ns;
    std::optional<platform::NamedEvent> event;
};

TEST_F(MailHelper, SendsTheRequestAndCleansUp) {
    SmtpSink sink(dir.path() / "sink");
    ASSERT_TRUE(sink.running());
    platform::set_profile_string("MAIL", "SmtpUrl", sink.url());
    const auto attachment = file("Lieferschein 7.pdf", "%PDF-1.3 lieferschein");
    // Sent along but not in the cleanup list: being attached alone must not get a file deleted.
    const auto kept = file("kept.txt", "not named for cleanup");
    SendRequest request = mapi_request(attachment);
    request.attachments.push_back(kept.string());
    put_block(mailhelper::write_send_request(request));

    const HelperRun r = run_helper();
    // Exit status 1 does not mean that the mail was sent, only that a usable block was found; a
    // failed send gives 1 as well. The sink is the proof of delivery.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(event->try_wait());
    const auto messages = sink.messages();
    ASSERT_EQ(messages.size(), 1u) << r.err;
    // The second recipient begins with a blank: its address is found all the same.
    EXPECT_EQ(messages[0]["rcpt"], "anna@example.org, bernd@example.org");
    EXPECT_EQ(messages[0]["subject"], "Lieferschein");
    EXPECT_EQ(messages[0]["text"], "Zeile 1\nZeile 2");
    ASSERT_EQ(messages[0]["attachments"].size(), 2u);
    EXPECT_EQ(messages[0]["attachments"][0]["name"], "Lieferschein 7.pdf");
    EXPECT_EQ(messages[0]["attachments"][0]["base64"],
              brevilo_test::to_base64("%PDF-1.3 lieferschein"));
    EXPECT_FALSE(std::filesystem::exists(attachment));
    EXPECT_TRUE(std::filesystem::exists(kept));
}

TEST_F(MailHelper, FailedSendKeepsTheCleanupFiles) {
    // Nothing listens on this port, so the connection fails and the send with it.
    platform::set_profile_string("MAIL", "SmtpUrl",
                                 "smtp://127.0.0.1:" + std::to_string(brevilo_test::unused_port()));
    const auto attachment = file("a.pdf", "a");
    put_block(mailhelper::write_send_request(mapi_request(attachment)));
    const HelperRun r = run_helper();
    EXPECT_EQ(r.status, 1);
    // The event is set although the mail failed, so a caller cannot take it as a sign of success.
    EXPECT_TRUE(event->try_wait());
    // After a failed SMTP send the file stays, as it may be the only copy of what was to be
    // mailed.
    EXPECT_TRUE(std::filesystem::exists(attachment));
    EXPECT_NE(r.err.find("Mail not sent"), std::string::npos) << r.err;
}

TEST_F(MailHelper, WithoutAMailClientNothingIsSentAndTheCopiesGo) {
    platform::set_profile_string("MAIL", "MAPI", "0");
    const auto attachment = file("a.pdf", "a");
    put_block(mailhelper::write_send_request(mapi_request(attachment)));
    const HelperRun r = run_helper();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(event->try_wait());
    // With no mail client configured the cleanup runs all the same, unlike after a failed send.
    EXPECT_FALSE(std::filesystem::exists(attachment));
    // The helper shows no warning of its own.
    EXPECT_EQ(r.err.find("There is no mail client"), std::string::npos) << r.err;
}

TEST_F(MailHelper, NotesRequestWithoutNotes) {
    const auto attachment = file("a.pdf", "a");
    SendRequest request = mapi_request(attachment);
    request.kind = mailhelper::REQUEST_NOTES;
    put_block(mailhelper::write_send_request(request));
    const HelperRun r = run_helper();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(event->try_wait());
    EXPECT_NE(r.err.find("Probleme beim kommunizieren mit Notes"), std::string::npos) << r.err;
    // A failed Notes run cleans up too; only the failed SMTP send keeps the files.
    EXPECT_FALSE(std::filesystem::exists(attachment));
}

TEST_F(MailHelper, UnknownKindAndNoBlock) {
    {
        // No block has been put yet: the helper ends with 0 and leaves the event alone.
        const HelperRun r = run_helper();
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(event->try_wait());
    }
    const auto attachment = file("a.pdf", "a");
    SendRequest request = mapi_request(attachment);
    // Neither of the two known kinds. The block itself is well formed, so the status is 1, but the
    // event stays unset and nothing is deleted.
    request.kind = 3;
    put_block(mailhelper::write_send_request(request));
    const HelperRun r = run_helper();
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(event->try_wait());
    EXPECT_TRUE(std::filesystem::exists(attachment));
}

// Blocks that must not be used: nothing sent, nothing deleted, no event, exit 0.
TEST_F(MailHelper, BlocksThatAreNotUsed) {
    SmtpSink sink(dir.path() / "sink");
    ASSERT_TRUE(sink.running());
    platform::set_profile_string("MAIL", "SmtpUrl", sink.url());
    const auto attachment = file("a.pdf", "a");
    // Each case below is this valid block with one thing wrong, or a fragment too short to read,
    // so a refusal can be traced to its cause.
    const auto good = mailhelper::write_send_request(mapi_request(attachment));

    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        unsigned mode = 0600;
        bool otherOwner = false;
    };
    std::vector<std::uint8_t> pastEnd = good;
    // The cleanup count (the last number before the last string) claims 50 strings.
    const std::size_t cleanupCount = good.size() - attachment.string().size() - 1 - 4;
    // Changes one byte of the four, the low one, and so turns the count from 1 into 50 while the
    // block keeps its size.
    pastEnd[cleanupCount] = 50;
    const std::vector<Case> cases = {
        {"counts past the end", pastEnd},
        {"cut in the middle", std::vector<std::uint8_t>(good.begin(), good.begin() + 20)},
        {"too short for its kind", {1, 0}},
        {"writable by the group", good, 0620},
        {"writable by others", good, 0602},
        {"owned by another user", good, 0600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The skip comes before put_block, so no block is left over for the next round.
        if (c.otherOwner && ::geteuid() != 0) {
            continue;  // only root can give a block to someone else
        }
        put_block(c.bytes, c.mode);
        if (c.otherOwner) {
            // The block is opened again by its full system name, since changing the owner needs a
            // descriptor. Mode and contents stay as in the valid block, which leaves the owner as
            // the only reason to refuse it.
            const int fd = ::shm_open(platform::ipc_object_name(BLOCK).c_str(), O_RDWR, 0);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
            ::close(fd);
        }
        const HelperRun r = run_helper();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(event->try_wait());
        // The file is named for cleanup in the valid block, so a helper that acted on any part of
        // a refused block could delete it.
        EXPECT_TRUE(std::filesystem::exists(attachment));
        // Removed in each round, so that the next block is created anew with its own mode and
        // owner.
        platform::remove_shared_memory(BLOCK);
    }
    // One check after the loop is enough, because the sink would still hold a message from any of
    // the rounds.
    EXPECT_TRUE(sink.messages().empty());
}

TEST_F(MailHelper, AnswersHelp) {
    platform::ProcessOptions options;
    options.standardOutput = dir.path() / "help.out";
    // Started directly, because run_helper passes no arguments. There is no block here, so the
    // usage text has to come without one.
    const auto status = platform::run_process(
        {std::string(BREVILO_BINARY_DIR) + "/bin/mailhelper", "--help"}, options);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(brevilo_test::file_bytes(options.standardOutput).starts_with("Usage: mailhelper"));
}

}  // namespace
