/*
 * Builds an HTML mail and delivers it over SMTP with libcurl, on a new connection for each
 * recipient. sendMailToAll splits the configured list and calls sendMailTo for each piece, which
 * builds the message once and hands it to attemptSend at most twice. During a transfer curl calls
 * back to fetch the message bytes and to report its commands; the last command recorded decides
 * whether a second attempt is made. Only curl's one-time set-up and a random generator per thread
 * outlive a call.
 */
#include "emailModule/smtp_sender.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>

#include "util/utf8.h"

namespace vantrel::apmalert {
namespace {

// Lets unique_ptr release the handle on every way out of attemptSend; the clean-up also closes the
// connection.
struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// curl's global set-up has to be finished before a handle is used. Threads that send their first
// mails at the same time wait here until one of them has done it.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Header values from settings and alerts must stay on their header line.
std::string withoutLineBreaks(std::string_view value) {
  // Each character is replaced by one space, so "a\r\nBcc: b" becomes "a  Bcc: b" and the length
  // stays the same. NUL is included because addresses reach curl as C strings, which would end
  // there.
  std::string out(value);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
  return out;
}

// Subjects carry outside texts (URLs, exception messages); mail clients show a line at most.
std::string cappedSubject(std::string_view subject) {
  // The limit counts bytes, and the cut moves back to the end of a whole UTF-8 sequence. The dots
  // come on top, so the result can have up to 259 bytes.
  if (subject.size() <= kSubjectLimit) return std::string(subject);
  return std::string(subject.substr(0, text::utf8PrefixLength(subject, kSubjectLimit))) + "...";
}

// Besides non-ASCII and control bytes (tab excepted), great length asks for encoding: only the
// encoded form is folded, and RFC 5322 allows no line above 998 characters.
bool needsEncoding(std::string_view value) {
  if (value.size() > 900) return true;
  return std::any_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

std::string base64(std::string_view data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Takes whole groups of three bytes, 24 bits, as four characters of 6 bits each. Writing i + 2 <
  // size() avoids the wrap-around that size() - 2 would have on short input, and the unsigned
  // casts keep bytes from 0x80 up from being sign-extended.
  for (; i + 2 < data.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(data[i]) << 16) |
                       (static_cast<unsigned char>(data[i + 1]) << 8) |
                       static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One or two bytes are left over; the missing ones count as zero bits and "=" pads the group to
  // four. "A" (0x41) gives n = 0x410000, indexes 16 and 16, hence "QQ==".
  if (i < data.size()) {
    unsigned n = static_cast<unsigned>(static_cast<unsigned char>(data[i])) << 16;
    if (i + 1 < data.size()) n |= static_cast<unsigned>(static_cast<unsigned char>(data[i + 1])) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// RFC 2047 encoded words of at most 45 bytes of text each (whole UTF-8 sequences), folded.
std::string encodeHeaderValue(std::string_view value) {
  // Plain values pass unchanged. Otherwise 45 bytes become 60 base64 characters, and with the 12
  // of the frame an encoded word has 72, within the 75 that RFC 2047 allows.
  if (!needsEncoding(value)) return std::string(value);
  std::string out;
  std::size_t start = 0;
  while (start < value.size()) {
    // Do not split a UTF-8 sequence (but always take at least one byte of stray ones).
    std::size_t end = start + std::max<std::size_t>(1, text::utf8PrefixLength(value.substr(start), 45));
    // The line break and space fold the header. Decoders drop white space between neighbouring
    // encoded words, so the text joins up again without a gap.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + base64(value.substr(start, end - start)) + "?=";
    start = end;
  }
  return out;
}

// Quoted-printable (RFC 2045) with CRLF line ends and soft breaks before 76 characters.
std::string quotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t lineLength = 0;
  // A piece is written whole, so an escape such as "=C3" is never torn apart by a soft break. The
  // limit of 75 leaves room for the "=" that marks the break as character 76.
  auto put = [&](std::string_view piece) {
    if (lineLength + piece.size() > 75) {
      out += "=\r\n";
      lineLength = 0;
    }
    out += piece;
    lineLength += piece.size();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // "\n" and "\r\n" both become CRLF and start a new line count. A lone "\r" falls through and
    // is written as "=0D".
    if (byte == '\n' || (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      if (byte == '\r') ++i;
      out += "\r\n";
      lineLength = 0;
      continue;
    }
    // White space at the end of a line may be lost on the way, so a blank or tab there is escaped:
    // "\xc3\xa9 \n" becomes "=C3=A9=20" and CRLF.
    const bool lineEndFollows = i + 1 == text.size() || text[i + 1] == '\n' || text[i + 1] == '\r';
    const bool plain =
        (byte >= 33 && byte <= 126 && byte != '=') || ((byte == ' ' || byte == '\t') && !lineEndFollows);
    if (plain) {
      const char c = static_cast<char>(byte);
      put(std::string_view(&c, 1));
    } else {
      put(fmt::format("={:02X}", byte));
    }
  }
  return out;
}

// Uses gmtime_r, which needs no shared buffer, and fixed English names, since the mail format does
// not follow the locale. 1700000000 seconds give "Tue, 14 Nov 2023 22:13:20 +0000".
std::string rfc5322Date(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} +0000", kDays[tm.tm_wday], tm.tm_mday,
                     kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string messageId(std::string_view from, std::chrono::system_clock::time_point now) {
  std::string domain = "localhost";
  const auto at = from.rfind('@');
  if (at != std::string_view::npos && at + 1 < from.size()) {
    domain.clear();
    for (char c : from.substr(at + 1))
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') domain += c;
    if (domain.empty()) domain = "localhost";
  }
  // One generator per thread needs no lock. The random part keeps ids apart when two messages get
  // the same time.
  thread_local std::mt19937_64 random{std::random_device{}()};
  return fmt::format("<{}.{:016x}@{}>",
                     std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count(),
                     random(), domain);
}

// Compares the text only, with no name lookup and with letter case counting, so "LOCALHOST" is
// treated as a remote host.
bool isLoopbackHost(std::string_view host) {
  return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

// The view does not own the message, so the message text must outlive the transfer that reads it.
struct Upload {
  std::string_view data;
  std::size_t offset = 0;
};

std::size_t readUpload(char* buffer, std::size_t size, std::size_t count, void* userData) {
  auto* upload = static_cast<Upload*>(userData);
  // Once the offset has reached the end this is 0, and returning 0 tells curl that the upload is
  // complete.
  const std::size_t n = std::min(size * count, upload->data.size() - upload->offset);
  std::copy_n(upload->data.data() + upload->offset, n, buffer);
  upload->offset += n;
  return n;
}

// The last SMTP command the client sent before giving up (the QUIT of the clean-up does not count),
// to tell a drop at the start of the message from others.
int recordCommand(CURL*, curl_infotype type, char* data, std::size_t size, void* userData) {
  if (type != CURLINFO_HEADER_OUT) return 0;
  // The data has no terminating NUL, so its size must be respected. The first 16 bytes are enough
  // to recognise "MAIL FROM".
  const std::string_view command(data, std::min<std::size_t>(size, 16));
  if (command.rfind("QUIT", 0) != 0) static_cast<std::string*>(userData)->assign(command);
  return 0;
}

// Codes curl can give when a connection is lost or goes silent. They do not tell at which step it
// happened, so sendMailTo also looks at the last command.
bool droppedConnection(CURLcode code) {
  return code == CURLE_GOT_NOTHING || code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR ||
         code == CURLE_OPERATION_TIMEDOUT || code == CURLE_WEIRD_SERVER_REPLY;
}

struct Attempt {
  CURLcode code = CURLE_OK;
  std::string error;
  std::string lastCommand;
};

// Makes one complete transfer on a new handle. `recipient` must already be free of line breaks, as
// it goes into the envelope unchanged; the sender is cleaned here.
Attempt attemptSend(const config::Email_Notification_Exporter& smtp, const std::string& recipient,
                    std::string_view message, const SmtpOptions& options) {
  Attempt attempt;
  // Declared after `attempt`, and so destroyed before it: the clean-up may still send QUIT and
  // call recordCommand, which holds a pointer to attempt.lastCommand.
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) {
    attempt.code = CURLE_FAILED_INIT;
    attempt.error = "cannot create an SMTP handle";
    return attempt;
  }
  CURL* h = handle.get();
  // On port 465 TLS starts with the first byte ("smtps"); on other ports the session opens in
  // plain text and may be upgraded.
  const bool implicitTls = smtp.Smtp_port == 465;
  std::string host = smtp.Smtp_host;
  if (host.find(':') != std::string::npos && host.front() != '[') host = fmt::format("[{}]", host);
  const std::string url = fmt::format("{}://{}:{}", implicitTls ? "smtps" : "smtp", host, smtp.Smtp_port);
  const std::string from = fmt::format("<{}>", withoutLineBreaks(smtp.Smtp_from_emailid));
  const std::string to = fmt::format("<{}>", recipient);
  std::unique_ptr<curl_slist, ListDeleter> recipients(curl_slist_append(nullptr, to.c_str()));
  Upload upload{message};
  char errorText[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Keeps curl from using signals for its time-outs, which would disturb other threads of the
  // process.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectLimit.count()));
  // This limit covers the whole transfer, connecting included, hence the sum: 20 seconds with the
  // default options.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                   static_cast<long>((options.connectLimit + options.sendLimit).count()));
  if (!implicitTls) {
    // A password goes over the network only encrypted; a loopback server may take it in plain text.
    const bool loginInClearAllowed = smtp.Smtp_username.empty() || isLoopbackHost(smtp.Smtp_host);
    // TRY goes on in plain text when the server offers no STARTTLS; ALL makes the transfer fail
    // instead, before the login.
    curl_easy_setopt(h, CURLOPT_USE_SSL,
                     static_cast<long>(loginInClearAllowed ? CURLUSESSL_TRY : CURLUSESSL_ALL));
  }
  if (!options.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.caFile.c_str());
  if (!smtp.Smtp_username.empty()) {
    curl_easy_setopt(h, CURLOPT_USERNAME, smtp.Smtp_username.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, smtp.Smtp_password.c_str());
  }
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, readUpload);
  curl_easy_setopt(h, CURLOPT_READDATA, &upload);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  // The debug callback sees commands only; it is how the start of the message is recognised.
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, recordCommand);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, &attempt.lastCommand);
  // Without this option curl does not call the debug callback, lastCommand stays empty and no
  // dropped connection is retried.
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);

  attempt.code = curl_easy_perform(h);
  if (attempt.code != CURLE_OK) {
    // Prefers curl's detailed text, and takes the general one for the code when the buffer was
    // left empty.
    attempt.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(attempt.code);
    // Never let a credential reach an error text, whatever a server echoes back.
    if (!smtp.Smtp_password.empty()) {
      for (auto at = attempt.error.find(smtp.Smtp_password); at != std::string::npos;
           at = attempt.error.find(smtp.Smtp_password))
        attempt.error.replace(at, smtp.Smtp_password.size(), "***");
    }
  }
  return attempt;
}

} // namespace

std::vector<std::string> splitRecipients(std::string_view list) {
  std::vector<std::string> recipients;
  std::size_t start = 0;
  for (;;) {
    const auto comma = list.find(',', start);
    // The piece is added before the check for the end, so the text after the last comma counts
    // even when empty: "a@x," gives "a@x" and "".
    recipients.emplace_back(
        list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return recipients;
}

std::string buildMailMessage(std::string_view from, std::string_view to, std::string_view subject,
                             std::string_view htmlBody, std::chrono::system_clock::time_point now) {
  std::string message;
  message.reserve(htmlBody.size() + htmlBody.size() / 8 + 512);
  message += "Date: " + rfc5322Date(now) + "\r\n";
  message += "From: " + withoutLineBreaks(from) + "\r\n";
  message += "To: " + withoutLineBreaks(to) + "\r\n";
  // The order matters. Cutting after encoding could break an encoded word, and replacing line
  // breaks after it would destroy the folds that encoding inserts.
  message += "Subject: " + encodeHeaderValue(withoutLineBreaks(cappedSubject(subject))) + "\r\n";
  message += "Message-ID: " + messageId(from, now) + "\r\n";
  message += "MIME-Version: 1.0\r\n";
  message += "Content-Type: text/html; charset=UTF-8\r\n";
  message += "Content-Transfer-Encoding: quoted-printable\r\n";
  // The empty line ends the headers; what follows is the body.
  message += "\r\n";
  message += quotedPrintable(htmlBody);
  return message;
}

Result<void> sendMailTo(const config::Email_Notification_Exporter& smtp, std::string_view recipient,
                        std::string_view subject, std::string_view htmlBody, const SmtpOptions& options) {
  initCurlOnce();
  // The cleaned address serves both the "To" header and the envelope.
  const std::string to = withoutLineBreaks(recipient);
  const std::string message =
      buildMailMessage(smtp.Smtp_from_emailid, to, subject, htmlBody, std::chrono::system_clock::now());
  // Both attempts send the same message with the same Message-ID. When "MAIL FROM" was the last
  // command, neither recipient nor text had gone out, so the second attempt cannot deliver a
  // duplicate.
  Attempt attempt = attemptSend(smtp, to, message, options);
  // A server that dropped the connection as the message started (often an idle time-out on its
  // side) gets one more try on a new connection.
  if (attempt.code != CURLE_OK && droppedConnection(attempt.code) &&
      attempt.lastCommand.rfind("MAIL FROM", 0) == 0)
    attempt = attemptSend(smtp, to, message, options);
  // After a retry only the second attempt's error is reported.
  if (attempt.code != CURLE_OK) return Error(attempt.error);
  return success();
}

std::vector<RecipientOutcome> sendMailToAll(const config::Email_Notification_Exporter& smtp,
                                            std::string_view subject, std::string_view htmlBody,
                                            const SmtpOptions& options) {
  std::vector<RecipientOutcome> outcomes;
  // Recipients are served one after the other, so waiting times add up for the caller.
  for (auto& recipient : splitRecipients(smtp.Smtp_to_email_list)) {
    auto result = sendMailTo(smtp, recipient, subject, htmlBody, options);
    // The address is moved only now, after sendMailTo has finished reading it.
    outcomes.push_back(RecipientOutcome{std::move(recipient), std::move(result)});
  }
  return outcomes;
}

} // namespace vantrel::apmalert
