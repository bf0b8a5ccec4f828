#include "ai_intake.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <stop_token>
#include <string>
#include <vector>

#include "alert_test_doubles.h"
#include "support/recording_log.h"

namespace vantrel::apmalert {
namespace {

using testing::ScriptedSubscription;

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakeClock;
using testing::RecordingNotifier;
using testing::StubBus;
using vantrel::testing::LogEntry;
using vantrel::testing::RecordingLog;

// Plays back a list of receive results, then asks the task to stop.
TEST(IntakeTest, QueuesEveryChannelAndSkipsWhatCannotBeRead) {
  std::stop_source stop;
  ScriptedSubscription subscription(
      {
          std::string(R"({"g": {"a": {"L": 1, "R": 2, "U": 3}, "b": {"R": 5}}})"),
          Error("connection refused"),
          Error("connection refused"),
          std::string(),
          std::string(R"({"g": {"x": {"R": 1}, "y": {"R": "5"}}})"),
          // A value beyond the range of a double is refused with the whole message.
          std::string(R"({"g": {"x": {"R": 1}, "z": {"R": 1e400}}})"),
          std::string(R"({"g2": {"c": {"R": 7}}})"),
      },
      stop);
  ChannelQueue queue(kQueueCapacity);
  FakeClock clock(Clock::TimePoint{});
  RecordingLog log;

  subscribeMarrowOuput(subscription, queue, clock, log, stop.get_token());

  std::vector<std::pair<std::string, double>> queued;
  while (auto record = queue.tryPop()) queued.emplace_back(record->name, record->value);
  std::sort(queued.begin(), queued.begin() + 2); // one message's channels come in no fixed order
  EXPECT_EQ(queued, (std::vector<std::pair<std::string, double>>{{"a", 2}, {"b", 5}, {"c", 7}}));
  EXPECT_EQ(subscription.subscribed, 1);
  // One pause of one second per receive error.
  EXPECT_THAT(clock.slept(), ElementsAre(1s, 1s));
  EXPECT_THAT(
      log.entries(),
      ElementsAre(
          LogEntry{"INFO", "Starting to listen for channel data"},
          LogEntry{"ERROR", "Redis subscriber error -   connection refused"},
          LogEntry{"ERROR", "Redis subscriber error -   connection refused"},
          LogEntry{"WARNING", "[Data Ingestion] Error while parsing data from Marrow. Error -   Empty data"},
          LogEntry{"WARNING",
                   "[Data Ingestion] Error while parsing data from Marrow. Error -   cannot read "
                   "string as number at g.y.R"},
          LogEntry{"WARNING",
                   "[Data Ingestion] Error while parsing data from Marrow. Error -   "
                   "[json.exception.out_of_range.406] number overflow parsing '1e400'"}));
}

TEST(MonitoringTest, RunsEveryRecordAndLogsTheFailedOnes) {
  DataStates states;
  StubBus bus;
  // The value 70 queued below lies between 50 and 100, which makes one soft alert.
  bus.redis_set_key("a", R"({"ct": 50, "ft": 100})");
  RecordingNotifier notifier;
  FakeClock clock(Clock::TimePoint{});
  RecordingLog log;
  ThresholdMonitor monitor(states, bus, notifier, clock, log, MonitorSettings{});
  ChannelQueue queue(kQueueCapacity);
  ASSERT_TRUE(queue.push(Channel{"a", 70}));
  ASSERT_TRUE(queue.push(Channel{"b", 5.5}));
  ASSERT_TRUE(queue.push(Channel{"", 1}));
  queue.close();

  processQueue(queue, monitor, log);

  EXPECT_EQ(log.entries().front(), (LogEntry{"INFO", "Monitoring process started"}));
  // b has no key in the bus and the last record has an empty name; neither leaves a state, so only
  // a is counted below.
  EXPECT_THAT(log.matching("Error processing data for"),
              ElementsAre("Error processing data for {b 5.5}", "Error processing data for { 1}"));
  ASSERT_EQ(notifier.calls.size(), 1u);
  EXPECT_EQ(notifier.calls[0].type, "soft");
  EXPECT_EQ(states.size(), 1u);
}

// Values waiting in the queue are taken together and their thresholds read in one round trip;
// each still goes through its own step, in order, with the thresholds in force when it is taken.
TEST(MonitoringTest, ThresholdsOfTheWaitingValuesAreReadTogether) {
  DataStates states;
  StubBus bus;
  bus.redis_set_key("a", R"({"ct": 50, "ft": 100})");
  bus.redis_set_key("b", R"({"ct": 5, "ft": 10})");
  RecordingNotifier notifier;
  FakeClock clock(Clock::TimePoint{});
  RecordingLog log;
  ThresholdMonitor monitor(states, bus, notifier, clock, log, MonitorSettings{});
  ChannelQueue queue(1000);
  for (int i = 0; i < 250; ++i) ASSERT_TRUE(queue.push(Channel{i % 2 == 0 ? "a" : "b", 7.0 + i % 2}));
  ASSERT_TRUE(queue.push(Channel{"missing", 1}));
  queue.close();

  processQueue(queue, monitor, log);

  EXPECT_EQ(bus.batchReads(), 1);
  EXPECT_EQ(bus.gets(), 251);
  ASSERT_NE(states.find("a"), nullptr);
  EXPECT_EQ(states.find("a")->dataPointsForTest().size(), 125u);
  EXPECT_EQ(states.find("b")->dataPointsForTest().size(), 125u);
  ASSERT_EQ(notifier.calls.size(), 1u); // "b" at 8 passes its soft threshold once
  EXPECT_EQ(notifier.calls[0].channel, "b");
  EXPECT_THAT(log.matching("Error processing data for"),
              ElementsAre("Error processing data for {missing 1}"));
}

} // namespace
} // namespace vantrel::apmalert
