/*
 * Turns a heartbeat payload into an alert mail and then an alert record for the bus. The
 * subscriber loop gives each payload to handle, which decodes it, gets the device identity and
 * calls Trigger_heartbeat_alert; that composes the mail, builds the record from the same composed
 * values, sends the mail and hands the record back for publishing. A mail whose ok is false ends
 * the path before anything is sent or published. Between messages the code here carries over just
 * counter_, which getAlertType raises for down messages.
 */
#include "heartbeatModule/heartbeat.h"

#include "alert_constants.h"
#include "emailModule/alert_email.h"
#include "emailModule/mail_template.h"
#include "json/decode.h"
#include "json/encode.h"
#include "traces/html_escape.h"
#include "traces/trace_time.h"
#include "util/time_text.h"

namespace vantrel::apmalert {
namespace {

// One more than the highest slot index filled below, which is 10. The slotCount check relies on
// it, so it must grow with any higher fillSlot index.
constexpr std::size_t kHeartbeatMailSlots = 11;

// Built twice per mail: with asIs for the subject and the record, with htmlEscape for the HTML
// body.
struct Texts {
  std::string subject;
  std::string description;
};

// The subject text and description of a message; `escape` is applied to every outside name.
template <typename Escape>
Texts heartbeatTexts(const HeartbeatData& data, std::string_view when, Escape escape) {
  const std::string e = escape(data.Environment);
  const std::string s = escape(data.ServiceName);
  const std::string h = escape(data.Hostname);
  const std::string who = s + " - (hostname - " + h + ")";
  if (data.Active) {
    // The trailing space survives into the finished mail subject, just before the bracket that
    // closes it, as in "[Info - [prod] shop - (hostname - web01) has recovered ]".
    return Texts{"[" + e + "] " + who + " has recovered ",
                 "The application " + who + " in the " + e +
                     " environment has recovered from unresponsive or down state as of " + std::string(when) +
                     " UTC. "};
  }
  return Texts{"[" + e + "] " + who + " is unresponsive or down ",
               "The application " + who + " in the " + e +
                   " environment has been detected as unresponsive or down as of " + std::string(when) +
                   " UTC. "};
}

std::string asIs(std::string_view text) {
  return std::string(text);
}

} // namespace

HeartbeatData decodeHeartbeat(std::string_view payload) {
  HeartbeatData data;
  (void)json::decodeJson(data, payload); // what decoded is used, the rest stays empty
  return data;
}

// The date is cut from the full text at the 'T', so both parts name the same UTC day:
// "2023-11-14T22:13:20.123Z" gives "2023-11-14".
FormattedTime FormatTime(Clock::TimePoint time) {
  std::string full = text::rfc3339Utc(time, 3);
  return FormattedTime{full.substr(0, full.find('T')), full};
}

std::string HeartbeatAlerts::getAlertType(bool increase) {
  // A counter that was never stored reads as 0, so the first down message gets number 1. Down,
  // down, up gives Monitoring-1, Monitoring-2, Monitoring-2: a recovery repeats the latest number.
  // Load and store are separate steps, so a second writer could make two messages share a number.
  std::int64_t value = counter_.loadOr(0);
  if (increase) counter_.store(++value); // only this task writes the counter
  return std::string(kMonitoringTypePrefix) + std::to_string(value);
}

HeartbeatEmail HeartbeatAlerts::Format_heartbeat_email(const HeartbeatData& data,
                                                       const std::vector<std::string>& alertLevels) {
  HeartbeatEmail mail;
  // Taken once and used for the mail text and, through generateAsync, for the record, so both name
  // the same moment.
  mail.compositionTime = flow_.now();
  const DispatchSettings settings = flow_.currentSettings();
  auto loaded = MailTemplate::load(settings.templatePath, settings.iconsBaseUrl);
  if (!loaded) return mail;
  MailTemplate& page = *loaded;

  const std::string when = utcDateTimeFromMicros(text::toUnixMicros(mail.compositionTime));
  const Texts plain = heartbeatTexts(data, when, asIs);
  mail.description = plain.description;
  mail.severity = data.Active ? "Info" : "Critical";
  // Must stay ahead of the two checks below, because a down message that no level matches still
  // uses up a number.
  mail.alertType = getAlertType(!data.Active);
  if (!levelMatches(alertLevels, mail.severity)) return mail;
  if (page.slotCount() < kHeartbeatMailSlots) {
    log_.warning("No heartbeat e-mail: the e-mail template " + settings.templatePath + " has " +
                 std::to_string(page.slotCount()) + " value slots, a heartbeat mail needs " +
                 std::to_string(kHeartbeatMailSlots));
    return mail;
  }

  // The body is HTML and needs escaped names; mail.description keeps the plain ones for the
  // record.
  const Texts escaped = heartbeatTexts(data, when, htmlEscape);
  page.setSeverityColor(get_alertColor(mail.severity));
  page.fillSlot(0, "Application Performance Monitoring");
  page.fillSlot(1, when);
  page.fillSlot(2, htmlEscape(data.Environment));
  page.fillSlot(3, htmlEscape(data.ServiceName));
  page.fillSlot(4, htmlEscape(data.ServiceType));
  // Slots 5 and 6 are not filled for a heartbeat, hence the jump from 4 to 7.
  page.fillSlot(7, kHeartbeatTransactionType);
  page.fillSlot(8, data.Active ? "Info" : "Error");
  page.fillSlot(9, mail.severity);
  page.fillSlot(10, escaped.description);
  // HeartbeatData has no transactions to show, so both transaction sections are cut out.
  page.removeSection(kLastTransactionsStart, kLastTransactionsEnd);
  page.removeSection(kTransactionDataStart, kTransactionDataEnd);
  mail.body = page.text();
  mail.subject = alertSubject(mail.severity, plain.subject);
  // Set last, so that every earlier return leaves it false.
  mail.ok = true;
  return mail;
}

// Runs synchronously and returns a message with a single feed row. Row fields not set here keep
// their defaults, which the encoded record shows as empty strings or zeros, for example region and
// temp_1.
structs::MetricsMessage HeartbeatAlerts::generateAsync(
    const HeartbeatData& data, Clock::TimePoint compositionTime, std::string_view severity,
    std::string_view description, std::string_view alertType, std::string_view channelDefinitionId,
    std::string_view deviceId) {
  const FormattedTime time = FormatTime(compositionTime);
  structs::MetricsFeed row;
  row.device_id = std::string(deviceId);
  row.use_case_id = "OAPM";
  row.environment = data.Environment;
  row.hostname = data.Hostname;
  row.platform = data.Platfrom;
  row.service_name = data.ServiceName;
  row.service_type = data.ServiceType;
  row.start_date = time.date;
  row.start_time = time.time;
  row.message_type = "VANXAlert";
  // heartbeatTexts adds no such tags itself, so they can come in only through the outside names; a
  // service called "<b>shop</b>" is recorded as "shop".
  row.text_a = replaceAll(replaceAll(description, "<b>", ""), "</b>", "");
  row.text_b = std::string(alertType);
  row.text_c = std::string(severity);

  structs::MetricsMessage message;
  message.apikey = nullptr;
  message.feedid = nullptr;
  message.identifier.device_id = std::string(deviceId);
  message.channel_definition_id = std::string(channelDefinitionId);
  message.feed.push_back(std::move(row));
  return message;
}

Result<structs::MetricsMessage> HeartbeatAlerts::Trigger_heartbeat_alert(const HeartbeatData& data,
                                                                         const DispatchSettings& settings,
                                                                         const DeviceIdentity& identity) {
  log_.info(kHeartbeatAlertLog);
  const HeartbeatEmail mail = Format_heartbeat_email(data, settings.alertLevels);
  if (!mail.ok) return Error(std::string(kNoAlertNeeded));
  auto record = generateAsync(data, mail.compositionTime, mail.severity, mail.description, mail.alertType,
                              identity.metricsChannelDefinitionId, identity.deviceId);
  // The record is complete by now, and no result of the sending is looked at here, so it does not
  // tell whether the mail arrived.
  flow_.Send_email(mail.body, mail.subject, settings.smtp, settings.smtpOptions);
  return record;
}

void HeartbeatAlerts::handle(std::string_view payload) {
  const HeartbeatData data = decodeHeartbeat(payload);
  // The identity lookup gets just environment and service name, both empty if nothing decoded. It
  // comes before the level check, so it also runs for messages that end without an alert.
  structs::Metadata service;
  service.service.environment = data.Environment;
  service.service.name = data.ServiceName;
  const DeviceIdentity identity = flow_.identifyDevice(service);
  auto record = Trigger_heartbeat_alert(data, flow_.currentSettings(), identity);
  if (!record) return; // no alert needed
  bus_.pub_unsafe(kAlertRecordChannel, json::encodeJson(*record));
}

// Payloads must reach handle one after another, since getAlertType relies on a single writer. The
// callback returns true even when a message led to no alert.
void runHeartbeatNotificationSubscriber(MessageSubscription& subscription, HeartbeatAlerts& alerts,
                                        const Clock& clock, logging::TaskLog& log, std::stop_token stop) {
  log.info(kHeartbeatStartedLog);
  receiveEach(subscription, clock, log, kErrorReceiveLog, stop, [&](const std::string& payload) {
    alerts.handle(payload);
    return true;
  });
}

} // namespace vantrel::apmalert
