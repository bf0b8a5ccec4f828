/*
 * Turns an alert and its metadata into the message for the exporter, and a channel name into a
 * release request. Both record builders take the same path: a shared helper fills the row with
 * identity, service and start time, the builder adds its own texts and type code, and a second
 * helper wraps the finished row in the envelope. Nothing is kept between calls; the current time
 * is passed in by the caller.
 */
#include "dispatch/alert_record.h"

#include <limits>

#include "dispatch/channel_names.h"
#include "traces/trace_time.h"

namespace vantrel::apmalert {

// The ranges are tested from small to large, so each test relies on the earlier ones. 1700000000,
// 1700000000000 and 1700000000000000000 all become 1700000000000000, and that value itself passes
// unchanged.
std::int64_t normalizeToMicroseconds(std::int64_t value) {
  // Zero and negative values of any size land here too. The upper bound times 1000000 still fits,
  // so only far negative values can overflow, and they saturate at the minimum.
  if (value <= 99'999'999'999) {
    std::int64_t micros = 0;
    if (__builtin_mul_overflow(value, 1'000'000, &micros)) return std::numeric_limits<std::int64_t>::min();
    return micros;
  }
  if (value < 100'000'000'000'000) return value * 1'000;
  if (value > 99'999'999'999'999'999) return value / 1'000;
  return value;
}

namespace {

// The row of an alert about a transaction of the service in `metadata`, with the transaction's
// time (or `nowSeconds` when it has none) as its start.
structs::MetricsFeed transactionAlertRow(const structs::Metadata& metadata,
                                         const structs::Transaction& transaction,
                                         const DeviceIdentity& identity, std::int64_t nowSeconds) {
  // The two sources may differ in unit: a fallback such as 1700000000 is in seconds, and the
  // normalisation below brings it to microseconds.
  const std::int64_t timestamp = transaction.timestamp != 0 ? transaction.timestamp : nowSeconds;
  // "YYYY-MM-DD hh:mm:ss" -> date and RFC 3339 in whole seconds.
  const std::string dateTime = utcDateTimeFromMicros(normalizeToMicroseconds(timestamp));
  // For "2023-11-14 22:16:40" the blank is at 10, giving "2023-11-14" and "2023-11-14T22:16:40Z".
  // Text without a blank is used whole for both fields; without that check npos + 1 would wrap to
  // 0 and the text would appear twice.
  const auto blank = dateTime.find(' ');
  const std::string startDate = dateTime.substr(0, blank);
  const std::string startTime =
      blank == std::string::npos ? dateTime : startDate + 'T' + dateTime.substr(blank + 1) + 'Z';

  structs::MetricsFeed row;
  row.device_id = identity.deviceId;
  row.use_case_id = "OAPM";
  row.environment = metadata.service.environment;
  row.hostname = metadata.system.hostname;
  row.platform = metadata.system.platform;
  row.service_name = metadata.service.name;
  row.start_date = startDate;
  row.start_time = startTime;
  row.message_type = "VANXAlert";
  return row;
}

// Takes the row by value and moves it into the feed, so the row must be complete before this call.
// The device id stands in both the envelope and the row, and is empty in both while the identity
// is unknown.
structs::MetricsMessage alertMessage(structs::MetricsFeed row, const DeviceIdentity& identity) {
  structs::MetricsMessage message;
  message.apikey = nullptr;
  message.feedid = nullptr;
  message.identifier.device_id = identity.deviceId;
  message.channel_definition_id = identity.metricsChannelDefinitionId;
  message.feed.push_back(std::move(row));
  return message;
}

} // namespace

structs::MetricsMessage buildThresholdAlertRecord(const ThresholdAlert& alert,
                                                  const structs::Metadata& metadata,
                                                  const structs::Transaction& lastWorstTransaction,
                                                  const DeviceIdentity& identity, std::int64_t nowSeconds) {
  structs::MetricsFeed row = transactionAlertRow(metadata, lastWorstTransaction, identity, nowSeconds);
  row.service_type = alert.jsonTable;
  // Memory and cpu alerts leave the endpoint empty, even if a transaction with a name is passed.
  row.endpoint_name = alert.alertType == "transaction" ? lastWorstTransaction.name : std::string();
  row.temp_15 = alertTypeCode(alert.alertType);
  row.text_a = alert.description;
  row.text_b = alert.parentChildType;
  row.text_c = alert.severity;
  row.text_d = alert.rootCause;
  return alertMessage(std::move(row), identity);
}

structs::MetricsMessage buildFailedTransactionAlertRecord(const FailedTransactionAlert& alert,
                                                          const structs::Metadata& metadata,
                                                          const structs::Transaction& transaction,
                                                          const DeviceIdentity& identity,
                                                          std::int64_t nowSeconds) {
  structs::MetricsFeed row = transactionAlertRow(metadata, transaction, identity, nowSeconds);
  row.service_type = alert.jsonTable;
  row.endpoint_name = transaction.name;
  row.temp_15 = 1;
  row.text_a = alert.title;
  // Built anew for each record, for example "web01_GET /cart", whereas a threshold alert brings
  // this text along.
  row.text_b = metadata.system.hostname + "_" + transaction.name;
  row.text_c = "high";
  row.text_d = alert.body;
  return alertMessage(std::move(row), identity);
}

ReleaseData releaseRequestFor(std::string_view channelName) {
  // The name is cut from the key for both kinds: the cart channel gives "GET /cart", a metric
  // channel an empty text.
  return ReleaseData{isMetricChannel(channelName) ? "metricset" : "transaction",
                     getTransactionNameFromCompositeKey(channelName)};
}

} // namespace vantrel::apmalert
