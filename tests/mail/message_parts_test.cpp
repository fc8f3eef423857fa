// The parts of a message as a job gives them, and the header building blocks every text passes
// through on its way into a mail.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "mail/dispatch.h"
#include "mail/message_parts.h"
#include "platform/mapi/mail_headers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace mapi = platform::mapi;

// Only the semicolon separates entries. Each piece loses the blanks at both ends, and a piece that
// is then empty is dropped, so stray semicolons never yield a nameless recipient or attachment.
TEST(MessageParts, ListSplitting) {
    struct Case {
        std::string value;
        std::vector<std::string> parts;
    };
    const std::vector<Case> cases = {
        {"Anna; ;  Bernd ", {"Anna", "Bernd"}},
        {";", {}},
        {"", {}},
        {"   ", {}},
        {"\tAnna", {"\tAnna"}},  // tabs are no blanks here
        {"a;b;;c;", {"a", "b", "c"}},
        {" Hans Meier <hm@example.org> ", {"Hans Meier <hm@example.org>"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mail::split_mail_list(c.value), c.parts) << '"' << c.value << '"';
    }
}

TEST(MessageParts, LineBreaks) {
    // Only the exact upper-case "<BR>" counts as a break, and each one gives its own CR LF pair,
    // so two in a row make an empty line. Lower-case or unfinished tags stay as text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Line1<BR>Line2", "Line1\r\nLine2"},
        {"<BR><BR>", "\r\n\r\n"},
        {"no break", "no break"},
        {"<br> stays, <BR", "<br> stays, <BR"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(mail::expand_line_breaks(in), out) << in;
}

TEST(MessageParts, ProducedFiles) {
    // For PDF only the first path is taken, so "/w/other.pdf" is left out. An empty first path or
    // an empty list gives no file at all.
    const std::vector<std::filesystem::path> pdf = {"/w/Rechnung.pdf", "/w/other.pdf"};
    EXPECT_EQ(mail::produced_files(mail::MAIL_OUTPUT_PDF, pdf),
              std::vector<std::filesystem::path>{"/w/Rechnung.pdf"});
    EXPECT_TRUE(mail::produced_files(mail::MAIL_OUTPUT_PDF, {""}).empty());
    EXPECT_TRUE(mail::produced_files(mail::MAIL_OUTPUT_PDF, {}).empty());
    // A page whose image could not be written still names its page metafile: not sent.
    const std::vector<std::filesystem::path> pages = {"/w/B Seite 1.tif", "/w/~QxM12345.tmp",
                                                      "/w/B Seite 3.TIF"};
    // Page images are picked by extension without regard to case, since ".TIF" passes, and they
    // keep their page order.
    EXPECT_EQ(mail::produced_files(mail::MAIL_OUTPUT_TIFF, pages),
              (std::vector<std::filesystem::path>{"/w/B Seite 1.tif", "/w/B Seite 3.TIF"}));
    // Unlike PDF, the image outputs give one file per page, so both paths are kept.
    EXPECT_EQ(mail::produced_files(mail::MAIL_OUTPUT_JPEG, {"/w/a.jpg", "/w/b.jpg"}).size(), 2u);
}

TEST(MessageParts, MapiMessageOfAJob) {
    brevilo_test::TempDir dir;
    const auto work = dir.path() / "ZOvorivi";
    std::filesystem::create_directories(work / "Anhang");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before build_mapi_message looks for it.
    std::ofstream(work / "Anhang" / "agb.pdf") << "agb";
    std::ofstream(dir.path() / "abs.pdf") << "abs";
    std::ofstream(work / "Rechnung.pdf") << "pdf";

    mail::MailJob job;
    job.recipients = "Anna; ;  Bernd ";
    job.subject = "Ihre Rechnung";
    job.text = "Line1<BR>Line2";
    // Three kinds of entry in one list: a bare name that exists in "Anhang", a bare name with
    // blanks around it that exists nowhere, and a full path outside the work directory.
    job.attachments = "agb.pdf; fehlt.pdf ;" + (dir.path() / "abs.pdf").string();
    job.workDir = work;
    job.files = {work / "Rechnung.pdf"};
    const mapi::Message m = mail::build_mapi_message(job);

    ASSERT_EQ(m.recipients.size(), 2u);
    EXPECT_EQ(m.recipients[0].name, "Anna");
    EXPECT_EQ(m.recipients[1].name, "Bernd");
    EXPECT_EQ(m.recipients[1].recipientClass, mapi::MAPI_TO);
    EXPECT_EQ(m.subject, "Ihre Rechnung");
    EXPECT_EQ(m.noteText, "Line1\r\nLine2");
    // "ab" first (the missing one left out), named as written; then the produced file.
    ASSERT_EQ(m.files.size(), 3u);
    EXPECT_EQ(m.files[0].path, work / "Anhang" / "agb.pdf");
    EXPECT_EQ(m.files[0].fileName, "agb.pdf");
    EXPECT_EQ(m.files[1].path, dir.path() / "abs.pdf");
    EXPECT_EQ(m.files[2].path, work / "Rechnung.pdf");
    // The produced file carries no display name of its own, unlike the attachments, which keep the
    // name written in the job.
    EXPECT_FALSE(m.files[2].fileName.has_value());

    // No fields at all: no recipients, no subject, an empty text.
    mail::MailJob bare;
    bare.workDir = work;
    const mapi::Message empty = mail::build_mapi_message(bare);
    EXPECT_TRUE(empty.recipients.empty());
    // A missing subject stays absent, while a missing text becomes an empty string; callers must
    // tell the two apart.
    EXPECT_FALSE(empty.subject.has_value());
    EXPECT_EQ(empty.noteText, "");
    EXPECT_TRUE(empty.files.empty());
}

TEST(MessageParts, NotesMessageOfAJob) {
    brevilo_test::TempDir dir;
    std::ofstream(dir.path() / "x.pdf") << "x";
    std::filesystem::create_directories(dir.path() / "Anhang");
    // The file really exists in "Anhang", so its absence from the result shows that no lookup took
    // place there.
    std::ofstream(dir.path() / "Anhang" / "y.pdf") << "y";
    mail::MailJob job;
    job.recipients = "Anna; ;  Bernd ";
    job.text = "a<BR>b";
    // Notes takes "ab" parts as written: a bare name is not looked up in "Anhang".
    job.attachments = (dir.path() / "x.pdf").string() + ";y.pdf";
    job.workDir = dir.path();
    // This file is never created, yet it is expected in the result: produced files are passed on
    // without a check that they exist.
    job.files = {dir.path() / "out.pdf"};
    const mail::NotesMessage m = mail::build_notes_message(job);
    // The recipient list goes through whole, blanks and empty entries included; only the MAPI
    // message splits it.
    EXPECT_EQ(m.sendTo, "Anna; ;  Bernd ");
    EXPECT_FALSE(m.subject.has_value());
    EXPECT_EQ(m.body, "a\r\nb");
    EXPECT_EQ(m.attachments,
              (std::vector<std::filesystem::path>{dir.path() / "x.pdf", dir.path() / "out.pdf"}));
}

TEST(MailHeaders, EncodedText) {
    EXPECT_EQ(mapi::encode_header_text("Ihre Rechnung"), "Ihre Rechnung");
    // A line break never starts a header of its own.
    EXPECT_EQ(mapi::encode_header_text("Hallo\r\nBcc: x@example.org"), "Hallo  Bcc: x@example.org");
    // The literal is broken before the "e" because a hex escape takes every hex digit that follows
    // and would swallow it. The seven bytes encode to twelve base64 characters.
    EXPECT_EQ(mapi::encode_header_text("Gr\xC3\xBC\xC3\x9F"
                                       "e"),
              "=?UTF-8?B?R3LDvMOfZQ==?=");
    // Long text: several words on continuation lines, each under the limit, none splitting a
    // character.
    std::string longText;
    // Forty characters of two bytes make 80 bytes. A word of 75 has 12 characters of frame, so at
    // most 60 of base64, which is 45 bytes or 22 whole characters; the other 18 need a second
    // word.
    for (int i = 0; i < 40; ++i)
        longText += "\xC3\xA4";
    const std::string encoded = mapi::encode_header_text(longText);
    std::size_t words = 0;
    std::size_t pos = 0;
    while (pos < encoded.size()) {
        std::size_t end = encoded.find("\r\n ", pos);
        if (end == std::string::npos) end = encoded.size();
        const std::string word = encoded.substr(pos, end - pos);
        EXPECT_LE(word.size(), 75u);
        EXPECT_TRUE(word.starts_with("=?UTF-8?B?") && word.ends_with("?=")) << word;
        ++words;
        // Skips the three characters of the separator. After the last word this lands past the
        // end, which stops the loop.
        pos = end + 3;
    }
    EXPECT_EQ(words, 2u);
}

TEST(MailHeaders, AttachmentNamesAndAddresses) {
    EXPECT_EQ(mapi::attachment_disposition("Rechnung 12.pdf"),
              "attachment; filename=\"Rechnung 12.pdf\"");
    // A name with non-ASCII characters switches to the extended form, where each UTF-8 byte, blank
    // and quote is percent-encoded: "ü" becomes %C3%BC.
    EXPECT_EQ(mapi::attachment_disposition("B\xC3\xBCro \"x\".pdf"),
              "attachment; filename*=UTF-8''B%C3%BCro%20%22x%22.pdf");
    EXPECT_EQ(mapi::attachment_disposition("a\r\nb.pdf"), "attachment; filename=\"a  b.pdf\"");
    EXPECT_EQ(mapi::attachment_content_type("a.pdf"), "application/pdf; name=\"a.pdf\"");
    EXPECT_EQ(mapi::attachment_content_type("\xC3\xA4.tif"),
              "image/tiff; name=\"=?UTF-8?B?w6QudGlm?=\"");

    // An address in angle brackets wins over the name before it. A leading tab, which
    // split_mail_list leaves in place, is stripped here. An entry with a line break inside or
    // unbalanced brackets gives an empty address, not a shortened one.
    const std::vector<std::pair<std::string, std::string>> addresses = {
        {"anna@example.org", "anna@example.org"},
        {" Anna Meier <anna@example.org> ", "anna@example.org"},
        {"\tanna@example.org", "anna@example.org"},
        {"anna@example.org\r\nRCPT TO:<evil@example.org>", ""},
        {"<unterminated", ""},
        {"a>b", ""},
        {"   ", ""},
    };
    for (const auto& [entry, address] : addresses) {
        EXPECT_EQ(mapi::recipient_address(entry), address) << entry;
    }
    // The three lengths cover the padding: one byte over a group of three gives "==", two give
    // "=", none gives no padding.
    EXPECT_EQ(mapi::base64(""), "");
    EXPECT_EQ(mapi::base64("f"), "Zg==");
    EXPECT_EQ(mapi::base64("fo"), "Zm8=");
    EXPECT_EQ(mapi::base64("foo"), "Zm9v");
    EXPECT_EQ(mapi::mail_date(0), "Thu, 01 Jan 1970 00:00:00 +0000");
}

}  // namespace
