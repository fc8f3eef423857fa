// printconv in mail mode, end to end: spoolgen writes the job, brevilo-admin sets up the
// printer and the mail profile, printconv converts and mails; a real SMTP server receives the
// mail, a recording xdg-email stands in for the desktop mail client.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "../fixtures/smtp_sink.h"
#include "e2e_support.h"

namespace brevilo_e2e {
namespace {

using nlohmann::json;

json mail_job() {
    json job = simple_job({page({text_record("Rechnung 4711")})});
    job["records"][0]["items"] = {"aaAnna; ;  Bernd ", "edIhre Rechnung 4711",
                                  "saSehr geehrte Damen und Herren,", "saanbei die Rechnung.",
                                  "abagb.pdf; fehlt.pdf"};
    return job;
}

// Decodes base64 (the judge hands attachments over in it).
std::string from_base64(const std::string& text) {
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        if (c >= '0' && c <= '9') v = c - '0' + 52;
        if (c == '+') v = 62;
        if (c == '/') v = 63;
        if (v < 0) continue;
        buffer = buffer << 6 | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

class MailMode : public ::testing::Test {
  protected:
    MailMode() : box(/*mailMode=*/true) {
        box.admin({"profile", "set", "MAIL", "MAPI", "1"});
        box.admin({"profile", "set", "MAIL", "From", "rechnung@example.com"});
        std::filesystem::create_directories(box.workDir() / "Anhang");
        std::ofstream(box.workDir() / "Anhang" / "agb.pdf") << "AGB";
    }
    Sandbox box;
};

TEST_F(MailMode, InvoiceReachesTheSmtpServer) {
    brevilo_test::SmtpSink sink(box.dir() / "sink");
    ASSERT_TRUE(sink.running());
    box.admin({"profile", "set", "MAIL", "SmtpUrl", sink.url()});
    const RunResult result = box.convert(box.spool(mail_job()));
    EXPECT_EQ(result.status, 1) << result.err;

    const json messages = sink.messages();
    ASSERT_EQ(messages.size(), 1u) << result.err;
    const json& m = messages[0];
    EXPECT_EQ(m["rcpt"], "Anna, Bernd");
    EXPECT_EQ(m["subject"], "Ihre Rechnung 4711");
    EXPECT_EQ(m["text"], "Sehr geehrte Damen und Herren,\nanbei die Rechnung.");
    ASSERT_EQ(m["attachments"].size(), 2u);
    EXPECT_EQ(m["attachments"][0]["name"], "agb.pdf");
    EXPECT_EQ(m["attachments"][1]["name"], "Rechnung 4711.pdf");
    // The attachment is the finished PDF: an outside checker accepts it.
    const auto received = box.dir() / "received.pdf";
    std::ofstream(received, std::ios::binary)
        << from_base64(m["attachments"][1]["base64"].get<std::string>());
    EXPECT_TRUE(qpdf_check(received));
    EXPECT_EQ(pdf_page_count(received), 1);
    // Delivered: the produced file is gone, the "Anhang" file stays where it was.
    EXPECT_EQ(box.work_files(), std::vector<std::string>{"Anhang"});
    EXPECT_TRUE(std::filesystem::exists(box.workDir() / "Anhang" / "agb.pdf"));
}

TEST_F(MailMode, ServerDownKeepsTheInvoice) {
    box.admin({"profile", "set", "MAIL", "SmtpUrl",
               "smtp://127.0.0.1:" + std::to_string(brevilo_test::unused_port())});
    const RunResult result = box.convert(box.spool(mail_job()));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(box.work_files(), (std::vector<std::string>{"Anhang", "Rechnung 4711.pdf"}));
    EXPECT_TRUE(qpdf_check(box.workDir() / "Rechnung 4711.pdf"));
    EXPECT_NE(result.err.find("Mail not sent ("), std::string::npos) << result.err;
    EXPECT_NE(result.err.find((box.workDir() / "Rechnung 4711.pdf").string()), std::string::npos)
        << result.err;
}

TEST_F(MailMode, NothingSentKeepsTheInvoice) {
    // "MailClient" 2: no mail at all, no message.
    box.set_number("MailClient", 2);
    RunResult result = box.convert(box.spool(mail_job()));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(box.work_files(), (std::vector<std::string>{"Anhang", "Rechnung 4711.pdf"}));
    EXPECT_EQ(result.err.find("MAPI"), std::string::npos) << result.err;
    // Notes without a Notes client: the message, nothing sent, the file stays.
    box.set_number("MailClient", 1);
    result = box.convert(box.spool(mail_job()));
    EXPECT_NE(result.err.find("Probleme beim kommunizieren mit Notes"), std::string::npos)
        << result.err;
    EXPECT_EQ(box.work_files(),
              (std::vector<std::string>{"Anhang", "Rechnung 4711 (1).pdf", "Rechnung 4711.pdf"}));
}

TEST_F(MailMode, DesktopClientGetsTheInvoice) {
    // A recording xdg-email first on PATH.
    const auto bin = box.dir() / "bin";
    const auto record = box.dir() / "xdg-email.args";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "xdg-email") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; "
                                        "done > '"
                                     << record.string() << "'\n";
    std::filesystem::permissions(bin / "xdg-email", std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    // No recipient: the client must show the message first.
    json job = mail_job();
    job["records"][0]["items"] = {"edIhre Rechnung 4711"};
    const RunResult result = box.convert(box.spool(job));
    ::setenv("PATH", path.c_str(), 1);

    EXPECT_EQ(result.status, 1) << result.err;
    const auto pdf = box.workDir() / "Rechnung 4711.pdf";
    EXPECT_EQ(read_file(record),
              "--utf8\n--subject\nIhre Rechnung 4711\n--attach\n" + pdf.string() + "\n");
    // The client reads the file when the user sends: it stays.
    EXPECT_TRUE(qpdf_check(pdf));
}

}  // namespace
}  // namespace brevilo_e2e
