/*
 * Checks the message text on its own and then the delivery against a test SMTP server on the
 * loopback address. A delivery test starts a server, points settingsFor at it, sends, waits until
 * the server has the mail and inspects what it recorded. Tests that expect TLS to succeed pass the
 * server's certificate file through trusting(). The failure tests cover a refused recipient, a
 * wrong password, an unknown certificate, a dropped connection, a silent listener and a port with
 * no server.
 */
#include "emailModule/smtp_sender.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "support/smtp_server.h"

namespace vantrel::apmalert {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using vantrel::testing::SmtpServer;
using vantrel::testing::SmtpServerOptions;

// Leaves user name and password empty, so a test that wants a login sets them itself. The loopback
// address also matters: there a login is allowed without TLS.
config::Email_Notification_Exporter settingsFor(const SmtpServer& server, std::string recipients) {
  config::Email_Notification_Exporter smtp;
  smtp.Smtp_host = "127.0.0.1";
  smtp.Smtp_port = server.port();
  smtp.Smtp_from_emailid = "agent@example.com";
  smtp.Smtp_to_email_list = std::move(recipients);
  return smtp;
}

SmtpServerOptions serverWith(SmtpServerOptions::Tls tls, std::string user = "", std::string password = "") {
  SmtpServerOptions options;
  options.tls = tls;
  options.user = std::move(user);
  options.password = std::move(password);
  return options;
}

// Names the test server's certificate as trusted. UntrustedCertificateIsRefused leaves this out
// and expects the failure.
SmtpOptions trusting(const SmtpServer& server) {
  SmtpOptions options;
  options.caFile = server.caFile();
  return options;
}

// Nothing is trimmed or dropped: the blank in " b@y" stays, and a trailing comma yields an empty
// last recipient.
TEST(SplitRecipientsTest, PiecesAreKeptAsTheyAre) {
  EXPECT_THAT(splitRecipients("a@x, b@y"), ElementsAre("a@x", " b@y"));
  EXPECT_THAT(splitRecipients(""), ElementsAre(""));
  EXPECT_THAT(splitRecipients("a@x,"), ElementsAre("a@x", ""));
}

TEST(MailMessageTest, HeadersCannotBeInjected) {
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
  // Both the recipient and the subject try to start a header line of their own.
  const std::string message = buildMailMessage("agent@example.com", "ops@example.com\r\nBcc: spy@example.com",
                                               "[high - slow]\r\nBcc: spy@example.com", "<p>hi</p>", now);
  EXPECT_THAT(message, Not(HasSubstr("\r\nBcc:")));
  // The two spaces before "Bcc:" are the replaced CR and LF.
  EXPECT_THAT(message, HasSubstr("\r\nSubject: [high - slow]  Bcc: spy@example.com\r\n"));
  EXPECT_THAT(message, StartsWith("Date: Tue, 14 Nov 2023 22:13:20 +0000\r\n"));
  EXPECT_THAT(message, HasSubstr("\r\nMessage-ID: <"));
  EXPECT_THAT(message, HasSubstr("@example.com>\r\n"));
}

TEST(MailMessageTest, LongAndNonAsciiValuesStayWithinLineLimits) {
  // The run of 3000 characters needs soft breaks; the rest brings an "=" to escape, a two-byte
  // character and a blank before a line end.
  const std::string body = std::string(3000, 'x') + "=\xc3\xa9 \n<p>end</p>\n";
  const std::string message = buildMailMessage("a@b", "c@d", "caf\xc3\xa9 " + std::string(20, 'y'), body,
                                               std::chrono::system_clock::now());
  // The subject has 26 bytes, which fit one encoded word: 36 base64 characters and 12 for the
  // frame.
  EXPECT_THAT(message, HasSubstr("Subject: =?UTF-8?B?"));
  std::size_t start = 0;
  for (auto end = message.find("\r\n"); end != std::string::npos; end = message.find("\r\n", start)) {
    // 78 is the line length RFC 5322 recommends, without the CRLF. The body ends in a line break,
    // so its last line is measured too.
    EXPECT_LE(end - start, 78u);
    start = end + 2;
  }
}

TEST(MailMessageTest, LongSubjectIsCutWithAMark) {
  const std::string message = buildMailMessage("a@b", "c@d", "[high - " + std::string(100'000, 'u') + "]",
                                               "<p>hi</p>", std::chrono::system_clock::now());
  // "[high - " takes 8 of the 256 bytes, so 248 letters remain, and the closing "]" is cut off.
  // The header that follows shows that nothing else stands after the dots.
  EXPECT_THAT(message, HasSubstr("\r\nSubject: [high - " + std::string(kSubjectLimit - 8, 'u') +
                                 "...\r\nMessage-ID:"));
}

// One server set-up; `login` tells whether the client uses the server's user name and password.
struct Delivery {
  const char* name;
  SmtpServerOptions server;
  bool login;
};

class SmtpDeliveryTest : public ::testing::TestWithParam<Delivery> {};

TEST_P(SmtpDeliveryTest, OneMessagePerRecipientWithDateAndMessageId) {
  const Delivery& c = GetParam();
  SmtpServer server(c.server);
  auto smtp = settingsFor(server, "ops@example.com,dev@example.com");
  if (c.login) {
    smtp.Smtp_username = c.server.user;
    smtp.Smtp_password = c.server.password;
  }
  // Holds a line break, a non-ASCII character and an "=", so the comparison below also covers the
  // quoted-printable encoding.
  const std::string html = "<html><body><p>Line one</p>\n<p>Caf\xc3\xa9 = 100%</p></body></html>";
  const auto outcomes = sendMailToAll(smtp, "[critical - slow cart]", html, trusting(server));
  ASSERT_EQ(outcomes.size(), 2u);
  for (const auto& outcome : outcomes) EXPECT_TRUE(outcome.result.ok()) << outcome.result.error().message();

  // The server may record a mail slightly after the client has returned, so the test waits before
  // reading the list.
  ASSERT_TRUE(server.waitForMails(2));
  const auto mails = server.mails();
  ASSERT_EQ(mails.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& mail = mails[i];
    const std::string to = i == 0 ? "ops@example.com" : "dev@example.com";
    // One address per envelope: the recipients do not share a message.
    EXPECT_THAT(mail.rcptTos, ElementsAre(to));
    EXPECT_EQ(mail.mailFrom, "agent@example.com");
    EXPECT_EQ(mail.tls, c.server.tls != SmtpServerOptions::Tls::kNone);
    EXPECT_EQ(mail.authenticated, c.login);
    EXPECT_EQ(vantrel::testing::headerValue(mail.data, "To"), to);
    EXPECT_EQ(vantrel::testing::headerValue(mail.data, "Subject"), "[critical - slow cart]");
    EXPECT_THAT(vantrel::testing::headerValue(mail.data, "Content-Type"), HasSubstr("text/html"));
    EXPECT_FALSE(vantrel::testing::headerValue(mail.data, "Date").empty());
    EXPECT_FALSE(vantrel::testing::headerValue(mail.data, "Message-ID").empty());
    // Compares the start only, since a line end may follow the body after the transfer.
    EXPECT_THAT(vantrel::testing::decodeQuotedPrintableBody(mail.data), StartsWith(html));
  }
  // The messages are built separately for each recipient, so each gets its own id.
  EXPECT_NE(vantrel::testing::headerValue(mails[0].data, "Message-ID"),
            vantrel::testing::headerValue(mails[1].data, "Message-ID"));
}

// The host is loopback in all three cases, so TLS is tried but not demanded. The second case is
// upgraded because the server offers STARTTLS; the third logs in over the plain connection.
INSTANTIATE_TEST_SUITE_P(
    Servers, SmtpDeliveryTest,
    ::testing::Values(Delivery{"Plain", {}, false},
                      Delivery{"StartTlsWithLogin",
                               serverWith(SmtpServerOptions::Tls::kStartTls, "alerts", "s3cret"), true},
                      Delivery{"PlainWithLoginOnLoopback",
                               serverWith(SmtpServerOptions::Tls::kNone, "alerts", "pw"), true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SmtpImplicitTlsTest, Port465SpeaksTlsFromTheStart) {
  SmtpServerOptions options = serverWith(SmtpServerOptions::Tls::kImplicit, "alerts", "s3cret");
  // The port has to be 465 itself, because the sender chooses TLS from the start by that number.
  options.port = 465;
  std::unique_ptr<SmtpServer> server;
  // Ports below 1024 often need special rights, and this one may be taken, so a server that cannot
  // start skips the test.
  try {
    server = std::make_unique<SmtpServer>(options);
  } catch (const std::runtime_error& error) {
    GTEST_SKIP() << "port 465 not available here: " << error.what();
  }
  auto smtp = settingsFor(*server, "ops@example.com");
  smtp.Smtp_username = "alerts";
  smtp.Smtp_password = "s3cret";
  auto sent = sendMailTo(smtp, "ops@example.com", "s", "<p>x</p>", trusting(*server));
  ASSERT_TRUE(sent.ok()) << sent.error().message();
  ASSERT_TRUE(server->waitForMails(1));
  EXPECT_TRUE(server->mails()[0].tls);
}

TEST(SmtpFailureTest, EachRecipientFailsOnItsOwn) {
  SmtpServerOptions options;
  options.rejectRecipients = {"gone@example.com"};
  SmtpServer server(options);
  // The refused address comes first, which shows that the later ones are still tried. The blank
  // before the third is deliberate.
  const auto outcomes = sendMailToAll(
      settingsFor(server, "gone@example.com,ops@example.com, lead@example.com"), "s", "<p>x</p>", {});
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_FALSE(outcomes[0].result.ok());
  EXPECT_TRUE(outcomes[1].result.ok());
  // The outcome carries the address exactly as it was split from the list.
  EXPECT_EQ(outcomes[2].recipient, " lead@example.com");
  ASSERT_TRUE(server.waitForMails(1));
  // The first recorded mail belongs to the second recipient, as the refused one never got as far
  // as a message.
  EXPECT_THAT(server.mails()[0].rcptTos, ElementsAre("ops@example.com"));
}

TEST(SmtpFailureTest, WrongPasswordFailsWithoutShowingIt) {
  SmtpServer server(serverWith(SmtpServerOptions::Tls::kStartTls, "alerts", "right-one"));
  auto smtp = settingsFor(server, "ops@example.com");
  smtp.Smtp_username = "alerts";
  smtp.Smtp_password = "wrong-one";
  auto sent = sendMailTo(smtp, "ops@example.com", "s", "<p>x</p>", trusting(server));
  ASSERT_FALSE(sent.ok());
  // Holds whatever the server answers, because the sender masks the password in the error text.
  EXPECT_THAT(sent.error().message(), Not(HasSubstr("wrong-one"))) << sent.error().message();
  EXPECT_TRUE(server.mails().empty());
}

TEST(SmtpFailureTest, UntrustedCertificateIsRefused) {
  SmtpServer server(serverWith(SmtpServerOptions::Tls::kStartTls));
  // The default options name no certificate file. STARTTLS is offered and therefore tried, and the
  // failed check ends the attempt; it does not continue in plain text.
  auto sent = sendMailTo(settingsFor(server, "ops@example.com"), "ops@example.com", "s", "<p>x</p>", {});
  ASSERT_FALSE(sent.ok());
  EXPECT_TRUE(server.mails().empty());
}

TEST(SmtpFailureTest, DroppedConnectionAtTheStartOfTheMessageIsRetriedOnce) {
  SmtpServerOptions options;
  // The server drops the first mail as it starts, when "MAIL FROM" is the last command sent, which
  // is the condition for a second attempt.
  options.dropFirstMail = true;
  SmtpServer server(options);
  auto sent = sendMailTo(settingsFor(server, "ops@example.com"), "ops@example.com", "s", "<p>x</p>", {});
  ASSERT_TRUE(sent.ok()) << sent.error().message();
  ASSERT_TRUE(server.waitForMails(1));
  // Only the second attempt was delivered, so the retry left no duplicate.
  EXPECT_EQ(server.mails().size(), 1u);
}

TEST(SmtpFailureTest, SilentServerEndsAtTheLimit) {
  // Listens (the kernel completes the connection) but never greets.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays 0 from the initialisation, so the kernel picks a free one; getsockname below
  // reads it back for the client.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  config::Email_Notification_Exporter smtp;
  smtp.Smtp_host = "127.0.0.1";
  smtp.Smtp_port = ntohs(address.sin_port);
  SmtpOptions options;
  // Together the limits end the attempt after about 600 ms at most. No "MAIL FROM" has been sent
  // by then, so there is no second attempt.
  options.connectLimit = std::chrono::milliseconds(300);
  options.sendLimit = std::chrono::milliseconds(300);
  auto sent = sendMailTo(smtp, "ops@example.com", "s", "<p>x</p>", options);
  ::close(listener);
  EXPECT_FALSE(sent.ok());
}

TEST(SmtpFailureTest, NoServerIsAnError) {
  config::Email_Notification_Exporter smtp;
  smtp.Smtp_host = "127.0.0.1";
  // Nothing listens on this port, so connecting fails at once. That is not counted as a dropped
  // connection and is not retried.
  smtp.Smtp_port = vantrel::testing::freeLoopbackPort();
  auto sent = sendMailTo(smtp, "ops@example.com", "s", "<p>x</p>", {});
  EXPECT_FALSE(sent.ok());
}

} // namespace
} // namespace vantrel::apmalert
