/*
 * Turns each value of a channel into log lines and notifications. processData fetches the soft and
 * hard thresholds, adds the value to the channel's window and compares the window's average, not
 * the value itself, with them. Two stored flags keep a notification from repeating while the
 * average stays high, and the last notification time paces the reminders. A failed threshold
 * lookup ends the step with an error, while a failed send is only logged.
 */
#include "threshold_monitor.h"

#include <limits>

#include "alert_constants.h"
#include "number_format.h"
#include "util/text.h"

namespace vantrel::apmalert {
namespace {

// Minutes as a clock duration, saturating instead of overflowing for absurd settings.
Clock::Duration minutesToDuration(std::int64_t minutes) {
  using Minutes = std::chrono::duration<std::int64_t, std::ratio<60>>;
  // Rounded down to whole minutes, so a smaller positive count converts without overflow. With a
  // nanosecond clock the limit is 153,722,867 minutes, about 292 years.
  constexpr auto kMaxMinutes = std::chrono::duration_cast<Minutes>(Clock::Duration::max()).count();
  if (minutes >= kMaxMinutes) return Clock::Duration::max();
  return std::chrono::duration_cast<Clock::Duration>(Minutes(minutes));
}

// Go's zero time, which a state that never notified reports as its last notification.
constexpr std::string_view kZeroTime = "0001-01-01 00:00:00 +0000 UTC";

} // namespace

std::string stateText(const std::string& identifier, const StateSnapshot& snapshot) {
  std::string out = "{Identifier: " + identifier;
  out += ", isActive: ";
  out += snapshot.isActive ? "true" : "false";
  out += ", lastNotification: ";
  out +=
      snapshot.lastNotification ? text::localTimeString(*snapshot.lastNotification) : std::string(kZeroTime);
  out += ", softThresholdSent: ";
  out += snapshot.softThresholdSent ? "true" : "false";
  out += '}';
  return out;
}

ThresholdMonitor::ThresholdMonitor(DataStates& states, AlertBus& bus, NotificationSender& notifier,
                                   const Clock& clock, logging::TaskLog& log, MonitorSettings settings)
    : states_(states),
      bus_(bus),
      notifier_(notifier),
      clock_(clock),
      log_(log),
      settings_(settings),
      window_(minutesToDuration(settings.observationWindowMinutes)),
      reminderInterval_(minutesToDuration(settings.reminderIntervalMinutes)) {}

Result<Thresholds> ThresholdMonitor::GetThresholds(std::string_view channelName) {
  auto value = bus_.redis_get_key(channelName);
  if (!value) return std::move(value).error();
  auto thresholds = decodeThresholds(*value);
  if (!thresholds) return std::move(thresholds).error();
  // Both limits are adjusted before processData checks that soft is below hard, so the check sees
  // the modified values.
  thresholds->Soft = applyAlertModifier(thresholds->Soft, settings_.alertModifier);
  thresholds->Hard = applyAlertModifier(thresholds->Hard, settings_.alertModifier);
  return thresholds;
}

// Its one error is an empty name, which processData has already refused.
Result<void> ThresholdMonitor::SendReminder(std::string_view channelName, double average, double threshold) {
  if (channelName.empty()) return Error(std::string(kEmptyDataIdentifier));
  log_.info("[REMINDER] Identifier: " + std::string(channelName) + ", Average: " + text::fixed2(average) +
            ", Threshold: " + text::fixed2(threshold));
  return success();
}

Result<void> ThresholdMonitor::processData(std::string_view channelName, double value) {
  if (channelName.empty()) return Error(std::string(kEmptyChannelName));

  auto thresholds = GetThresholds(channelName);
  if (!thresholds) return Error::wrap(kThresholdsFailed, std::move(thresholds).error());
  const double soft = thresholds->Soft;
  const double hard = thresholds->Hard;
  // Written so that NaN thresholds are refused too.
  if (!(soft < hard)) {
    return Error("soft threshold (" + text::fixed2(soft) + ") must be less than hard threshold (" +
                 text::fixed2(hard) + ")");
  }

  // Reached only with usable thresholds: a value refused above creates no state and adds no point.
  DataState& state = states_.getOrCreateDataState(channelName);
  const Clock::TimePoint now = clock_.now();
  (void)state.AddDataPoint(window_, value, now);

  // Every decision below uses this snapshot, not what earlier parts of this step changed.
  const StateSnapshot before = state.GetState();
  const double average = before.average;

  // With soft 80 and hard 100, a first average of 110 sends the hard notification here and the
  // soft one below, since the snapshot still says inactive and unsent.
  if (average >= hard && !before.isActive) {
    state.SetActive(true);
    state.SetLastNotification(now);
    if (auto sent = notifier_.SendNotification(channelName, kHardNotification, average, hard); !sent) {
      log_.info(std::string(kHardNotificationFailed) + sent.error().message());
    }
  } else if (average < hard && before.isActive) {
    // Clearing both flags rearms both notifications. If the average falls from 110 to 90 with soft
    // 80 and hard 100, this step sends no soft notification because the snapshot was active; the
    // next value at 90 does.
    state.SetActive(false);
    state.SetSoftThresholdSent(false);
    log_.info("Data " + std::string(channelName) +
              " transitioned to inactive state (average: " + text::fixed2(average) + ")");
  }

  if (!before.isActive && average >= soft && !before.softThresholdSent) {
    // Set before sending and kept when the send fails, so the next value does not try again.
    state.SetSoftThresholdSent(true);
    if (auto sent = notifier_.SendNotification(channelName, kSoftNotification, average, soft); !sent) {
      log_.info(std::string(kSoftNotificationFailed) + sent.error().message());
    }
  } else if (average < soft && before.softThresholdSent) {
    state.SetSoftThresholdSent(false);
  }

  // Checked only when a value arrives. With a 30-minute interval and a hard notification at 12:00,
  // the first value at or after 12:30 reminds, even if that same step turns the state inactive.
  if (before.isActive && (!before.lastNotification || now - *before.lastNotification >= reminderInterval_)) {
    state.SetLastNotification(now);
    if (auto sent = SendReminder(channelName, average, hard); !sent) {
      log_.info(std::string(kReminderFailed) + sent.error().message());
    }
  }

  // Read again so the log line shows the flags this step left, not those it started from.
  const StateSnapshot after = state.GetState();
  log_.info(text::joinPieces("\nChannel Name - ", channelName, "\nCurrent Avg - ",
                             formatNormalNumber(average), "\nThresholds - ", formatNormalNumber(soft), " , ",
                             formatNormalNumber(hard), "\nState - ", stateText(state.identifier(), after),
                             "\n"));
  return success();
}

} // namespace vantrel::apmalert
