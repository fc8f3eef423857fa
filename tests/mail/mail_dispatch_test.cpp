// Mail dispatch with outside judges: a real SMTP server (aiosmtpd) receives what the SMTP way
// sends, read back by Python's email package; a recording xdg-email first on PATH sees what the
// desktop-client way passes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../fixtures/smtp_sink.h"
#include "../platform/temp_root.h"
#include "mail/dispatch.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "tests/support/temp_dir.h"

namespace {

using brevilo_test::file_bytes;
using brevilo_test::SmtpSink;
using brevilo_test::to_base64;
using nlohmann::json;

// The bytes of a small PDF-like file with every byte value in it, so that a transfer that
// changes bytes shows.
std::string sample_bytes(char tag) {
    std::string bytes = "%PDF-1.3\n";
    bytes += tag;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    return bytes;
}

void write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Records every message box.
class Boxes {
  public:
    Boxes() {
        previous_ =
            platform::set_message_box_responder([this](const platform::MessageBoxRequest& r) {
                seen.push_back(r);
                return platform::default_answer(r);
            });
    }
    ~Boxes() { platform::set_message_box_responder(previous_); }
    std::vector<platform::MessageBoxRequest> seen;

  private:
    platform::MessageBoxResponder previous_;
};

class MailDispatch : public ::testing::Test {
  protected:
    void SetUp() override {
        work = dir.path() / "archiv" / "ZOvorivi";
        std::filesystem::create_directories(work);
        platform::set_profile_string("MAIL", "MAPI", "1");
        platform::set_profile_string("MAIL", "From", "rechnung@example.com");
    }

    void use_server(const std::string& url) {
        platform::set_profile_string("MAIL", "SmtpUrl", url);
    }

    mail::MailJob job_with(std::vector<std::filesystem::path> files, int kind) {
        mail::MailJob job;
        job.recipients = "Anna; ;  Bernd ";
        job.subject = "Rechnung f\xFCr M\xE4rz";  // system code page
        job.text = "Sehr geehrte Damen und Herren,<BR>anbei die Rechnung.";
        job.workDir = work;
        job.files = std::move(files);
        job.outputKind = kind;
        return job;
    }

