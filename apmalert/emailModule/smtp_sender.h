#pragma once
// Sending one HTML mail to each recipient of the configured list through an SMTP server, one
// connection per recipient.
//
// Threads: runs on the caller's thread (the monitoring thread for threshold alerts) and blocks it
// per recipient for at most the connect limit plus the send limit, twice when the server drops the
// connection as the message starts (one reconnect). Calls share no state.
//
// Transport: implicit TLS on port 465; otherwise plain, upgraded with STARTTLS when the server
// offers it. A login is sent only over TLS, except to a loopback server; a server certificate is
// checked against the system's trust store (and `caFile` when set). Header values cannot carry line
// breaks; a subject longer than kSubjectLimit bytes is cut there and ends in "..."; every message
// has "Date" and "Message-ID". The password never reaches an error text.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "Configuration_Core/config_struct.h"
#include "util/error.h"

namespace vantrel::apmalert {

inline constexpr std::size_t kSubjectLimit = 256;

struct SmtpOptions {
  std::chrono::milliseconds connectLimit{10'000};
  std::chrono::milliseconds sendLimit{10'000};
  std::string caFile; // extra trusted certificates (PEM); empty: the system's trust store only
};

struct RecipientOutcome {
  std::string recipient;
  Result<void> result;
};

// Recipients of "Smtp_to_email_list": split at every ",", pieces kept as they are (blanks
// included); the empty text gives one empty recipient.
std::vector<std::string> splitRecipients(std::string_view list);

// The whole message (headers and quoted-printable HTML body, CRLF line ends) for one recipient.
std::string buildMailMessage(std::string_view from, std::string_view to, std::string_view subject,
                             std::string_view htmlBody, std::chrono::system_clock::time_point now);

// One message to one recipient on its own connection.
Result<void> sendMailTo(const config::Email_Notification_Exporter& smtp, std::string_view recipient,
                        std::string_view subject, std::string_view htmlBody, const SmtpOptions& options);

// One message per recipient, in list order; a failure does not stop the others.
std::vector<RecipientOutcome> sendMailToAll(const config::Email_Notification_Exporter& smtp,
                                            std::string_view subject, std::string_view htmlBody,
                                            const SmtpOptions& options);

} // namespace vantrel::apmalert
