#pragma once
// The threshold state machine: every channel value of the AI engine's output passes through
// processData, which keeps the channel's sliding window and decides on soft and hard
// notifications, reminders and the return to normal. There are no timers: every decision is taken
// when a value arrives.
//
// Threads: processData runs on the one monitoring thread, so steps never overlap and a channel's
// values are handled in arrival order. The states (DataStates) may be read from other threads:
// each step changes its state in one locked update, and the notifications it decided on are sent
// afterwards, outside the state's lock.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Logging_Core/task_log.h"
#include "alert_bus.h"
#include "clock.h"
#include "notification_sender.h"
#include "structs/data_state.h"
#include "thresholds.h"
#include "util/error.h"

namespace vantrel::apmalert {

struct MonitorSettings {
  double alertModifier = 0;                   // ALERT_MODIFIER_MULTIPLIER
  std::int64_t observationWindowMinutes = 10; // OBSERVATION_WINDOW_MINUTES
  std::int64_t reminderIntervalMinutes = 5;   // REMINDER_INTERVAL_MINUTES
};

class ThresholdMonitor {
 public:
  // Every reference must outlive the monitor.
  ThresholdMonitor(DataStates& states, AlertBus& bus, NotificationSender& notifier, const Clock& clock,
                   logging::TaskLog& log, MonitorSettings settings);

  // One step for one value: thresholds read (one GET), window updated, notifications sent, state
  // entry logged. Fails, leaving every state untouched, for an empty name, unreadable thresholds
  // or soft >= hard; failed notifications are logged and do not fail the step.
  Result<void> processData(std::string_view channelName, double value);
  // The same step with the channel's thresholds already read (readThresholds).
  Result<void> processData(std::string_view channelName, double value, Result<Thresholds> thresholds);

  // The channel's (soft, hard) thresholds with the alert modifier applied.
  Result<Thresholds> GetThresholds(std::string_view channelName);
  // GetThresholds of each channel, read in one round trip: one result per name, in order.
  std::vector<Result<Thresholds>> readThresholds(std::span<const std::string_view> channelNames);

  // Logs the reminder of a channel that stays at or above its hard threshold.
  Result<void> SendReminder(std::string_view channelName, double average, double threshold);

 private:
  DataStates& states_;
  AlertBus& bus_;
  NotificationSender& notifier_;
  const Clock& clock_;
  logging::TaskLog& log_;
  const MonitorSettings settings_;
  const Clock::Duration window_;
  const Clock::Duration reminderInterval_;

  Result<Thresholds> thresholdsFrom(Result<std::string> value) const;
};

// "{Identifier: a, isActive: true, lastNotification: <local time>, softThresholdSent: true}"
std::string stateText(const std::string& identifier, const StateSnapshot& snapshot);

} // namespace vantrel::apmalert
