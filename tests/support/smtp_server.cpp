/*
 * Runs the Python SMTP script as a child process and learns what it did from files in the mail
 * directory. The constructor turns the options into arguments, makes a certificate first if TLS is
 * wanted, and returns once the script's ready file exists. Each accepted message is a numbered
 * JSON file, which mails() reads afresh on every call and waitForMails() polls for. The two free
 * functions take the raw text of such a message apart for assertions.
 */
#include "smtp_server.h"

#include <strings.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "test_paths.h"
#include "wait_until.h"

namespace vantrel::testing {
namespace {

// The Debian python3 that has aiosmtpd, whatever python3 comes first on PATH.
constexpr const char* kPython = "/usr/bin/python3";

} // namespace

SmtpServer::SmtpServer(SmtpServerOptions options)
    : port_(options.port != 0 ? options.port : freeLoopbackPort()) {
  const std::filesystem::path outdir = dir_.path() / "mail";
  std::filesystem::create_directories(outdir);
  std::vector<std::string> args = {(sourceDir() / "tests/support/smtp_server.py").string(), "--port",
                                   std::to_string(port_), "--outdir", outdir.string()};
  if (options.tls != SmtpServerOptions::Tls::kNone) {
    const std::string cert = (dir_.path() / "cert.pem").string();
    const std::string key = (dir_.path() / "key.pem").string();
    // With -nodes the key has no passphrase, so the server can load it unattended. The
    // subjectAltName lists both the address and localhost, since TLS clients compare the host they
    // connect to with those entries.
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
        key + " -out " + cert + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
      throw std::runtime_error("openssl could not make a test certificate");
    // The certificate is self-signed, so it serves as its own authority and clients can trust this
    // very file.
    caFile_ = cert;
    args.insert(args.end(),
                {"--tls", options.tls == SmtpServerOptions::Tls::kStartTls ? "starttls" : "implicit",
                 "--cert", cert, "--key", key});
  }
  if (!options.user.empty())
    args.insert(args.end(), {"--user", options.user, "--password", options.password});
  // The flag is repeated for each address: two recipients give --reject a --reject b.
  for (const auto& rejected : options.rejectRecipients) args.insert(args.end(), {"--reject", rejected});
  if (options.dropFirstMail) args.emplace_back("--drop-first-mail");

  server_ = std::make_unique<SpawnedProgram>(kPython, args, dir_.path());
  bool ended = false;
  const bool up = waitUntil(
      [&] {
        // An early exit ends the wait at once instead of using up the 20 seconds, and is then
        // reported as a failure below.
        ended = server_->waitForExit(std::chrono::milliseconds(0)).has_value();
        return ended || std::filesystem::exists(outdir / "ready");
      },
      std::chrono::seconds(20));
  if (!up || ended) {
    throw std::runtime_error("the test SMTP server did not start on port " + std::to_string(port_) + ": " +
                             server_->errors());
  }
}

SmtpServer::~SmtpServer() {
  // server_ is not null here: if the constructor throws, this destructor does not run.
  server_->stop(std::chrono::seconds(5));
}

std::vector<ReceivedMail> SmtpServer::mails() const {
  std::vector<ReceivedMail> mails;
  // Files count up from 1 and the first missing number ends the list: with 1.json and 2.json
  // present, the search stops at 3.
  for (int n = 1;; ++n) {
    const auto path = dir_.path() / "mail" / (std::to_string(n) + ".json");
    if (!std::filesystem::exists(path)) break;
    const auto record = nlohmann::json::parse(readFile(path));
    ReceivedMail mail;
    mail.mailFrom = record.value("mail_from", "");
    mail.rcptTos = record.value("rcpt_tos", std::vector<std::string>{});
    mail.tls = record.value("tls", false);
    mail.authenticated = record.value("authenticated", false);
    mail.login = record.value("login", "");
    mail.data = record.value("data", "");
    mails.push_back(std::move(mail));
  }
  return mails;
}

// The count covers all mails since the server started, so a test that has seen two waits for the
// next one with 3.
bool SmtpServer::waitForMails(std::size_t count, std::chrono::milliseconds timeout) const {
  return waitUntil([&] { return mails().size() >= count; }, timeout);
}

std::string headerValue(const std::string& message, const std::string& name) {
  // Without a blank line find gives npos, and the whole message is taken as headers.
  const std::string headers = message.substr(0, message.find("\r\n\r\n"));
  std::istringstream lines(headers);
  std::string line;
  std::string value;
  bool inHeader = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A folded line keeps its leading blank as the separator: "Subject: a" followed by " b" gives
    // "a b".
    if (inHeader && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      value += line;
      continue;
    }
    if (inHeader) break;
    // Names match in any letter case. The colon must follow directly, so "To" does not match
    // "Topic:", and the size check keeps that index inside the line.
    if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
        line[name.size()] == ':') {
      inHeader = true;
      value = line.substr(name.size() + 1);
      if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    }
  }
  return value;
}

std::string decodeQuotedPrintableBody(const std::string& message) {
  const auto start = message.find("\r\n\r\n");
  const std::string body = start == std::string::npos ? std::string() : message.substr(start + 4);
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    // An '=' with fewer than two characters after it is copied unchanged.
    if (body[i] == '=' && i + 2 < body.size() + 1) {
      // A soft break joins lines: "ab=", CRLF, "cd" gives "abcd". Adding 2 here and 1 in the loop
      // skips all three characters.
      if (body.compare(i + 1, 2, "\r\n") == 0) {
        i += 2;
        continue;
      }
      if (i + 2 < body.size()) {
        // "=3D" is hex 61, the '=' itself. Each escape yields one byte, so a UTF-8 character may
        // take several, and text without a hex digit, such as "=zz", makes stoi throw.
        out += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
        i += 2;
        continue;
      }
    }
    if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue; // CRLF -> LF
    out += body[i];
  }
  return out;
}

} // namespace vantrel::testing
