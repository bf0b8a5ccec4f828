/*
 * Drives ThresholdMonitor through whole steps and checks what each one sends, logs and stores.
 * Harness joins the monitor to a stub bus holding the thresholds, a recording notifier, a
 * recording log and a clock that the tests advance by hand, so windows and reminder intervals pass
 * without waiting. Table-driven suites cover the state transitions, the alert modifier and refused
 * input. Single tests cover the exact log text, window edges, extreme values and a reader thread
 * polling the state during updates.
 */
#include "threshold_monitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "alert_test_doubles.h"
#include "support/recording_log.h"
#include "util/time_text.h"

namespace vantrel::apmalert {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakeClock;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::RecordingNotifier;
using testing::StubBus;
using vantrel::testing::RecordingLog;
using Call = RecordingNotifier::Call;

const Clock::TimePoint kStart = text::fromUnixMicros(1714564800250000); // 2024-05-01 12:00:00.25 UTC

// The monitor keeps references to the other members, so it is declared last: it is then built
// after them and destroyed before them.
struct Harness {
  // By default the modifier is 0, the window 10 minutes and the reminder interval 5 minutes.
  explicit Harness(MonitorSettings settings = {}) : monitor(states, bus, notifier, clock, log, settings) {}
  DataStates states;
  StubBus bus;
  RecordingNotifier notifier;
  FakeClock clock{kStart};
  RecordingLog log;
  ThresholdMonitor monitor;
};

// One value of a scenario: the clock moves on by `after`, then `value` arrives.
struct Step {
  // The tables fill these fields by position, and four of them in a row are plain bools, so
  // reordering them would still compile while changing what the scenarios expect.
  Clock::Duration after;
  double value;
  std::vector<std::string> sent; // notification types sent in this step, in order
  bool reminder = false;
  bool inactive = false; // the "transitioned to inactive state" line
  // This flag and the next are the stored state expected after the step, not events within it.
  bool active = false;
  bool softSent = false;
  std::optional<double> average = std::nullopt; // the window average, when it is not the value itself
};

struct Scenario {
  // Becomes part of the generated test name, so it must be unique within the suite and made of
  // letters, digits or underscores.
  std::string name;
  std::vector<Step> steps;
};

// Soft 50, hard 100, window 10 minutes, reminder every 5 minutes. Steps 10 minutes apart see only
// their own value in the window, so the average equals the value.
const std::vector<Scenario> kScenarios = {
    {"NormalStaysNormal", {{0s, 40, {}, false, false, false, false}}},
    {"NormalToSoft", {{0s, 70, {"soft"}, false, false, false, true}}},
    {"SoftStaysSoftWithoutNewNotice",
     {{0s, 70, {"soft"}, false, false, false, true}, {10min, 99, {}, false, false, false, true}}},
    {"SoftBackToNormalClearsFlag",
     {{0s, 70, {"soft"}, false, false, false, true},
      {10min, 49, {}, false, false, false, false},
      {10min, 60, {"soft"}, false, false, false, true}}},
    {"NormalToHardSendsHardThenSoft", {{0s, 200, {"hard", "soft"}, false, false, true, true}}},
    {"SoftToHardSendsHardOnly",
     {{0s, 70, {"soft"}, false, false, false, true}, {10min, 100, {"hard"}, false, false, true, true}}},
    {"HardStaysHardReminderNotDue",
     {{0s, 200, {"hard", "soft"}, false, false, true, true},
      {4min + 59s, 200, {}, false, false, true, true}}},
    {"HardReminderEveryFiveMinutes",
     {{0s, 200, {"hard", "soft"}, false, false, true, true},
      {5min, 200, {}, true, false, true, true},
      {4min, 200, {}, false, false, true, true},
      {1min, 200, {}, true, false, true, true}}},
    // 200 and -180 average 10: below soft.
    {"HardToNormalBelowSoftNoReminderYet",
     {{0s, 200, {"hard", "soft"}, false, false, true, true},
      {1min, -180, {}, false, true, false, false, 10}}},
    // Leaving Hard for the band between the thresholds clears both flags; the reminder that is due
    // still goes out in that step, and the next value in the band raises a new soft notice.
    {"HardToBetweenWithDueReminderThenSoftAgain",
     {{0s, 200, {"hard", "soft"}, false, false, true, true},
      {10min, 60, {}, true, true, false, false},
      {10min, 60, {"soft"}, false, false, false, true}}},
    {"HardAgainAfterRecoveryNotifiesAgain",
     {{0s, 200, {"hard", "soft"}, false, false, true, true},
      {10min, 10, {}, true, true, false, false},
      {10min, 300, {"hard", "soft"}, false, false, true, true}}},
};

class TransitionTest : public ::testing::TestWithParam<Scenario> {};

// The state builds up across the steps of one scenario, while the recorders are emptied before
// each step. An expectation on calls or log lines therefore covers one value alone, whereas the
// flags and the stamp reflect all the values so far.
TEST_P(TransitionTest, FollowsTheTable) {
  Harness h;
  h.bus.redis_set_key("chan", R"({"ct": 50, "ft": 100})");
  // The expected stamp, carried from step to step so that a step which should not stamp is checked
  // for leaving the old time in place.
  std::optional<Clock::TimePoint> lastNotification;
  int index = 0;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    h.clock.advance(step.after);
    h.notifier.calls.clear();
    h.log.clear();
    ASSERT_TRUE(h.monitor.processData("chan", step.value).ok());

    std::vector<std::string> sent;
    for (const Call& call : h.notifier.calls) {
      sent.push_back(call.type);
      EXPECT_EQ(call.channel, "chan");
      EXPECT_DOUBLE_EQ(call.average, step.average.value_or(step.value));
      EXPECT_DOUBLE_EQ(call.threshold, call.type == "hard" ? 100 : 50);
    }
    // Compares the order as well as the contents: hard has to come before soft when one value
    // crosses both.
    EXPECT_EQ(sent, step.sent);
    // Reminders go to the log and not to the notifier, so they never show up in `sent`.
    EXPECT_EQ(h.log.matching("[REMINDER]").size(), step.reminder ? 1u : 0u);
    EXPECT_EQ(h.log.matching("transitioned to inactive state").size(), step.inactive ? 1u : 0u);

    StateSnapshot state = h.states.find("chan")->GetState();
    EXPECT_EQ(state.isActive, step.active);
    EXPECT_EQ(state.softThresholdSent, step.softSent);
    EXPECT_DOUBLE_EQ(state.average, step.average.value_or(step.value));
    // Hard notifications and reminders stamp the time; soft notices and recoveries do not.
    bool stamped = std::find(step.sent.begin(), step.sent.end(), "hard") != step.sent.end() || step.reminder;
    // The clock has not moved since processData, so this is the time the step used. In
    // HardReminderEveryFiveMinutes the reminder at 5 minutes moves the stamp, so the value at 9
    // minutes is 4 minutes after it and not due, and the one at 10 minutes is exactly 5 after it
    // and due.
    if (stamped) lastNotification = h.clock.now();
    EXPECT_EQ(state.lastNotification, lastNotification);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, TransitionTest, ::testing::ValuesIn(kScenarios),
                         [](const auto& testCase) { return testCase.param.name; });

// Every step leaves the flags in agreement with the average (for values that never go from Hard
// straight to the band between the thresholds). A reader polling the state while the monitor
// drives Normal -> Soft -> Hard -> Normal over and over must never see the average of a step
// with the flags of the one before, nor one flag changed without the other.
TEST(ThresholdMonitorTest, ReadersNeverSeeHalfAStep) {
  Harness h;
  h.bus.redis_set_key("chan", R"({"ct": 50, "ft": 100})");
  // Creates the state before the reader starts, with average 10 and both flags false, so even the
  // first snapshot meets the rule checked below.
  ASSERT_TRUE(h.monitor.processData("chan", 10).ok());
  const DataState& state = *h.states.find("chan");

  std::atomic<bool> done{false};
  // Written by the reader thread alone and examined only after the join, so it needs no lock.
  std::vector<std::string> broken;
  std::thread reader([&] {
    do {
      const StateSnapshot seen = state.GetState();
      // With thresholds 50 and 100 the flags follow from the average: 10 gives neither, 70 only
      // soft, 200 both. An active state must also carry a stamp, because the step that sets the
      // flag sets the time too.
      const bool consistent = seen.isActive == (seen.average >= 100) &&
                              seen.softThresholdSent == (seen.average >= 50) &&
                              (!seen.isActive || seen.lastNotification.has_value());
      // Keeps at most five samples, enough to show a failure without flooding the output.
      if (!consistent && broken.size() < 5) broken.push_back(stateText(state.identifier(), seen));
    } while (!done.load());
  });
  // The order matters: passing through 70 first means that 200 finds the soft notice already sent
  // and adds only the hard one, and 10 then clears both flags for the next round.
  constexpr double kCycle[] = {70, 200, 10}; // Soft, Hard, Normal
  for (int i = 0; i < 30000; ++i) {
    h.clock.advance(10min); // only the new value stays in the window
    ASSERT_TRUE(h.monitor.processData("chan", kCycle[i % 3]).ok());
  }
  done.store(true);
  reader.join();
  EXPECT_THAT(broken, IsEmpty());
  // 30000 values make 10000 cycles of two notifications. The step back to 10 also has a reminder
  // due, but that is only logged.
  EXPECT_EQ(h.notifier.calls.size(), 20000u); // each cycle: one soft, one hard notification
}

TEST(ThresholdMonitorTest, LogsTheStepAndItsTransitionsInTheirExactForm) {
  Harness h;
  h.bus.redis_set_key("chan", R"({"ct": 50, "ft": 100.5})");
  ASSERT_TRUE(h.monitor.processData("chan", 70.25).ok());
  // The value 70.25 crosses soft only, which sets no stamp, so the zero time appears. The double
  // spaces are part of the expected text: a label ending in a space is followed by the separator
  // between pieces.
  EXPECT_THAT(h.log.entries(),
              ElementsAre(vantrel::testing::LogEntry{
                  "INFO",
                  "\nChannel Name -  chan \nCurrent Avg -  70.25 \nThresholds -  50  ,  100.5 "
                  "\nState -  {Identifier: chan, isActive: false, lastNotification: 0001-01-01 "
                  "00:00:00 +0000 UTC, softThresholdSent: true} \n"}));

  h.log.clear();
  h.clock.advance(10min);
  ASSERT_TRUE(h.monitor.processData("chan", 1000).ok());
  // Formatted with the same function as the log entry, so the check holds in whatever time zone
  // the test runs.
  const std::string stamp = text::localTimeString(h.clock.now());
  EXPECT_THAT(h.log.entries().back().message,
              HasSubstr("{Identifier: chan, isActive: true, lastNotification: " + stamp +
                        ", softThresholdSent: true}"));

  h.log.clear();
  h.clock.advance(10min);
  // Lands between the thresholds 10 minutes after the hard notice, so the channel turns inactive
  // while a reminder is due. The two lines and the state entry make three, and 60.004 shows as
  // 60.00 in both lines.
  ASSERT_TRUE(h.monitor.processData("chan", 60.004).ok());
  auto entries = h.log.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].message, "Data chan transitioned to inactive state (average: 60.00)");
  EXPECT_EQ(entries[1].message, "[REMINDER] Identifier: chan, Average: 60.00, Threshold: 100.50");
}

