#pragma once
// The alert record for the exporter ("APPLICATION_MONITORING_METRICS_JSON"): the feed envelope
// with "apikey" and "feedid" null and one metric row that carries the alert's texts.

#include <cstdint>
#include <string>
#include <string_view>

#include "structs/feed.h"
#include "structs/metadata.h"
#include "structs/release_request.h"
#include "structs/transaction.h"

namespace vantrel::apmalert {

// A time value brought to microseconds by its size: up to 99999999999 seconds, below
// 100000000000000 milliseconds, above 99999999999999999 nanoseconds, else microseconds.
// Seconds far before the epoch saturate instead of overflowing.
std::int64_t normalizeToMicroseconds(std::int64_t value);

// What a threshold alert puts into its record.
struct ThresholdAlert {
  std::string parentChildType; // "text_b"
  std::string alertType;       // "transaction", "memory" or "cpu"; coded into "temp_15"
  std::string severity;        // "text_c"
  std::string description;     // "text_a"
  std::string rootCause;       // "text_d"
  std::string jsonTable;       // "service_type"
};

// The identity of this device on the cloud platform, as the feed-info client found it.
struct DeviceIdentity {
  std::string deviceId;
  std::string metricsChannelDefinitionId;
};

// Fills the record. The alert time is the last worst transaction's "timestamp", or `nowSeconds`
// when it is 0, normalised to microseconds.
structs::MetricsMessage buildThresholdAlertRecord(const ThresholdAlert& alert,
                                                  const structs::Metadata& metadata,
                                                  const structs::Transaction& lastWorstTransaction,
                                                  const DeviceIdentity& identity, std::int64_t nowSeconds);

// What a failed-transaction alert puts into its record.
struct FailedTransactionAlert {
  std::string title;     // "text_a"
  std::string body;      // "text_d"
  std::string jsonTable; // "service_type": the traces of the transaction's own id
};

// Fills the record of a transaction that answered 500: "text_b" is the host name + "_" + the
// transaction's name, "text_c" "high", "temp_15" 1. The time is taken as for threshold alerts.
structs::MetricsMessage buildFailedTransactionAlertRecord(const FailedTransactionAlert& alert,
                                                          const structs::Metadata& metadata,
                                                          const structs::Transaction& transaction,
                                                          const DeviceIdentity& identity,
                                                          std::int64_t nowSeconds);

// The release request of a channel: "metricset" for metric channels, else "transaction" with the
// channel's transaction name.
ReleaseData releaseRequestFor(std::string_view channelName);

} // namespace vantrel::apmalert