    brevilo_test::TempRoot root;
    brevilo_test::TempDir dir;
    std::filesystem::path work;
    Boxes boxes;
};

TEST_F(MailDispatch, PdfJobArrivesThroughSmtp) {
    SmtpSink sink(dir.path() / "sink");
    ASSERT_TRUE(sink.running());
    use_server(sink.url());
    const auto pdf = work / "Rechnung M\xC3\xA4rz.pdf";
    write(pdf, sample_bytes('P'));

    EXPECT_EQ(
        mail::dispatch_mail(job_with({pdf, work / "ignored.pdf"}, mail::MAIL_OUTPUT_PDF), false),
        mail::MailFiles::Released);

    const json messages = sink.messages();
    ASSERT_EQ(messages.size(), 1u) << messages.dump();
    const json& m = messages[0];
    EXPECT_EQ(m["rcpt"], "Anna, Bernd");
    EXPECT_EQ(m["to"], "Anna, Bernd");
    EXPECT_EQ(m["from"], "rechnung@example.com");
    EXPECT_EQ(m["subject"], "Rechnung f\xC3\xBCr M\xC3\xA4rz");
    EXPECT_EQ(m["text"], "Sehr geehrte Damen und Herren,\nanbei die Rechnung.");
    ASSERT_EQ(m["attachments"].size(), 1u);
    EXPECT_EQ(m["attachments"][0]["name"], "Rechnung M\xC3\xA4rz.pdf");
    EXPECT_EQ(m["attachments"][0]["type"], "application/pdf");
    EXPECT_EQ(m["attachments"][0]["base64"], to_base64(sample_bytes('P')));
    EXPECT_TRUE(boxes.seen.empty());
}

TEST_F(MailDispatch, TiffPagesAndAnhangAttachments) {
    SmtpSink sink(dir.path() / "sink");
    ASSERT_TRUE(sink.running());
    use_server(sink.url());
    std::vector<std::filesystem::path> pages;
    for (char n : {'1', '2', '3'}) {
        pages.push_back(work / (std::string("Brief Seite ") + n + ".tif"));
        write(pages.back(), sample_bytes(n));
    }
    // A page whose image was not written still names its page metafile: that is not sent.
    pages.insert(pages.begin() + 1, work / "~QxM000001.tmp");
    write(pages[1], "metafile");
    write(work / "Anhang" / "agb.pdf", "AGB");
    write(work / "Anhang" / "Preisliste \xC3\xA4.pdf", "Preise");
    mail::MailJob job = job_with(pages, mail::MAIL_OUTPUT_TIFF);
    job.attachments = "agb.pdf; fehlt.pdf;Preisliste \xE4.pdf";  // system code page

    EXPECT_EQ(mail::dispatch_mail(job, false), mail::MailFiles::Released);

    const json messages = sink.messages();
    ASSERT_EQ(messages.size(), 1u);
    const json& a = messages[0]["attachments"];
    ASSERT_EQ(a.size(), 5u) << a.dump();
    EXPECT_EQ(a[0]["name"], "agb.pdf");
    EXPECT_EQ(a[0]["base64"], to_base64("AGB"));
    EXPECT_EQ(a[1]["name"], "Preisliste \xC3\xA4.pdf");
    for (int i = 0; i < 3; ++i) {
        const char n = static_cast<char>('1' + i);
        EXPECT_EQ(a[2 + i]["name"], std::string("Brief Seite ") + n + ".tif");
        EXPECT_EQ(a[2 + i]["type"], "image/tiff");
        EXPECT_EQ(a[2 + i]["base64"], to_base64(sample_bytes(n)));
    }
}

TEST_F(MailDispatch, ServerDownKeepsTheFilesAndSaysSo) {
    use_server("smtp://127.0.0.1:" + std::to_string(brevilo_test::unused_port()));
    const auto pdf = work / "Rechnung.pdf";
    write(pdf, sample_bytes('P'));
    testing::internal::CaptureStderr();
    const auto fate = mail::dispatch_mail(job_with({pdf}, mail::MAIL_OUTPUT_PDF), false);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fate, mail::MailFiles::Keep);
    EXPECT_NE(err.find("Mail not sent ("), std::string::npos) << err;
    EXPECT_NE(err.find("onnect"), std::string::npos) << err;  // the connection failure
    EXPECT_NE(err.find("\"" + pdf.string() + "\""), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST_F(MailDispatch, LineBreaksNeverReachAHeader) {
    SmtpSink sink(dir.path() / "sink");
    ASSERT_TRUE(sink.running());
    use_server(sink.url());
    const auto pdf = work / "x.pdf";
    write(pdf, "x");
    mail::MailJob job = job_with({pdf}, mail::MAIL_OUTPUT_PDF);
    job.subject = "Hallo\r\nBcc: evil@example.org";
    job.recipients = "anna@example.org;bernd@example.org\r\nRCPT TO:<evil@example.org>";
    EXPECT_EQ(mail::dispatch_mail(job, false), mail::MailFiles::Released);
    const json messages = sink.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["rcpt"], "anna@example.org");
    EXPECT_EQ(messages[0]["subject"], "Hallo  Bcc: evil@example.org");
    EXPECT_EQ(messages[0]["to"], "anna@example.org");
    const json& headers = messages[0]["headers"];
    EXPECT_EQ(std::count(headers.begin(), headers.end(), "Bcc"), 0) << headers.dump();
    EXPECT_EQ(std::count(headers.begin(), headers.end(), "Subject"), 1) << headers.dump();
}

TEST_F(MailDispatch, NothingSentKeepsTheFiles) {
    SmtpSink sink(dir.path() / "sink");
    ASSERT_TRUE(sink.running());
    use_server(sink.url());
    const auto pdf = work / "Rechnung.pdf";
    write(pdf, "x");
    // "MailClient" 2: nothing at all, no message.
    mail::MailJob job = job_with({pdf}, mail::MAIL_OUTPUT_PDF);
    job.mailClient = 2;
    EXPECT_EQ(mail::dispatch_mail(job, false), mail::MailFiles::Keep);
    EXPECT_TRUE(boxes.seen.empty());
    // The gate off: the warning, nothing sent.
    platform::set_profile_string("MAIL", "MAPI", "0");
    job.mailClient = 0;
    EXPECT_EQ(mail::dispatch_mail(job, false), mail::MailFiles::Keep);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, "There is no mail client with MAPI support!");
    EXPECT_EQ(boxes.seen[0].caption, "KORVAL Brevilo");
    EXPECT_EQ(boxes.seen[0].icon, platform::MessageIcon::Warning);
    // No automation provider for Notes: kind 1, nothing sent.
    job.mailClient = 1;
    EXPECT_EQ(mail::dispatch_mail(job, false), mail::MailFiles::Keep);
    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(boxes.seen[1].text, "Probleme beim kommunizieren mit Notes");
    EXPECT_TRUE(sink.messages().empty());
}

