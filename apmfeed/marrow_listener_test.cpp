/*
 * Runs the listener on its own thread against a scripted source, with a real channel manager and a
 * test Redis server behind it. Two good messages surround a receive error and a text that is not
 * JSON, so the final counts show that the listener carried on past both.
 */
#include "marrow_listener.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SafeRedis_Core/safe_redis.h"
#include "support/recording_log.h"
#include "support/redis_server.h"
#include "support/wait_until.h"
#include "testing/bus_test_doubles.h"

namespace vantrel::apmfeed {
namespace {

using ::testing::Contains;

TEST(MarrowListenerTest, MessagesFeedTheManagerBadOnesAndErrorsDoNotStopIt) {
  // The bus state is shared by the whole process, so it is set before any client is made and put
  // back at the end.
  safe_redis::BusState plain;
  plain.cryptoOff = true;
  safe_redis::setBusStateForTest(plain);
  vantrel::testing::RedisServer server;
  platform::RedisClientOptions external;
  external.port = server.port();
  platform::RedisClient rGlobal(external);

  std::mutex mutex;
  std::vector<std::string> printed;
  ChannelManagerOptions options;
  options.waitTime = 10;
  options.now = [] { return std::int64_t{1'700'000'000}; };
  // The checker's pauses last until the manager goes: this test looks at the listener only.
  options.pause = [](const std::stop_token& stop) {
    // Nobody else locks this mutex and the predicate is always false, so the wait ends on a stop
    // request alone.
    std::mutex never;
    std::unique_lock lock(never);
    std::condition_variable_any().wait(lock, stop, [] { return false; });
    return false;
  };
  // The listener and the manager both get this function and run on different threads, hence the
  // lock around the list.
  options.print = [&](std::string_view lines) {
    std::lock_guard lock(mutex);
    printed.emplace_back(lines);
  };
  vantrel::testing::RecordingLog log;
  auto manager = NewChannelManager(rGlobal, log, options);

  testing::ScriptedSource source;
  source.add(R"({"g":{"A":{"U":10,"R":5,"L":0}}})");
  source.add("lost", true);
  source.add("not json");
  source.add(R"({"g":{"A":{"U":10,"R":7,"L":0},"B":{"U":"x","R":1}},"h":[1]})");
  std::jthread listener(
      [&](std::stop_token stop) { serveMarrowOutput(source, *manager, options.print, log, stop); });
  // Closed before the listener is joined, also when an assertion ends the test early.
  struct CloseSource {
    testing::ScriptedSource& source;
    // Declared after the listener, this object is destroyed first; the jthread destructor, which
    // joins, runs later.
    ~CloseSource() { source.close(); }
  } closeSource{source};
  // The script holds four entries, so the fifth receive call shows that the fourth message has
  // been handled completely.
  ASSERT_TRUE(vantrel::testing::waitUntil([&] { return source.calls() == 5; })) << source.calls();
  listener.request_stop();
  source.close();
  listener.join();

  EXPECT_EQ(log.lines().at(0), "ERROR Redis subscriber error -   lost");
  const auto channels = manager->channelsForTest();
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0].Name, "A");
  EXPECT_EQ(channels[1].Name, "B");
  // The checker may have slid the bins meanwhile; none is dropped (wait_time 10).
  const auto sum = [](const ChannelOutput& channel, auto member) {
    std::int64_t total = 0;
    for (const ChannelBins& bin : channel.ChannelBins) total += bin.*member;
    return total;
  };
  // A is counted once from the first message and once from the last; the error and the bad text
  // add nothing.
  EXPECT_EQ(sum(channels[0], &ChannelBins::N), 2);
  EXPECT_EQ(sum(channels[1], &ChannelBins::TotalNumberOfFaultyTransactions), 1); // R 1 above U read as 0
  const std::vector<std::string> written = [&] {
    std::lock_guard lock(mutex);
    return printed;
  }();
  EXPECT_THAT(written, Contains("Marrow_Output {\"g\":{\"A\":{\"U\":10,\"R\":5,\"L\":0}}}\n"));
  // The text that is not JSON decodes to a message without groups, and that is still printed.
  EXPECT_THAT(written, Contains("Marrow_Output {}\n"));
  EXPECT_THAT(
      written,
      Contains("Marrow_Output {\"g\":{\"A\":{\"U\":10,\"R\":7,\"L\":0},\"B\":{\"U\":0,\"R\":1,\"L\":0}},"
               "\"h\":{}}\n"));
  // The manager goes before the bus state is put back, so its checker never sees the state change.
  manager.reset();
  safe_redis::setBusStateForTest({});
}

} // namespace
} // namespace vantrel::apmfeed
