#pragma once
// The alert of one threshold crossing, after the service metadata has been read: the reason texts
// from the worst recent transactions and their traces, the release request ("ReleaseData",
// secure bus), the alert record ("APPLICATION_MONITORING_METRICS_JSON", plain) and one e-mail per
// matching alert level, in this order, then one log entry that tells what was done.
//
// Threads: threshold alerts run on the monitoring thread, one alert at a time. The
// failed-transaction flow calls GetWorstTransactionDetails, identifyDevice, alertOsricCode and
// generateEmailAlert from its processing thread and its retry workers at once, which is safe: they
// share only the bus, the log, the type store and the feed-info cells, all safe from any thread.
// An alert blocks its thread for the trace lookups (up to 5 per id list, 10 s limit each), the
// feed-info lookup and the SMTP sending (per recipient up to 10 s to connect and 10 s to send).
// Meanwhile new values wait in the channel queue (capacity 100) and, once it is full, in the
// intake's Redis connection.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Configuration_Core/config_struct.h"
#include "Logging_Core/task_log.h"
#include "alert_bus.h"
#include "alert_constants.h"
#include "clock.h"
#include "dispatch/alert_record.h"
#include "emailModule/smtp_sender.h"
#include "reasoning/worst_history.h"
#include "structs/metadata.h"
#include "structs/transaction.h"
#include "structs/transaction_cache.h"
#include "structs/type_store.h"
#include "util/error.h"

namespace vantrel::apmalert {

// What the alert texts say about one crossing.
struct Reason {
  std::string severity;
  std::string description;
  std::string rootCause;
  std::string jsonTable;
  structs::Transaction lastWorstTransaction;
  std::vector<TransactionCache> worstTraces;
};

// Module settings an alert reads when it is made.
struct DispatchSettings {
  std::vector<std::string> alertLevels{""};
  config::Email_Notification_Exporter smtp;
  std::string iconsBaseUrl;
  std::string templatePath{kEmailTemplatePath};
  std::string traceServiceUrl{vantrel::traceServiceUrl()};
  std::chrono::milliseconds traceLimit{10'000};
  SmtpOptions smtpOptions;
};

// The device identity that alert records carry, as the feed-info client learns it.
class FeedInfo {
 public:
  virtual ~FeedInfo() = default;
  // The feed info has been fetched completely once.
  virtual bool apiCalled() = 0;
  virtual std::string profileKey() = 0;
  virtual void storeProfileKey(std::string_view profileKey) = 0;
  // Asks the cloud API; on a complete answer the identity below changes.
  virtual void lookUpDevice(std::string_view environment, std::string_view serviceName,
                            std::string_view profileKey) = 0;
  virtual DeviceIdentity identity() = 0;
};

class AlertFlow {
 public:
  using SettingsSource = std::function<DispatchSettings()>;

  // Every reference must outlive the flow; `settings` is asked once per alert. `clock` gives the
  // times written into alert records and mails.
  AlertFlow(AlertBus& bus, logging::TaskLog& log, TypeStore& types, FeedInfo& feedInfo,
            SettingsSource settings, const Clock& clock);

  // Everything after the metadata: reason, parent-child type, release, record, e-mails, log.
  void dispatch(std::string_view channelName, std::string_view notificationType, double average,
                double threshold, const structs::Metadata& metadata);

  // Transaction and span channels (every channel is asked; metric channels simply find no
  // history). Empty texts when the history or every trace is missing.
  Reason buildReason(std::string_view channelName, double average, double threshold,
                     std::string_view notificationType, const structs::Metadata& metadata);
  // Host-metric channels: the metric sentence as description and root cause.
  Reason buildMetricsReason(std::string_view channelName, double average, double threshold,
                            std::string_view notificationType, const structs::Metadata& metadata);
  // The worst transactions (and the most recent of them) of a channel from the history key; empty
  // when the key cannot be read or decoded.
  TopWorst<structs::Transaction> getTopWorstTransactionIdsAndLastWorstTransaction(
      std::string_view channelName);
  // The same for the spans of a span channel: their trace ids and the most recent span.
  TopWorst<structs::Span> getTopWorstSpanIdsAndLastWorstSpan(std::string_view channelName);

  // The traces of `ids` in order; those that cannot be fetched are skipped. "empty list returned"
  // when none could.
  Result<std::vector<TransactionCache>> GetWorstTransactionDetails(const std::vector<std::string>& ids);

  // host name + "_" + identifier, made on the channel's first alert and kept from then on.
  std::string parentChildType(std::string_view channelName, const structs::Metadata& metadata);

  void generateAlert(std::string_view channelName, std::string_view parentChildType,
                     std::string_view alertType, const Reason& reason, const structs::Metadata& metadata,
                     const DispatchSettings& settings);
  std::string generateSkeldAlert(std::string_view parentChildType, std::string_view alertType,
                                 const Reason& reason, const structs::Metadata& metadata);
  std::string alertOsricCode(std::string_view channelName);
  std::string generateEmailAlert(std::string_view channelName, const Reason& reason,
                                 const structs::Metadata& metadata, const DispatchSettings& settings);
  void loadProfileKey();
  // Unless the feed info has been fetched completely, loads the profile key and asks the feed-info
  // client for the device of the metadata's service; returns the identity known afterwards.
  DeviceIdentity identifyDevice(const structs::Metadata& metadata);
  // The settings an alert made now would use.
  DispatchSettings currentSettings() const { return settings_(); }
  // The time an alert made now carries.
  Clock::TimePoint now() const { return clock_.now(); }
  // One message per recipient; each outcome logged, the password never.
  void Send_email(std::string_view body, std::string_view subject,
                  const config::Email_Notification_Exporter& smtp, const SmtpOptions& options);

 private:
  AlertBus& bus_;
  logging::TaskLog& log_;
  TypeStore& types_;
  FeedInfo& feedInfo_;
  SettingsSource settings_;
  const Clock& clock_;
};

} // namespace vantrel::apmalert