TEST(ThresholdMonitorTest, FailedNotificationsAreLoggedAndTheStepStillCounts) {
  Harness h;
  h.bus.redis_set_key("chan", R"({"ct": 50, "ft": 100})");
  h.notifier.failWith = "metadata missing";
  ASSERT_TRUE(h.monitor.processData("chan", 150).ok());
  EXPECT_THAT(h.log.matching("Error sending"),
              ElementsAre("Error sending hard threshold notification: metadata missing",
                          "Error sending soft threshold notification: metadata missing"));
  // The flags are set although both sends failed, so a further value of 150 would not send either
  // notice again.
  StateSnapshot state = h.states.find("chan")->GetState();
  EXPECT_TRUE(state.isActive);
  EXPECT_TRUE(state.softThresholdSent);
}

TEST(ThresholdMonitorTest, WindowDropsAPointExactlyTenMinutesOld) {
  Harness h;
  // Set far above the values so that no transition interferes with the window check.
  h.bus.redis_set_key("chan", R"({"ct": 1000, "ft": 2000})");
  ASSERT_TRUE(h.monitor.processData("chan", 10).ok());
  h.clock.advance(1s);
  ASSERT_TRUE(h.monitor.processData("chan", 20).ok());
  h.clock.advance(9min + 59s);
  ASSERT_TRUE(h.monitor.processData("chan", 30).ok()); // the first point is now exactly 10 min old
  DataState& state = *h.states.find("chan");
  // The window holds 20 and 30, which average 25; had the first point stayed, the result would be
  // 20.
  EXPECT_DOUBLE_EQ(state.GetState().average, 25);
  ASSERT_EQ(state.dataPointsForTest().size(), 2u);
  EXPECT_EQ(state.dataPointsForTest().front().Value, 20); // 9 min 59 s old: kept
}

