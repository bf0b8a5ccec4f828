/*
 * Runs the listeners on threads of their own against scripted sources and compares what reaches
 * the queue, the release callback and the log. The tests wait on queue pops or waitUntil rather
 * than for a fixed time. Each asks for the stop before it closes its sources, so that a receive
 * ended by the close finds the loop already told to end.
 */
#include "raw_listeners.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/recording_log.h"
#include "support/wait_until.h"
#include "testing/bus_test_doubles.h"
#include "testing/feed_test_doubles.h"

namespace vantrel::apmfeed {
namespace {

TEST(RawListenersTest, ReceiveErrorsAreLoggedAndTheListenerCarriesOn) {
  testing::ScriptedSource source;
  vantrel::testing::RecordingLog log;
  GenericQueue queue(kQueueCapacity);
  source.add("m1");
  source.add("connection lost", true);
  source.add("m2");
  source.add("refused", true);
  source.add("refused again", true); // paced from the second failure in a row
  source.add("m3");
  std::jthread listener([&](std::stop_token stop) {
    runListener(
        {texts::kRawListenerStart, texts::kRawListenerReceipt}, source, log,
        [&](std::string&& m) { return queue.push(GenericData{std::move(m)}); }, stop,
        std::chrono::milliseconds(10));
  });
  // Each pop waits for its message. A receipt is logged before the message is handed on, so once
  // m3 arrives all seven expected lines are in the log.
  for (const char* expected : {"m1", "m2", "m3"}) EXPECT_EQ(queue.pop()->Data, expected);
  listener.request_stop();
  source.close();
  listener.join();
  const std::vector<std::string> lines = log.lines();
  // The shutdown may add further lines, so only the first seven are compared.
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7),
            (std::vector<std::string>{
                "INFO Starting Nonstream AM redis listener for raw input",
                "INFO Received message on nonstream redis for AM ",
                "ERROR Redis subscriber error -   connection lost",
                "INFO Received message on nonstream redis for AM ",
                "ERROR Redis subscriber error -   refused",
                "ERROR Redis subscriber error -   refused again",
                "INFO Received message on nonstream redis for AM ",
            }));
}

// A stalled consumer blocks the listener: it stops reading the bus with the queue full, and
// every message arrives once room is made.
TEST(RawListenersTest, FullQueueHoldsTheListenerAndNothingIsDropped) {
  testing::ScriptedSource source;
  vantrel::testing::RecordingLog log;
  GenericQueue queue(kQueueCapacity);
  // With 100 places in the queue, message "100" waits inside push and the last 49 stay unread in
  // the source.
  for (int i = 0; i < 150; ++i) source.add(std::to_string(i));
  std::jthread listener([&](std::stop_token stop) { subscribeRawData(source, queue, log, stop); });
  EXPECT_TRUE(
      vantrel::testing::waitUntil([&] { return queue.size() == kQueueCapacity && source.calls() == 101; }));
  EXPECT_EQ(source.calls(), 101u); // the 101st message is held, the 102nd not yet read
  for (int i = 0; i < 150; ++i) EXPECT_EQ(queue.pop()->Data, std::to_string(i));
  listener.request_stop();
  source.close();
  listener.join();
}

TEST(RawListenersTest, EachListenerLogsItsOwnTexts) {
  testing::ScriptedSource streamSource;
  testing::ScriptedSource releaseSource;
  vantrel::testing::RecordingLog log;
  GenericQueue queue(kQueueCapacity);
  streamSource.add("s");
  releaseSource.add("r");
  // Written by the release thread without a lock, and read only after the block below, whose end
  // joins both threads.
  std::vector<std::string> released;
  {
    std::jthread stream(
        [&](std::stop_token stop) { subscribeStreamRawData(streamSource, queue, log, stop); });
    std::jthread release([&](std::stop_token stop) {
      subscribeReleaseData(
          releaseSource, log, [&](std::string&& m) { released.push_back(std::move(m)); }, stop);
    });
    EXPECT_EQ(queue.pop()->Data, "s");
    // The receipt is logged before the callback runs, so this does not yet show that "r" was
    // released; the join at the end of the block makes sure of it.
    EXPECT_TRUE(vantrel::testing::waitUntil(
        [&] { return log.count("INFO Received message on release data for AM ") == 1; }));
    stream.request_stop();
    release.request_stop();
    streamSource.close();
    releaseSource.close();
  }
  EXPECT_EQ(released, std::vector<std::string>{"r"});
  // Both listeners log this same start text, hence 2; their receipt texts tell them apart.
  EXPECT_EQ(log.count("INFO Starting Stream AM redis listener for raw input"), 2u);
  EXPECT_EQ(log.count("INFO Received message on stream redis for AM "), 1u);
}

} // namespace
} // namespace vantrel::apmfeed
