/*
 * Turns one reported threshold crossing into its outgoing messages: a release request and an alert
 * record on the bus, mails for matching severity levels, and one combined log entry. Control
 * starts in dispatch, which gathers a Reason (texts, severity, worst traces) and hands it to
 * generateAlert for the sending steps. The Reason comes from the transaction or span history on
 * the bus plus traces fetched by id; metric channels get their texts from the numbers alone.
 * Failed lookups thin out the Reason but do not stop the alert. The channel's type string and the
 * device identity are kept between alerts in types_ and feedInfo_.
 */
#include "dispatch/alert_flow.h"

#include "alert_constants.h"
#include "dispatch/channel_names.h"
#include "emailModule/alert_email.h"
#include "json/encode.h"
#include "reasoning/alert_texts.h"
#include "reasoning/metric_message.h"
#include "traces/trace_client.h"
#include "traces/trace_table.h"
#include "util/ascii.h"
#include "util/time_text.h"
#include "util/value_text.h"

namespace vantrel::apmalert {

// The bus and the feed info are abstract interfaces used through references, so both must outlive
// the flow.
AlertFlow::AlertFlow(AlertBus& bus, logging::TaskLog& log, TypeStore& types, FeedInfo& feedInfo,
                     SettingsSource settings, const Clock& clock)
    : bus_(bus),
      log_(log),
      types_(types),
      feedInfo_(feedInfo),
      settings_(std::move(settings)),
      clock_(clock) {}

// buildReason also runs for a metric channel, because its worst traces are moved into the metric
// Reason. Nothing else is carried over, so the table and the last worst transaction keep their
// defaults there.
void AlertFlow::dispatch(std::string_view channelName, std::string_view notificationType, double average,
                         double threshold, const structs::Metadata& metadata) {
  // One copy of the settings serves the mail steps of this alert; the trace lookups call
  // settings_() again for themselves.
  const DispatchSettings settings = settings_();
  Reason reason = buildReason(channelName, average, threshold, notificationType, metadata);
  const std::string type = parentChildType(channelName, metadata);
  if (!isMetricChannel(channelName)) {
    generateAlert(channelName, type, getAlertTypeFromChannelName(channelName), reason, metadata, settings);
    return;
  }
  Reason metric = buildMetricsReason(channelName, average, threshold, notificationType, metadata);
  metric.worstTraces = std::move(reason.worstTraces);
  generateAlert(channelName, type, getAlertTypeFromChannelName(channelName), metric, metadata, settings);
}

// Ids whose trace cannot be fetched are skipped, so three ids with one failure give two traces.
// Only an entirely empty result is an error, which includes being called with no ids.
Result<std::vector<TransactionCache>> AlertFlow::GetWorstTransactionDetails(
    const std::vector<std::string>& ids) {
  const DispatchSettings settings = settings_();
  std::vector<TransactionCache> traces;
  for (const auto& id : ids) {
    auto trace = GetTraces(settings.traceServiceUrl, id, settings.traceLimit);
    if (trace) traces.push_back(std::move(trace).value());
  }
  if (traces.empty()) return Error(std::string(kEmptyListReturned));
  return traces;
}

// The history is read on every call: another component keeps it current.
TopWorst<structs::Transaction> AlertFlow::getTopWorstTransactionIdsAndLastWorstTransaction(
    std::string_view channelName) {
  // An unreadable or undecodable history gives an empty result instead of an error. The empty id
  // list then makes GetWorstTransactionDetails fail, and buildReason logs the warning.
  auto history = bus_.redis_get_key(kWorstHistoryKey);
  if (!history) return {};
  auto decoded = decodeTransactionHistory(*history);
  if (!decoded) return {};
  return GetTopNTransactionIdsAndTransaction(*decoded, channelName, kTopWorstCount);
}

TopWorst<structs::Span> AlertFlow::getTopWorstSpanIdsAndLastWorstSpan(std::string_view channelName) {
  auto history = bus_.redis_get_key(kWorstHistoryKey);
  if (!history) return {};
  auto decoded = decodeSpanHistory(*history);
  if (!decoded) return {};
  return GetTopNSpanIdsAndSpan(*decoded, channelName, kTopWorstCount);
}

Reason AlertFlow::buildReason(std::string_view channelName, double average, double threshold,
                              std::string_view notificationType, const structs::Metadata& metadata) {
  Reason reason;
  // Transactions are looked up under the parent channel's name, while the span lookup further down
  // uses the full channel name.
  const TopWorst<structs::Transaction> worst =
      getTopWorstTransactionIdsAndLastWorstTransaction(parentChannelName(channelName));
  log_.info(std::string(kWorstTransactionsLog) + text::toV(worst.ids));
  // This fetch gates span channels too: without a single transaction trace the span history is not
  // consulted. For a span channel these traces are then dropped in favour of the span's own.
  auto traces = GetWorstTransactionDetails(worst.ids);
  if (!traces) {
    log_.warning(std::string(kWorstTransactionsError) + traces.error().message());
    return reason;
  }

  if (!isSpanChannel(channelName)) {
    const auto info = getAlertInformation(worst.last, threshold, average, notificationType, metadata);
    reason.description = info.description;
    reason.rootCause = info.rootCause;
    reason.severity = info.severity;
    reason.worstTraces = std::move(traces).value();
  } else {
    const TopWorst<structs::Span> worstSpans = getTopWorstSpanIdsAndLastWorstSpan(channelName);
    auto spanTraces = GetWorstTransactionDetails(worstSpans.ids);
    if (!spanTraces) {
      log_.warning(std::string(kWorstTransactionsError) + spanTraces.error().message());
      return reason;
    }
    // The trace's own copy of the span is the complete one.
    structs::Span span = worstSpans.last;
    // The inner break leaves only the span loop, so this flag ends the search over the traces as
    // well. If no trace holds the id, the copy from the history is used.
    bool replaced = false;
    for (const auto& trace : *spanTraces) {
      for (const auto& candidate : trace.Spans) {
        if (candidate.id == worstSpans.last.id) {
          span = candidate;
          replaced = true;
          break;
        }
      }
      if (replaced) break;
    }
    const auto info = getSpanAlertInformation(span, threshold, average, notificationType, metadata);
    reason.description = info.description;
    reason.rootCause = info.rootCause;
    reason.severity = info.severity;
    reason.worstTraces = std::move(spanTraces).value();
  }
  // Must follow both branches, since each moves its traces into reason.worstTraces. A failed
  // conversion just leaves the table at its default.
  if (auto table = ConvertTransactionCacheToTable(reason.worstTraces))
    reason.jsonTable = std::move(table).value();
  reason.lastWorstTransaction = worst.last;
  return reason;
}

Reason AlertFlow::buildMetricsReason(std::string_view channelName, double average, double threshold,
                                     std::string_view notificationType, const structs::Metadata&) {
  Reason reason;
  reason.severity = getSeverity(notificationType, average, threshold);
  reason.description = metricSentence(getMetricMessage(channelName, average, threshold));
  reason.rootCause = reason.description;
  return reason;
}

// The first type built for a channel is stored and reused while types_ still returns it, so a
// later hostname change does not alter it. Host "web1" with identifier "cpu" gives "web1_cpu".
std::string AlertFlow::parentChildType(std::string_view channelName, const structs::Metadata& metadata) {
  if (auto stored = types_.Get(channelName)) return *stored;
  std::string type = metadata.system.hostname + "_" + getIdentifierFromChannelName(channelName);
  types_.Set(channelName, type);
  return type;
}

// Each step sends its message and returns a piece of text; the pieces are collected and logged as
// one entry at the end, after any lines the steps log themselves.
void AlertFlow::generateAlert(std::string_view channelName, std::string_view parentChildType,
                              std::string_view alertType, const Reason& reason,
                              const structs::Metadata& metadata, const DispatchSettings& settings) {
  std::string entry(kAlertLogStart);
  entry += channelName;
  entry += kAlertLogSeverity;
  entry += reason.severity;
  entry += kAlertLogDescription;
  entry += reason.description;
  entry += alertOsricCode(channelName);
  (void)identifyDevice(metadata);
  // The device lookup has to come before this call, because the record is built from
  // feedInfo_.identity().
  entry += generateSkeldAlert(parentChildType, alertType, reason, metadata);
  // Every matching entry sends: a level listed twice mails twice.
  for (const auto& level : settings.alertLevels) {
    // Only the configured level is lowercased, so "High" matches the severity "high", but the
    // severity itself must already be in lower case.
    if (text::toLower(level) == reason.severity)
      entry += generateEmailAlert(channelName, reason, metadata, settings);
  }
  entry += kAlertLogEnd;
  log_.info(entry);
}

// The bus reports no outcome to its caller, so the returned text is the same whether or not the
// publication succeeded.
std::string AlertFlow::alertOsricCode(std::string_view channelName) {
  bus_.pub_safe(APPLICATION_MONITORING_RELEASE_DATA_REDIS_TOPIC,
                json::encodeJson(releaseRequestFor(channelName)));
  return std::string(kReleaseDone);
}

std::string AlertFlow::generateSkeldAlert(std::string_view parentChildType, std::string_view alertType,
                                          const Reason& reason, const structs::Metadata& metadata) {
  // The values are matched to the members by position; swapping the first two strings would still
  // compile.
  const ThresholdAlert alert{std::string(parentChildType), std::string(alertType), reason.severity,
                             reason.description,           reason.rootCause,       reason.jsonTable};
  const auto nowSeconds = text::toUnixSeconds(clock_.now());
  const auto record = buildThresholdAlertRecord(alert, metadata, reason.lastWorstTransaction,
                                                feedInfo_.identity(), nowSeconds);
  bus_.pub_unsafe(kAlertRecordChannel, json::encodeJson(record));
  return std::string(kSkeldDone);
}

std::string AlertFlow::generateEmailAlert(std::string_view channelName, const Reason& reason,
                                          const structs::Metadata& metadata,
                                          const DispatchSettings& settings) {
  EmailChannelData data;
  data.ChannelName = std::string(channelName);
  data.Environment = metadata.service.environment;
  data.ServiceName = metadata.service.name;
  data.ServiceType = metadata.service.language.name;
  data.TransactionName = reason.lastWorstTransaction.name;
  data.TransactionUrl = reason.lastWorstTransaction.context.http.url;
  data.TransactionType = reason.lastWorstTransaction.type;
  data.Severity = reason.severity;
  data.TransactionCacheList = reason.worstTraces;
  // The result's problem and ok are handled independently: a problem is logged, and ok alone
  // decides on sending. The "true" or "false" in the returned text tells whether a mail was handed
  // to Send_email, not whether it was delivered.
  const auto mail =
      composeAlertEmail(data, reason.severity, settings.alertLevels, reason.rootCause, reason.description,
                        AlertEmailSettings{settings.templatePath, settings.iconsBaseUrl}, now());
  if (!mail.problem.empty()) log_.warning("No alert e-mail: " + mail.problem);
  if (mail.ok) Send_email(mail.body, mail.subject, settings.smtp, settings.smtpOptions);
  return std::string(kEmailDone) + (mail.ok ? "true" : "false");
}

// The lookup is repeated on each alert until apiCalled() reports true. The profile key is loaded
// first because the lookup takes it as an argument.
DeviceIdentity AlertFlow::identifyDevice(const structs::Metadata& metadata) {
  if (!feedInfo_.apiCalled()) {
    loadProfileKey();
    feedInfo_.lookUpDevice(metadata.service.environment, metadata.service.name, feedInfo_.profileKey());
  }
  return feedInfo_.identity();
}

void AlertFlow::loadProfileKey() {
  // When the key cannot be read, the profile key already held by feedInfo_ stays in use.
  if (auto profileKey = bus_.redis_get_key(kProfileKeyKey)) feedInfo_.storeProfileKey(*profileKey);
}

void AlertFlow::Send_email(std::string_view body, std::string_view subject,
                           const config::Email_Notification_Exporter& smtp, const SmtpOptions& options) {
  // Outcomes are logged one by one, so a failed one does not hide the others, and nothing is
  // returned to the alert flow.
  for (const auto& outcome : sendMailToAll(smtp, subject, body, options)) {
    if (outcome.result) {
      log_.info(text::joinPieces(kSmtpSent, outcome.recipient, "\n"));
    } else {
      log_.error(text::joinPieces(kSmtpError, outcome.result.error().message(), "\n"));
    }
  }
}

} // namespace vantrel::apmalert