// Finite values give a finite average at every step, even where their plain sum passes the range
// of a double; ordinary values keep the plain sum's exact result.
TEST(ThresholdMonitorTest, AveragesOfFiniteValuesStayFinite) {
  // Two of these sum to 3.4e308, beyond the largest double of about 1.8e308, so a plain sum would
  // become infinite.
  constexpr double kHuge = 1.7e308;
  constexpr double kMax = std::numeric_limits<double>::max();
  const struct {
    const char* name;
    std::vector<double> values;
    double average; // after the last value
  } cases[] = {
      {"ordinary values, plain sum", {40, 70}, 55},
      {"thirds", {0.1, 0.2, 0.4}, (0.1 + 0.2 + 0.4) / 3},
      {"large up then down", {kHuge, kHuge, -kHuge, -kHuge}, 0},
      {"the largest double twice", {kMax, kMax}, kMax},
      {"the lowest double twice", {-kMax, -kMax}, -kMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.bus.redis_set_key("chan", R"({"ct": 1e300, "ft": 1.5e308})");
    // The clock stands still, so every value stays in the window and the average covers the whole
    // list so far. Checking after each value also catches an overflow that a later negative value
    // would hide.
    for (const double value : c.values) {
      ASSERT_TRUE(h.monitor.processData("chan", value).ok());
      EXPECT_TRUE(std::isfinite(h.states.find("chan")->GetState().average));
    }
    EXPECT_DOUBLE_EQ(h.states.find("chan")->GetState().average, c.average);
  }
}

TEST(ThresholdMonitorTest, ObservationWindowSettingIsUsed) {
  // A one-minute window: at 59 seconds 10 and 20 average 15, and at 60 seconds the 10 is exactly
  // one minute old and drops out, leaving 20 and 30. The default window would give 20 at the end.
  Harness h(MonitorSettings{0, 1, 5});
  h.bus.redis_set_key("chan", R"({"ct": 1000, "ft": 2000})");
  ASSERT_TRUE(h.monitor.processData("chan", 10).ok());
  h.clock.advance(59s);
  ASSERT_TRUE(h.monitor.processData("chan", 20).ok());
  EXPECT_DOUBLE_EQ(h.states.find("chan")->GetState().average, 15);
  h.clock.advance(1s);
  ASSERT_TRUE(h.monitor.processData("chan", 30).ok());
  EXPECT_DOUBLE_EQ(h.states.find("chan")->GetState().average, 25);
}

struct ModifierCase {
  std::string name;
  double modifier;
  std::string stored;
  double soft; // after the modifier; NaN when the step must fail
  double hard;
  // Selects the expected outcome: when empty the step must succeed, otherwise it must fail with
  // exactly this message.
  std::string error;
};

class ModifierTest : public ::testing::TestWithParam<ModifierCase> {};

TEST_P(ModifierTest, ScalesBothThresholds) {
  const ModifierCase& c = GetParam();
  Harness h(MonitorSettings{c.modifier, 10, 5});
  h.bus.redis_set_key("chan", c.stored);
  auto thresholds = h.monitor.GetThresholds("chan");
  // Reading succeeds even for a pair in the wrong order; only processData compares soft with hard.
  ASSERT_TRUE(thresholds.ok());
  EXPECT_DOUBLE_EQ(thresholds->Soft, c.soft);
  EXPECT_DOUBLE_EQ(thresholds->Hard, c.hard);
  // Higher than every threshold in the table, so an accepted pair produces the hard notice and
  // then the soft one.
  auto step = h.monitor.processData("chan", 1e9);
  if (c.error.empty()) {
    EXPECT_TRUE(step.ok());
    ASSERT_EQ(h.notifier.calls.size(), 2u);
    EXPECT_EQ(h.notifier.calls[0].threshold, c.hard);
    EXPECT_EQ(h.notifier.calls[1].threshold, c.soft);
  } else {
    ASSERT_FALSE(step.ok());
    EXPECT_EQ(step.error().message(), c.error);
    EXPECT_EQ(h.states.size(), 0u);
  }
}

// Scaling squares the stored value, so the gap widens: with modifier 1, 50 * (0.1 * 50) is 250 and
// 100 * (0.1 * 100) is 1000. With 0.5, 10 becomes 5 while 20 stays 20. A negative modifier flips
// the signs, which puts soft above hard, and the step is refused.
INSTANTIATE_TEST_SUITE_P(
    Modifiers, ModifierTest,
    ::testing::Values(ModifierCase{"Zero", 0, R"({"ct": 50, "ft": 100})", 50, 100, ""},
                      ModifierCase{"One", 1, R"({"ct": 50, "ft": 100})", 250, 1000, ""},
                      ModifierCase{"Fraction", 0.5, R"({"CT": 10, "Ft": 20})", 5, 20, ""},
                      ModifierCase{"MinusOne", -1, R"({"ct": 50, "ft": 100})", -250, -1000,
                                   "soft threshold (-250.00) must be less than hard threshold (-1000.00)"},
                      ModifierCase{"OnlySoftKey", 0, R"({"ct": 50})", 50, 0,
                                   "soft threshold (50.00) must be less than hard threshold (0.00)"},
                      ModifierCase{"NullValue", 0, "null", 0, 0,
                                   "soft threshold (0.00) must be less than hard threshold (0.00)"}),
    [](const auto& testCase) { return testCase.param.name; });

struct BadInputCase {
  std::string name;
  std::string channel;
  std::optional<std::string> stored; // nullopt: no thresholds key
  std::string error;                 // the start of the step's error
};

class BadInputTest : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInputTest, FailsWithoutCreatingOrChangingState) {
  const BadInputCase& c = GetParam();
  Harness h;
  h.bus.redis_set_key("known", R"({"ct": 50, "ft": 100})");
  // Gives one channel a healthy state first, so the test can tell that the refused step neither
  // changed it nor added another.
  ASSERT_TRUE(h.monitor.processData("known", 70).ok());
  // For SoftEqualsHardOnKnownChannel this overwrites the thresholds of the healthy channel itself,
  // so the refusal hits a channel that already has a state.
  if (c.stored) h.bus.redis_set_key(c.channel, *c.stored);
  h.notifier.calls.clear();
  h.log.clear();