// xdg-email replaced by a script that writes its arguments, NUL-separated, into a file.
class RecordingXdgEmail {
  public:
    RecordingXdgEmail(const std::filesystem::path& dir, int status = 0) : record_(dir / "args") {
        const auto bin = dir / "bin";
        std::filesystem::create_directories(bin);
        std::ofstream(bin / "xdg-email") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; "
                                            "done > '"
                                         << record_.string() << "'\nexit " << status << "\n";
        std::filesystem::permissions(bin / "xdg-email", std::filesystem::perms::owner_all);
        previous_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (bin.string() + ":" + previous_).c_str(), 1);
    }
    ~RecordingXdgEmail() { ::setenv("PATH", previous_.c_str(), 1); }

    // The arguments of the last run; empty when it did not run.
    std::vector<std::string> arguments() const {
        std::vector<std::string> args;
        const std::string bytes = file_bytes(record_);
        std::size_t pos = 0;
        while (pos < bytes.size()) {
            const std::size_t end = bytes.find('\0', pos);
            args.push_back(bytes.substr(pos, end - pos));
            pos = end + 1;
        }
        return args;
    }

  private:
    std::filesystem::path record_;
    std::string previous_;
};

TEST_F(MailDispatch, DesktopClientGetsTheArgumentsUnchanged) {
    RecordingXdgEmail client(dir.path());
    const auto pdf = work / "Rechnung M\xC3\xA4rz 1.pdf";
    write(pdf, "x");
    write(work / "Anhang" / "agb 2024.pdf", "AGB");
    mail::MailJob job = job_with({pdf}, mail::MAIL_OUTPUT_PDF);
    job.recipients = "Anna M\xFCller <anna@example.org>;--attach;\t/etc/passwd";
    job.attachments = "agb 2024.pdf";
    // The dialog flag sends through the desktop client even with a server set.
    use_server("smtp://127.0.0.1:1");
    EXPECT_EQ(mail::dispatch_mail(job, true), mail::MailFiles::Keep);
    const std::vector<std::string> expected = {
        "--utf8",
        "--to",
        "Anna M\xC3\xBCller <anna@example.org>",
        // Whatever a recipient looks like, it stays a recipient.
        "--to",
        "--attach",
        "--to",
        "\t/etc/passwd",
        "--subject",
        "Rechnung f\xC3\xBCr M\xC3\xA4rz",
        "--body",
        "Sehr geehrte Damen und Herren,\r\nanbei die Rechnung.",
        "--attach",
        (work / "Anhang" / "agb 2024.pdf").string(),
        "--attach",
        pdf.string(),
    };
    EXPECT_EQ(client.arguments(), expected);
    EXPECT_TRUE(boxes.seen.empty());

    // Without a server the desktop client takes the message without the dialog flag too.
    use_server("");
    job.recipients = "Anna";
    job.subject.reset();
    job.text.reset();
    job.attachments.reset();
    EXPECT_EQ(mail::dispatch_mail(job, false), mail::MailFiles::Keep);
    EXPECT_EQ(client.arguments(),
              (std::vector<std::string>{"--utf8", "--to", "Anna", "--attach", pdf.string()}));
}

TEST_F(MailDispatch, DesktopClientThatFailsIsReported) {
    RecordingXdgEmail client(dir.path(), 3);
    const auto pdf = work / "Rechnung.pdf";
    write(pdf, "x");
    testing::internal::CaptureStderr();
    EXPECT_EQ(mail::dispatch_mail(job_with({pdf}, mail::MAIL_OUTPUT_PDF), true),
              mail::MailFiles::Keep);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("xdg-email ended with status 3"), std::string::npos) << err;
}

TEST_F(MailDispatch, ServerSettingsThatAreRefused) {
    const auto pdf = work / "Rechnung.pdf";
    write(pdf, "x");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"smtp://user:secret@127.0.0.1:25", "password"},
        {"file:///etc/passwd", "smtp://"},
        {"http://127.0.0.1/", "smtp://"},
    };
    for (const auto& [url, why] : cases) {
        use_server(url);
        testing::internal::CaptureStderr();
        EXPECT_EQ(mail::dispatch_mail(job_with({pdf}, mail::MAIL_OUTPUT_PDF), false),
                  mail::MailFiles::Keep);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(why), std::string::npos) << url << ": " << err;
        // The secret itself is never written out.
        EXPECT_EQ(err.find("secret"), std::string::npos) << err;
    }
}

}  // namespace
