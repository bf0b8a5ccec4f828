#pragma once
// Composition of the alert mail of threshold alerts: the template filled
// with the alert's values, the sections that do not apply removed, and the subject line. Only the
// first level of the list that equals the severity (letter case ignored) makes a mail.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "alert_constants.h"
#include "structs/transaction_cache.h"

namespace vantrel::apmalert {

inline constexpr std::size_t kAlertMailSlots = 12;

// The alert's values for the mail.
struct EmailChannelData {
  std::string ChannelName;
  std::string Environment;
  std::string ServiceName;
  std::string ServiceType;
  std::string TransactionName;
  std::string TransactionUrl;
  std::string TransactionType;
  std::string Severity;
  std::vector<TransactionCache> TransactionCacheList;
};

struct ComposedEmail {
  std::string body;
  std::string subject;
  bool ok = false;
  // Why a mail that the levels ask for cannot be made (too few slots in the template); empty
  // when ok, when the template cannot be read and when no level matches.
  std::string problem;
};

struct AlertEmailSettings {
  std::string templatePath{kEmailTemplatePath};
  std::string iconsBaseUrl;
};

// Fills the alert mail. `description` goes into the body (line breaks become <br>), `subjectText`
// into the subject "[<severity><word> - <subjectText>]" (word " Alert" for exactly "Critical" or
// "High", " Warning" for exactly "Low"). Values from outside are HTML-escaped in the body.
ComposedEmail Format_alert_email(const EmailChannelData& data, std::string_view severity,
                                 const std::vector<std::string>& alertLevels, std::string_view description,
                                 std::string_view subjectText, const AlertEmailSettings& settings);
// The same at a given composition time (slot 2).
ComposedEmail composeAlertEmail(const EmailChannelData& data, std::string_view severity,
                                const std::vector<std::string>& alertLevels, std::string_view description,
                                std::string_view subjectText, const AlertEmailSettings& settings,
                                std::chrono::system_clock::time_point now);

// "[" + severity + word + " - " + text + "]"; see Format_alert_email.
std::string alertSubject(std::string_view severity, std::string_view subjectText);

// The first entry of `alertLevels` equal to `severity` without regard to letter case.
bool levelMatches(const std::vector<std::string>& alertLevels, std::string_view severity);

} // namespace vantrel::apmalert
