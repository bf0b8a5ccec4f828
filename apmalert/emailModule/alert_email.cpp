/*
 * Turns an alert into a mail body and subject. The template is loaded, the level list and slot
 * count are checked, then colour and values go in, and finally sections that do not apply are cut
 * out. The result stays not ok until the last step, so an early return never passes for a finished
 * mail.
 */
#include "emailModule/alert_email.h"

#include "alert_constants.h"
#include "dispatch/channel_names.h"
#include "emailModule/mail_template.h"
#include "traces/html_escape.h"
#include "traces/trace_table.h"
#include "traces/trace_time.h"
#include "util/ascii.h"
#include "util/time_text.h"

namespace vantrel::apmalert {

std::string alertSubject(std::string_view severity, std::string_view subjectText) {
  std::string_view word;
  if (severity == "Critical" || severity == "High") {
    word = " Alert";
  } else if (severity == "Low") {
    word = " Warning";
  }
  std::string subject = "[";
  subject += severity;
  subject += word;
  subject += " - ";
  subject += subjectText;
  subject += "]";
  return subject;
}

// An empty list matches nothing, so no mail is made.
bool levelMatches(const std::vector<std::string>& alertLevels, std::string_view severity) {
  for (const auto& level : alertLevels)
    if (text::equalsIgnoreCase(level, severity)) return true;
  return false;
}

ComposedEmail composeAlertEmail(const EmailChannelData& data, std::string_view severity,
                                const std::vector<std::string>& alertLevels, std::string_view description,
                                std::string_view subjectText, const AlertEmailSettings& settings,
                                std::chrono::system_clock::time_point now) {
  ComposedEmail mail;
  auto loaded = MailTemplate::load(settings.templatePath, settings.iconsBaseUrl);
  // An unreadable template leaves the problem text empty, just like a level that does not match.
  if (!loaded) return mail;
  MailTemplate& page = *loaded;

  std::string worstTables;
  for (const auto& trace : data.TransactionCacheList) {
    // The line break makes the text non-empty for each trace, so the later empty() test means
    // exactly that there were no traces.
    worstTables += '\n';
    worstTables += GetTraceHtmlTable(trace);
  }
  if (!levelMatches(alertLevels, severity)) return mail;
  if (page.slotCount() < kAlertMailSlots) {
    mail.problem = "the e-mail template " + settings.templatePath + " has " +
                   std::to_string(page.slotCount()) + " value slots, an alert mail needs " +
                   std::to_string(kAlertMailSlots);
    return mail;
  }

  page.setSeverityColor(get_alertColor(severity));
  // The position in this array is the slot number, so the order must follow the template's slots
  // from top to bottom. The description is escaped before its line breaks become <br>; the other
  // way round the tags themselves would be escaped.
  const std::string values[kAlertMailSlots] = {
      "Application Performance Monitoring",
      utcDateTimeFromMicros(text::toUnixMicros(now)),
      htmlEscape(data.Environment),
      htmlEscape(data.ServiceName),
      htmlEscape(data.ServiceType),
      htmlEscape(data.TransactionName),
      htmlEscape(data.TransactionUrl),
      htmlEscape(data.TransactionType),
      get_alertLevel(severity),
      htmlEscape(severity),
      replaceAll(htmlEscape(description), "\n", "<br>"),
      worstTables,
  };
  // Escaping also protects later slots: they start with ">", which an outside value can contain
  // only as "&gt;".
  for (std::size_t i = 0; i < kAlertMailSlots; ++i) page.fillSlot(i, values[i]);

  const bool metricChannel = isMetricChannel(data.ChannelName);
  // Metric channels lose the trace section even when traces were supplied, and then the
  // transaction data as well.
  if (worstTables.empty() || metricChannel) page.removeSection(kLastTransactionsStart, kLastTransactionsEnd);
  if (metricChannel) page.removeSection(kTransactionDataStart, kTransactionDataEnd);

  mail.body = page.text();
  mail.subject = alertSubject(severity, subjectText);
  mail.ok = true;
  return mail;
}

ComposedEmail Format_alert_email(const EmailChannelData& data, std::string_view severity,
                                 const std::vector<std::string>& alertLevels, std::string_view description,
                                 std::string_view subjectText, const AlertEmailSettings& settings) {
  return composeAlertEmail(data, severity, alertLevels, description, subjectText, settings,
                           std::chrono::system_clock::now());
}

} // namespace vantrel::apmalert
