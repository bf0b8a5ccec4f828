/*
 * Turns each channel value into one step of a threshold state machine and carries out what that
 * step decided. processData reads and scales the thresholds, refuses a badly ordered pair, then
 * has the channel's DataState apply decideTransition to the average of the updated window. The
 * decision comes back as a set of notices, which become notifier calls or log lines in the order
 * hard, inactive, soft, reminder. A log entry with the resulting state ends each successful step.
 */
#include "threshold_monitor.h"

#include <limits>

#include "alert_constants.h"
#include "util/number_text.h"
#include "util/time_text.h"
#include "util/value_text.h"

namespace vantrel::apmalert {
namespace {

// Minutes as a clock duration, saturating instead of overflowing for absurd settings.
Clock::Duration minutesToDuration(std::int64_t minutes) {
  using Minutes = std::chrono::duration<std::int64_t, std::ratio<60>>;
  // The longest clock duration, cut to whole minutes: a smaller positive setting converts without
  // overflow, and one at or above this limit becomes the maximum.
  constexpr auto kMaxMinutes = std::chrono::duration_cast<Minutes>(Clock::Duration::max()).count();
  if (minutes >= kMaxMinutes) return Clock::Duration::max();
  return std::chrono::duration_cast<Clock::Duration>(Minutes(minutes));
}

// The zero time (year 1, UTC), which a state that never notified reports as its last notification.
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
  return thresholdsFrom(bus_.redis_get_key(channelName));
}

std::vector<Result<Thresholds>> ThresholdMonitor::readThresholds(
    std::span<const std::string_view> channelNames) {
  std::vector<Result<std::string>> values = bus_.redis_get_keys(channelNames);
  std::vector<Result<Thresholds>> thresholds;
  thresholds.reserve(values.size());
  // A channel whose value is missing or malformed gets its own error here and does not fail the
  // others.
  for (Result<std::string>& value : values) thresholds.push_back(thresholdsFrom(std::move(value)));
  return thresholds;
}

Result<Thresholds> ThresholdMonitor::thresholdsFrom(Result<std::string> value) const {
  if (!value) return std::move(value).error();
  auto thresholds = decodeThresholds(*value);
  if (!thresholds) return std::move(thresholds).error();
  // Single and batched reads both pass through here, so they scale alike: with a modifier of 1, a
  // stored 50 and 100 become 250 and 1000.
  thresholds->Soft = applyAlertModifier(thresholds->Soft, settings_.alertModifier);
  thresholds->Hard = applyAlertModifier(thresholds->Hard, settings_.alertModifier);
  return thresholds;
}

Result<void> ThresholdMonitor::SendReminder(std::string_view channelName, double average, double threshold) {
  if (channelName.empty()) return Error(std::string(kEmptyDataIdentifier));
  log_.info("[REMINDER] Identifier: " + std::string(channelName) + ", Average: " + text::fixed2(average) +
            ", Threshold: " + text::fixed2(threshold));
  return success();
}

namespace {

// The thresholds and the time of one step.
struct StepInput {
  double soft = 0;
  double hard = 0;
  Clock::TimePoint now;
  Clock::Duration reminderInterval{};
};

// The transition of one value, decided from the snapshot taken after the value was added: every
// test reads that snapshot, never what an earlier part of the same step changed.
Transition decideTransition(const StateSnapshot& before, const StepInput& in) {
  // Starts from the current flags and stamp with no notices, so whatever the tests below leave
  // alone carries over.
  Transition next{before.isActive, before.softThresholdSent, before.lastNotification, {}};
  const double average = before.average;

  // Fires only on a crossing: an average that stays at or above hard changes nothing here, and one
  // equal to hard counts as reached.
  if (average >= in.hard && !before.isActive) {
    next.isActive = true;
    next.lastNotification = in.now;
    next.notices.hard = true;
  } else if (average < in.hard && before.isActive) {
    next.isActive = false;
    // Leaving hard also forgets the soft notice. With thresholds 50 and 100, a drop from 200 to 60
    // sends no soft notice in this step, because the snapshot is still active, but the next value
    // in the band sends one.
    next.softThresholdSent = false;
    next.notices.inactive = true;
  }

  // A jump from normal to 200 sends both notices in one step, since the snapshot is not yet active
  // even though `next` already is.
  if (!before.isActive && average >= in.soft && !before.softThresholdSent) {
    next.softThresholdSent = true;
    next.notices.soft = true;
  } else if (average < in.soft && before.softThresholdSent) {
    next.softThresholdSent = false;
  }

  // The step that enters hard adds no reminder, while the step that leaves it still sends one that
  // is due. The interval is inclusive: with 5 minutes, a gap of exactly 5 is due.
  if (before.isActive &&
      (!before.lastNotification || in.now - *before.lastNotification >= in.reminderInterval)) {
    next.lastNotification = in.now;
    next.notices.reminder = true;
  }
  return next;
}

} // namespace

Result<void> ThresholdMonitor::processData(std::string_view channelName, double value) {
  if (channelName.empty()) return Error(std::string(kEmptyChannelName));
  return processData(channelName, value, GetThresholds(channelName));
}

Result<void> ThresholdMonitor::processData(std::string_view channelName, double value,
                                           Result<Thresholds> thresholds) {
  if (channelName.empty()) return Error(std::string(kEmptyChannelName));
  if (!thresholds) return Error::wrap(kThresholdsFailed, std::move(thresholds).error());
  const double soft = thresholds->Soft;
  const double hard = thresholds->Hard;
  // Written so that NaN thresholds are refused too.
  if (!(soft < hard)) {
    return Error("soft threshold (" + text::fixed2(soft) + ") must be less than hard threshold (" +
                 text::fixed2(hard) + ")");
  }

  // Creates the state on first use, so it must follow the checks above; otherwise a refused step
  // would leave an entry behind.
  DataState& state = states_.getOrCreateDataState(channelName);
  const StepInput input{soft, hard, clock_.now(), reminderInterval_};
  const AppliedStep step = state.apply(input.now, value, window_, [&input](const StateSnapshot& before) {
    return decideTransition(before, input);
  });
  const double average = step.before.average;

  // The notices do I/O, so they go out after the state's lock is released.
  if (step.notices.hard) {
    // The new flags are already stored by now, so a failed send is not retried with the next
    // value: the channel has to fall below hard and cross it again.
    if (auto sent = notifier_.SendNotification(channelName, kHardNotification, average, hard); !sent) {
      log_.info(std::string(kHardNotificationFailed) + sent.error().message());
    }
  }
  if (step.notices.inactive) {
    log_.info("Data " + std::string(channelName) +
              " transitioned to inactive state (average: " + text::fixed2(average) + ")");
  }
  if (step.notices.soft) {
    if (auto sent = notifier_.SendNotification(channelName, kSoftNotification, average, soft); !sent) {
      log_.info(std::string(kSoftNotificationFailed) + sent.error().message());
    }
  }
  if (step.notices.reminder) {
    if (auto sent = SendReminder(channelName, average, hard); !sent) {
      log_.info(std::string(kReminderFailed) + sent.error().message());
    }
  }

  // Logs the state the step returned instead of reading it again, so the entry describes exactly
  // this step.
  log_.info(text::joinPieces("\nChannel Name - ", channelName, "\nCurrent Avg - ",
                             text::formatNormalNumber(average), "\nThresholds - ",
                             text::formatNormalNumber(soft), " , ", text::formatNormalNumber(hard),
                             "\nState - ", stateText(state.identifier(), step.after), "\n"));
  return success();
}

} // namespace vantrel::apmalert