  auto step = h.monitor.processData(c.channel, 500);
  ASSERT_FALSE(step.ok());
  EXPECT_THAT(step.error().message(), ::testing::StartsWith(c.error));
  EXPECT_THAT(h.notifier.calls, IsEmpty());
  EXPECT_THAT(h.log.entries(), IsEmpty());
  EXPECT_EQ(h.states.size(), 1u);
  StateSnapshot known = h.states.find("known")->GetState();
  // Had the refused 500 entered the window of this channel, the average would be 285.
  EXPECT_DOUBLE_EQ(known.average, 70);
  EXPECT_TRUE(known.softThresholdSent);
  EXPECT_EQ(h.states.find("known")->dataPointsForTest().size(), 1u);
}

// Where the expected text stops at the prefix, the wording that follows it is left open, since
// only the start of the message is compared.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(
        BadInputCase{"EmptyName", "", std::nullopt, "channelName cannot be empty"},
        BadInputCase{"NoThresholdsKey", "other", std::nullopt, "failed to get thresholds: redis: nil"},
        BadInputCase{"ThresholdsNotJson", "other", "fifty", "failed to get thresholds: "},
        BadInputCase{"ThresholdsWrongType", "other", R"({"ct": "50", "ft": 100})",
                     "failed to get thresholds: cannot read string as number at ct"},
        BadInputCase{"ThresholdsArray", "other", "[50, 100]", "failed to get thresholds: cannot read array"},
        BadInputCase{"SoftEqualsHardOnKnownChannel", "known", R"({"ct": 100, "ft": 100})",
                     "soft threshold (100.00) must be less than hard threshold (100.00)"}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(ThresholdMonitorTest, ThresholdsAreReadAgainForEveryValue) {
  Harness h;
  h.bus.redis_set_key("chan", R"({"ct": 50, "ft": 100})");
  ASSERT_TRUE(h.monitor.processData("chan", 40).ok());
  h.bus.redis_set_key("chan", R"({"ct": 10, "ft": 100})");
  ASSERT_TRUE(h.monitor.processData("chan", 40).ok());
  // The same 40 lies below the first soft threshold and above the second, so the single notice,
  // carrying 10, proves that the new pair was used.
  EXPECT_THAT(h.notifier.calls, ElementsAre(Call{"chan", "soft", 40, 10}));
  // One read per value: keeping the thresholds between steps would lower this count.
  EXPECT_EQ(h.bus.gets(), 2);
}

TEST(ThresholdMonitorTest, ReminderNeedsAChannelName) {
  Harness h;
  auto reminder = h.monitor.SendReminder("", 1, 2);
  ASSERT_FALSE(reminder.ok());
  EXPECT_EQ(reminder.error().message(), "data identifier cannot be empty");
}

} // namespace
} // namespace vantrel::apmalert
