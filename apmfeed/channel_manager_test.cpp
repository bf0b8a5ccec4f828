#include "channel_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "SafeRedis_Core/safe_redis.h"
#include "constants.h"
#include "marrow_output.h"
#include "support/recording_log.h"
#include "support/redis_server.h"
#include "support/secure_channel_recorder.h"
#include "support/wait_until.h"

namespace vantrel::apmfeed {
namespace {

using ::testing::ElementsAre;
using vantrel::testing::RecordingLog;
using vantrel::testing::RedisServer;
using vantrel::testing::SecureChannelRecorder;
using vantrel::testing::waitUntil;
using namespace std::chrono_literals;

ChannelBins bin(std::int64_t count, double average, double faultyPercent, std::int64_t faulty) {
  return ChannelBins{faultyPercent, average, count, faulty};
}

// ---- Statistics of one bin ----

struct Value {
  double U, R, L;
};

struct StatisticsCase {
  std::string name;
  std::vector<Value> values;
  ChannelBins expected;
};

class ChannelStatisticsTest : public ::testing::TestWithParam<StatisticsCase> {};

TEST_P(ChannelStatisticsTest, BinZeroCountsAveragesAndFlagsValuesOutsideTheirBounds) {
  RecordingLog log;
  ChannelOutput channel = NewChannelOutput("svc_latency");
  for (const Value& v : GetParam().values) channel.AddNewData(v.U, v.R, v.L, log);
  ASSERT_EQ(channel.ChannelBins.size(), 1u);
  const ChannelBins& got = channel.ChannelBins[0];
  const ChannelBins& want = GetParam().expected;
  EXPECT_EQ(got.N, want.N);
  EXPECT_EQ(got.TotalNumberOfFaultyTransactions, want.TotalNumberOfFaultyTransactions);
  EXPECT_DOUBLE_EQ(got.AverageValue, want.AverageValue);
  EXPECT_DOUBLE_EQ(got.FaultyPercent, want.FaultyPercent);
  EXPECT_THAT(log.lines(), ::testing::IsEmpty()); // only "processQuery" channels are traced
}

INSTANTIATE_TEST_SUITE_P(
    Values, ChannelStatisticsTest,
    ::testing::Values(
        StatisticsCase{"FirstValue", {{10, 5, 0}}, bin(1, 5, 0, 0)},
        StatisticsCase{"JustAboveUpperWithinMargin", {{10, 10.000005, 0}}, bin(1, 10.000005, 0, 0)},
        StatisticsCase{"AboveUpperBeyondMargin", {{10, 10.001, 0}}, bin(1, 10.001, 1, 1)},
        StatisticsCase{"JustBelowLowerWithinMargin", {{10, -0.000005, 0}}, bin(1, -0.000005, 0, 0)},
        StatisticsCase{"BelowLowerBeyondMargin", {{10, -0.001, 0}}, bin(1, -0.001, 1, 1)},
        StatisticsCase{
            "RunningMeanAndShare", {{10, 2, 0}, {10, 12, 0}, {10, 4, 0}, {1, -1, 0}}, bin(4, 4.25, 0.5, 2)}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(ChannelStatisticsTest, ValuesComeAsFloatsWidenedToDoubles) {
  // 0.1 as a 32-bit float widens to 0.100000001490116...: the statistics keep the widened value,
  // and a value within the margin above its bound stays within it after the narrowing.
  RecordingLog log;
  MarrowOutputDecoder decoder;
  std::vector<ChannelBins> bins;
  for (const char* message :
       {R"({"g":{"a":{"U":1,"R":0.1,"L":0}}})", R"({"g":{"a":{"U":10,"R":10.000005,"L":0}}})",
        R"({"g":{"a":{"U":10,"R":10.001,"L":0}}})"}) {
    ChannelOutput channel = NewChannelOutput("a");
    const MarrowValues& v = decoder.decode(message).channels.at(0).values;
    channel.AddNewData(v.U, v.R, v.L, log);
    bins.push_back(channel.ChannelBins[0]);
  }
  EXPECT_EQ(bins[0].AverageValue, static_cast<double>(0.1f));
  EXPECT_NE(bins[0].AverageValue, 0.1);
  EXPECT_EQ(bins[1].TotalNumberOfFaultyTransactions, 0);
  EXPECT_EQ(bins[2].TotalNumberOfFaultyTransactions, 1);
  EXPECT_EQ(bins[2].FaultyPercent, 1);
}

TEST(ChannelStatisticsTest, ProcessQueryChannelsLogEveryValue) {
  RecordingLog log;
  ChannelOutput channel = NewChannelOutput("db.processQuery.time");
  channel.AddNewData(10, 4, 0, log);
  channel.AddNewData(10, 8, 0, log);
  channel.SlideWindow(2);
  channel.AddNewData(10, 1.5, 0, log);
  EXPECT_THAT(log.lines(), ElementsAre("INFO First Entry for new bin, db.processQuery.time",
                                       "INFO db.processQuery.time 4 4", "INFO db.processQuery.time 8 6",
                                       "INFO First Entry for new bin, db.processQuery.time",
                                       "INFO db.processQuery.time 1.5 1.5"));
}

// ---- Sliding windows ----

struct SlideCase {
  std::string name;
  std::int64_t waitTime;
  int slides;
  std::size_t binsLeft;
};

class SlideWindowTest : public ::testing::TestWithParam<SlideCase> {};

TEST_P(SlideWindowTest, KeepsWaitTimeBinsNewestFirstAndAtLeastOne) {
  RecordingLog log;
  ChannelOutput channel = NewChannelOutput("a");
  // Bin k (counted before the slides) holds k + 1 values, so each bin can be told apart.
  for (int slide = 0; slide < GetParam().slides; ++slide) {
    for (int i = 0; i <= slide; ++i) channel.AddNewData(10, 1, 0, log);
    channel.SlideWindow(GetParam().waitTime);
  }
  ASSERT_EQ(channel.ChannelBins.size(), GetParam().binsLeft);
  EXPECT_EQ(channel.ChannelBins[0], ChannelBins{});
  for (std::size_t k = 1; k < channel.ChannelBins.size(); ++k)
    EXPECT_EQ(channel.ChannelBins[k].N, GetParam().slides - static_cast<int>(k) + 1) << k;
}

INSTANTIATE_TEST_SUITE_P(Windows, SlideWindowTest,
                         ::testing::Values(SlideCase{"WaitTime3AfterFour", 3, 4, 3},
                                           SlideCase{"WaitTime3AfterOne", 3, 1, 2},
                                           SlideCase{"WaitTime1", 1, 3, 1}, SlideCase{"WaitTime0", 0, 3, 1},
                                           SlideCase{"NegativeWaitTime", -2, 2, 1}),
                         [](const auto& testCase) { return testCase.param.name; });

// ---- The manager against a real external Redis ----

// The checker's clock: it stands still, and each pause of the checker waits until the test lets
// it end (or runs free), moving the clock by one second.
class SteppedClock {
 public:
  explicit SteppedClock(std::int64_t start) : now_(start) {}

  std::int64_t now() const {
    std::lock_guard lock(mutex_);
    return now_;
  }
  bool pause(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    ++pausing_;
    changed_.notify_all();
    const bool ended = changed_.wait(lock, stop, [&] { return free_ || permits_ > 0; });
    --pausing_;
    if (!ended || stop.stop_requested()) return false;
    if (!free_) --permits_;
    ++now_;
    return true;
  }
  // Lets one pause end.
  void step() {
    std::lock_guard lock(mutex_);
    ++permits_;
    changed_.notify_all();
  }
  // Ends every pause at once from now on.
  void runFree() {
    std::lock_guard lock(mutex_);
    free_ = true;
    changed_.notify_all();
  }
  bool pausing() const {
    std::lock_guard lock(mutex_);
    return pausing_ > 0;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::int64_t now_;
  int permits_ = 0;
  int pausing_ = 0;
  bool free_ = false;
};

// What the manager writes to standard output.
class DiagnosticLines {
 public:
  void print(std::string_view lines) {
    std::lock_guard lock(mutex_);
    for (std::size_t start = 0; start < lines.size();) {
      const std::size_t end = lines.find('\n', start);
      const std::string line(lines.substr(start, end - start));
      ++counts_[line];
      if (lines_.size() < kKept) lines_.push_back(line);
      start = end + 1;
    }
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::size_t count(std::string_view line) const {
    std::lock_guard lock(mutex_);
    const auto it = counts_.find(std::string(line));
    return it == counts_.end() ? 0 : it->second;
  }

 private:
  static constexpr std::size_t kKept = 1000;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::map<std::string, std::size_t> counts_;
};

enum class Bus { kEnciphered, kPlain };

class ChannelManagerTest : public ::testing::TestWithParam<Bus> {
 protected:
  static constexpr std::int64_t kStart = 1'700'000'000;

  // The bus is set up before the members that use it, and reset after them.
  struct BusSetting {
    explicit BusSetting(Bus bus) {
      safe_redis::BusState state;
      state.cryptoOff = bus == Bus::kPlain;
      state.Secret_key = "channel0123456789abcdef0123456789abcdef";
      safe_redis::setBusStateForTest(state);
    }
    ~BusSetting() { safe_redis::setBusStateForTest({}); }
  };

  static platform::RedisClientOptions external(int port) {
    platform::RedisClientOptions options;
    options.port = port;
    options.db = 3; // the statistics live in whichever database apm-config.json names
    return options;
  }

  std::unique_ptr<ChannelManager> makeManager(std::int64_t waitTime) {
    ChannelManagerOptions options;
    options.waitTime = waitTime;
    options.now = [this] { return clock_.now(); };
    options.pause = [this](const std::stop_token& stop) { return clock_.pause(stop); };
    options.print = [this](std::string_view lines) { out_.print(lines); };
    return NewChannelManager(rGlobal_, log_, std::move(options));
  }
  void setAlertTime(std::string_view value) {
    ASSERT_TRUE(safe_redis::Set(kAlertTimeKey, value, 0ms, safe_redis::Custom_encrypt, rGlobal_).ok());
  }
  void add(ChannelManager& manager, std::string_view message) {
    manager.addMessage(decoder_.decode(message));
  }
  // Waits until `count` publications arrived and the checker waits on its clock.
  bool publishedAndPausing(std::size_t count) {
    return waitUntil([&] { return published_.count() == count && clock_.pausing(); });
  }

  BusSetting bus_{GetParam()};
  RedisServer server_;
  platform::RedisClient rGlobal_{external(server_.port())};
  SecureChannelRecorder published_{kChannelStatisticsChannel, rGlobal_};
  SteppedClock clock_{kStart};
  DiagnosticLines out_;
  RecordingLog log_;
  MarrowOutputDecoder decoder_;
};

std::string busName(const ::testing::TestParamInfo<Bus>& info) {
  return info.param == Bus::kEnciphered ? "Enciphered" : "Plain";
}

constexpr std::string_view kEmptyBin =
    R"({"FaultyPercent":0,"Average":0,"Count":0,"totalNumberOfFaultyTransactions":0})";

TEST_P(ChannelManagerTest, WithAlertTimeUnsetPublishesTwiceThenWaitsForANewOne) {
  auto manager = makeManager(3);
  add(*manager, R"({"g":{"A":{"U":10,"R":5,"L":0},"B":{"U":1,"R":3,"L":0}}})");
  manager->startThread();

  // The failed read at the start sets the publication time to now; the failed read after the
  // publication counts as 0, which differs, so a second publication follows at once.
  ASSERT_TRUE(publishedAndPausing(2)) << published_.count();
  const std::string first =
      R"([{"Name":"A","ChannelBins":[{"FaultyPercent":0,"Average":5,"Count":1,"totalNumberOfFaultyTransactions":0}]},)"
      R"({"Name":"B","ChannelBins":[{"FaultyPercent":1,"Average":3,"Count":1,"totalNumberOfFaultyTransactions":1}]}])";
  const std::string second =
      R"([{"Name":"A","ChannelBins":[)" + std::string(kEmptyBin) +
      R"(,{"FaultyPercent":0,"Average":5,"Count":1,"totalNumberOfFaultyTransactions":0}]},)"
      R"({"Name":"B","ChannelBins":[)" +
      std::string(kEmptyBin) +
      R"(,{"FaultyPercent":1,"Average":3,"Count":1,"totalNumberOfFaultyTransactions":1}]}])";
  EXPECT_THAT(published_.messages(), ElementsAre(first, second));
  EXPECT_THAT(out_.lines(), ElementsAre("", "publishing to alert", first, "", "publishing to alert", second,
                                        "waiting on new alarm time"));

  // Still unset: one more waiting line per second, no publication.
  clock_.step();
  ASSERT_TRUE(waitUntil([&] { return out_.count("waiting on new alarm time") == 2 && clock_.pausing(); }));
  EXPECT_EQ(published_.count(), 2u);

  // Each new value (here in the past) triggers exactly one publication.
  add(*manager, R"({"g":{"A":{"U":10,"R":7,"L":0}}})");
  setAlertTime("12");
  clock_.step();
  ASSERT_TRUE(publishedAndPausing(3));
  setAlertTime("13");
  clock_.step();
  ASSERT_TRUE(publishedAndPausing(4));
  const auto channels = manager->channelsForTest();
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_THAT(channels[0].ChannelBins, ElementsAre(ChannelBins{}, ChannelBins{}, bin(1, 7, 0, 0)));
  EXPECT_EQ(nlohmann::json::parse(published_.messages().back())[0]["ChannelBins"].size(), 3u);
}

TEST_P(ChannelManagerTest, AFutureAlertTimeIsCountedDownThenPublishedOnce) {
  setAlertTime(std::to_string(kStart + 2));
  auto manager = makeManager(2);
  manager->startThread();
  // No channel yet: the checker waits for one before it looks at the time.
  ASSERT_TRUE(waitUntil([&] { return clock_.pausing(); }));
  add(*manager, R"({"g":{"A":{"U":10,"R":5,"L":0}}})");
  clock_.step();
  // The wait for a channel took a second: one left.
  ASSERT_TRUE(waitUntil([&] { return out_.count("seconds until publishing: 1") == 1 && clock_.pausing(); }));
  EXPECT_EQ(published_.count(), 0u);
  clock_.step();
  ASSERT_TRUE(publishedAndPausing(1));
  EXPECT_THAT(out_.lines(), ElementsAre("seconds until publishing: 1", "", "publishing to alert",
                                        published_.messages()[0], "waiting on new alarm time"));

  // A text that is not a number counts as 0: a new time, in the past, so published at once.
  setAlertTime("soon");
  clock_.step();
  ASSERT_TRUE(publishedAndPausing(2));
  // A time far in the future is counted down without end; values still arrive meanwhile.
  setAlertTime("9223372036854775807");
  clock_.step();
  ASSERT_TRUE(waitUntil([&] { return out_.count("seconds until publishing: 9223372035154775803") == 1; }));
  add(*manager, R"({"g":{"A":{"U":10,"R":5,"L":0}}})");
  EXPECT_EQ(manager->channelsForTest()[0].ChannelBins[0].N, 1);
  EXPECT_EQ(published_.count(), 2u);
}

TEST_P(ChannelManagerTest, OnlyOneCheckerEverRuns) {
  const auto threads = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator());
  };
  auto manager = makeManager(1);
  const auto before = threads();
  std::vector<std::jthread> starters;
  for (int i = 0; i < 4; ++i) starters.emplace_back([&] { manager->startThread(); });
  starters.clear(); // joined: every start has returned
  manager->startThread();
  // The starters leave the task list shortly after they are joined; a second checker never would.
  EXPECT_TRUE(waitUntil([&] { return threads() == before + 1; })) << threads() - before;
}

// The listener keeps adding values and channels while the checker publishes: every value shows
// up exactly once, in bin 0 of one publication or of the bins left at the end.
TEST_P(ChannelManagerTest, ValuesAddedWhileTheCheckerPublishesAreNeverLost) {
  constexpr int kMessages = 1000;
  // Message m names channels c0 ... up to c1199; new ones keep coming for most of the run.
  const auto channelsIn = [](int m) { return 1 + (m * 7) % 1200; };
  auto manager = makeManager(2);
  clock_.runFree();
  std::int64_t added = 0;
  std::atomic<bool> listening{true};
  std::jthread listener([&] {
    MarrowOutputDecoder decoder;
    for (int m = 0; m < kMessages; ++m) {
      std::string message = R"({"g":{)";
      const int channels = channelsIn(m);
      for (int c = 0; c < channels; ++c) {
        if (c > 0) message += ',';
        message += "\"c" + std::to_string(c) + "\":{\"U\":1,\"R\":0.5,\"L\":0}";
      }
      message += "}}";
      manager->startThread();
      manager->addMessage(decoder.decode(message));
      added += channels;
    }
    listening = false;
  });
  // New schedules for as long as the listener adds: the checker publishes as often as it can.
  std::int64_t alertTime = 1;
  for (; listening; ++alertTime) setAlertTime(std::to_string(alertTime));
  listener.join();
  setAlertTime(std::to_string(alertTime));
  // Two waiting lines after the last change: the checker has read it and published for it.
  const std::size_t waited = out_.count("waiting on new alarm time");
  ASSERT_TRUE(waitUntil([&] { return out_.count("waiting on new alarm time") >= waited + 2; }));
  const std::size_t publications = out_.count("publishing to alert");
  ASSERT_TRUE(waitUntil([&] { return published_.count() == publications; }));
  EXPECT_GE(publications, 2u);

  std::int64_t counted = 0;
  for (const std::string& text : published_.messages()) {
    for (const auto& channel : nlohmann::json::parse(text))
      counted += channel["ChannelBins"][0]["Count"].get<int>();
  }
  const auto channels = manager->channelsForTest();
  for (const ChannelOutput& channel : channels) counted += channel.ChannelBins[0].N;
  EXPECT_EQ(counted, added);
  EXPECT_EQ(channels.size(), 1200u);
}

INSTANTIATE_TEST_SUITE_P(Bus, ChannelManagerTest, ::testing::Values(Bus::kEnciphered, Bus::kPlain), busName);

} // namespace
} // namespace vantrel::apmfeed
