#pragma once
// Heartbeat alerts: an outside watcher publishes on "heartbeat" when an application stops answering
// ("Active" false) or answers again ("Active" true). Each message whose severity ("Critical" or
// "Info") is an alert level becomes a mail and then an alert record; nothing is kept per
// application.
//
// Threads: runHeartbeatNotificationSubscriber runs on its own thread [heartbeat]; it alone counts
// APM_TYPE_COUNTER up (others only read it). Sending the mail blocks this thread (per recipient up
// to 10 s per connection attempt) before the record is published.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Logging_Core/task_log.h"
#include "ai_intake.h"
#include "alert_bus.h"
#include "clock.h"
#include "dispatch/alert_flow.h"
#include "json/record.h"
#include "structs/feed.h"
#include "util/atomic_value.h"
#include "util/error.h"

namespace vantrel::apmalert {

struct HeartbeatData {
  std::string Environment;
  std::string ServiceName;
  std::string ServiceType;
  std::string Hostname;
  std::string Platfrom; // spelled as the watcher sends it
  bool Active = false;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("Environment", &HeartbeatData::Environment),
                           json::field("ServiceName", &HeartbeatData::ServiceName),
                           json::field("ServiceType", &HeartbeatData::ServiceType),
                           json::field("Hostname", &HeartbeatData::Hostname),
                           json::field("Platfrom", &HeartbeatData::Platfrom),
                           json::field("Active", &HeartbeatData::Active));
  }
};

// Whatever decodes: keys without regard to case, members of the wrong type and text that is not
// JSON leave their fields empty (so such a message reads as "down").
HeartbeatData decodeHeartbeat(std::string_view payload);

struct HeartbeatEmail {
  Clock::TimePoint compositionTime;
  std::string description; // with the outside names as they are
  std::string severity;    // "Critical" or "Info"
  std::string alertType;   // "Monitoring-<counter>"
  std::string subject;
  std::string body;
  bool ok = false;
};

// "YYYY-MM-DD" and "YYYY-MM-DDThh:mm:ss.mmmZ" of a time, in UTC.
struct FormattedTime {
  std::string date;
  std::string time;
};
FormattedTime FormatTime(Clock::TimePoint time);

class HeartbeatAlerts {
 public:
  // Every reference must outlive this object. `counter` is APM_TYPE_COUNTER. The composition time
  // comes from the flow's clock.
  HeartbeatAlerts(AlertFlow& flow, AlertBus& bus, AtomicValue<std::int64_t>& counter, logging::TaskLog& log)
      : flow_(flow), bus_(bus), counter_(counter), log_(log) {}

  // "Monitoring-" + the counter, increased first when `increase`.
  std::string getAlertType(bool increase);

  // The mail of one message; ok false (and nothing to send) when the template cannot be read, has
  // too few slots, or no level equals the severity. A down message counts up even then, unless the
  // template cannot be read.
  HeartbeatEmail Format_heartbeat_email(const HeartbeatData& data,
                                        const std::vector<std::string>& alertLevels);

  // The alert record of one composed message.
  structs::MetricsMessage generateAsync(const HeartbeatData& data, Clock::TimePoint compositionTime,
                                        std::string_view severity, std::string_view description,
                                        std::string_view alertType, std::string_view channelDefinitionId,
                                        std::string_view deviceId);

  // Composes, mails and returns the record; the error "No alert needed" when there is no mail.
  Result<structs::MetricsMessage> Trigger_heartbeat_alert(const HeartbeatData& data,
                                                          const DispatchSettings& settings,
                                                          const DeviceIdentity& identity);

  // One received message: device identity, alert, record published.
  void handle(std::string_view payload);

 private:
  AlertFlow& flow_;
  AlertBus& bus_;
  AtomicValue<std::int64_t>& counter_;
  logging::TaskLog& log_;
};

// The task: receive errors are logged and retried after a second.
void runHeartbeatNotificationSubscriber(MessageSubscription& subscription, HeartbeatAlerts& alerts,
                                        const Clock& clock, logging::TaskLog& log, std::stop_token stop = {});

} // namespace vantrel::apmalert
