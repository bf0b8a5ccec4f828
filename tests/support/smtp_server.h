#pragma once
// A real SMTP server for tests: python3-aiosmtpd (smtp_server.py) on a free loopback port, plain,
// with STARTTLS or with implicit TLS (a self-signed certificate made with openssl for the test),
// optionally requiring a login. Messages it accepts are kept and can be read back. The server is
// killed when the object goes away, or when the test process dies.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "spawned_program.h"
#include "temp_dir.h"

namespace vantrel::testing {

struct SmtpServerOptions {
  enum class Tls { kNone, kStartTls, kImplicit };
  Tls tls = Tls::kNone;
  std::string user; // login required when not empty
  std::string password;
  std::vector<std::string> rejectRecipients; // answered with 550
  bool dropFirstMail = false;                // closes the first connection at MAIL FROM
  int port = 0;                              // 0: a free port
};

struct ReceivedMail {
  std::string mailFrom;
  std::vector<std::string> rcptTos;
  bool tls = false;
  bool authenticated = false;
  std::string login;
  std::string data; // headers and body as received
};

class SmtpServer {
 public:
  // Starts the server and waits until it accepts connections; throws std::runtime_error if not.
  explicit SmtpServer(SmtpServerOptions options = {});
  ~SmtpServer();
  SmtpServer(const SmtpServer&) = delete;
  SmtpServer& operator=(const SmtpServer&) = delete;

  int port() const { return port_; }
  // The certificate a client must trust (empty without TLS).
  std::string caFile() const { return caFile_; }
  // Messages accepted so far, in order.
  std::vector<ReceivedMail> mails() const;
  // Waits until at least `count` messages were accepted.
  bool waitForMails(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  TempDir dir_;
  int port_ = 0;
  std::string caFile_;
  std::unique_ptr<SpawnedProgram> server_;
};

// The body of a received message with quoted-printable soft breaks and escapes decoded.
std::string decodeQuotedPrintableBody(const std::string& message);
// The value of the first header `name` (unfolded), or empty.
std::string headerValue(const std::string& message, const std::string& name);

} // namespace vantrel::testing
