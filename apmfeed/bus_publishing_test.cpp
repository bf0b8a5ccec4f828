#include "bus_publishing.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "feed_envelope.h"
#include "json/encode.h"
#include "support/recording_log.h"
#include "testing/bus_test_doubles.h"
#include "testing/feed_test_doubles.h"

namespace vantrel::apmfeed {
namespace {

FeedData feed(std::string type) {
  structs::FeedMessage message;
  message.identifier.device_id = "dev";
  message.channel_definition_id = "def";
  structs::MonitorFeed row;
  row.event = "SPAN";
  message.feed.push_back(json::RawJson{json::encodeJson(row)});
  return FeedData{std::move(message), std::move(type)};
}

// `message` with its rows written, as a feed task hands it to the publisher.
FeedData written(const structs::MonitorMessage& message, std::string type) {
  structs::FeedMessage rows;
  rows.apikey = message.apikey;
  rows.feedid = message.feedid;
  rows.identifier = message.identifier;
  rows.channel_definition_id = message.channel_definition_id;
  for (const auto& row : message.feed) rows.feed.push_back(json::RawJson{json::encodeJson(row)});
  return FeedData{std::move(rows), std::move(type)};
}

TEST(BusPublishingTest, FeedMessagesGoToTheChannelOfTheirKindWithoutTheKind) {
  FeedQueue queue(kQueueCapacity);
  testing::RecordingPublisher publisher;
  vantrel::testing::RecordingLog log;
  for (const char* type : {"metrics", "Metrics", "monitor"}) ASSERT_TRUE(queue.push(feed(type)));
  queue.close();
  pub_external_redis(queue, publisher, log);
  const auto published = publisher.published();
  ASSERT_EQ(published.size(), 3u);
  EXPECT_EQ(published[0].first, "am_metrics_data");
  EXPECT_EQ(published[1].first, "am_monitor_data");
  EXPECT_EQ(published[2].first, "am_monitor_data");
  EXPECT_EQ(published[2].second.rfind(R"({"apikey":"","feedid":"","identifier":{"device_id":"dev"},)"
                                      R"("channel_definition_id":"def","feed":[{"device_id":"",)",
                                      0),
            0u);
  EXPECT_EQ(published[2].second.find("monitor"), std::string::npos);
  EXPECT_EQ(published[0].second, published[2].second); // the reused buffer holds nothing over
  EXPECT_EQ(queue.spareCount(), 3u);                   // published messages are handed back
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "INFO Started redis processor", "INFO Published to redis -  am_metrics_data",
                "INFO Published to redis -  am_monitor_data", "INFO Published to redis -  am_monitor_data"}));
}

// A message whose text would pass the limit goes out as several complete messages of the same
// envelope, each within the limit, with every row once and in order; one that fits is the
// message's own text. A row longer than the limit on its own goes out alone.
TEST(BusPublishingTest, OutsizedFeedMessagesAreSplitIntoCompleteMessagesInOrder) {
  structs::MonitorMessage message;
  message.identifier.device_id = "dev";
  message.channel_definition_id = "def";
  for (int i = 0; i < 40; ++i) {
    structs::MonitorFeed row;
    row.event = "row-" + std::to_string(i);
    if (i == 17) row.transaction_name = std::string(3000, 'x'); // longer than the limit alone
    message.feed.push_back(row);
  }
  const std::string whole = json::encodeJson(message);
  const std::size_t rowBytes = json::encodeJson(message.feed[0]).size();

  struct Case {
    const char* name;
    std::size_t limit;
    std::size_t minMessages;
  } cases[] = {
      {"fits", whole.size(), 1}, {"a few rows each", 6 * rowBytes, 7}, {"one row each", rowBytes, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FeedQueue queue(kQueueCapacity);
    testing::RecordingPublisher publisher;
    vantrel::testing::RecordingLog log;
    ASSERT_TRUE(queue.push(written(message, "monitor")));
    queue.close();
    pub_external_redis(queue, publisher, log, c.limit);
    const auto published = publisher.published();
    ASSERT_GE(published.size(), c.minMessages);
    EXPECT_EQ(log.lines().size(), published.size() + 1); // one "Published" line each
    if (c.minMessages == 1) {
      ASSERT_EQ(published.size(), 1u);
      EXPECT_EQ(published[0].second, whole);
    }
    std::vector<std::string> events;
    for (const auto& [channel, text] : published) {
      EXPECT_EQ(channel, "am_monitor_data");
      const nlohmann::json part = nlohmann::json::parse(text);
      EXPECT_EQ(part["identifier"]["device_id"], "dev");
      EXPECT_EQ(part["channel_definition_id"], "def");
      EXPECT_EQ(part["apikey"], "");
      ASSERT_TRUE(part["feed"].is_array());
      ASSERT_FALSE(part["feed"].empty());
      // Only a message of one row may pass the limit, and the long row always travels alone.
      if (part["feed"].size() > 1) {
        EXPECT_LE(text.size(), c.limit);
      }
      if (c.limit < 3000 && text.find(std::string(3000, 'x')) != std::string::npos) {
        EXPECT_EQ(part["feed"].size(), 1u);
      }
      for (const auto& row : part["feed"]) events.push_back(row["event"]);
    }
    ASSERT_EQ(events.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(events[i], "row-" + std::to_string(i));
  }
}

TEST(BusPublishingTest, FailedPublicationsAreLoggedAndLost) {
  FeedQueue queue(kQueueCapacity);
  testing::RecordingPublisher publisher;
  publisher.failWith = "connection refused";
  vantrel::testing::RecordingLog log;
  ASSERT_TRUE(queue.push(feed("monitor")));
  queue.close();
  pub_external_redis(queue, publisher, log);
  pub_external_redis_data("{}", publisher, log);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "INFO Started redis processor",
                             "WARNING Failed to Publish to Redis due to error:  connection refused",
                             "INFO Unable to Publish to redis -  RawAMData  err  connection refused",
                         }));
}

} // namespace
} // namespace vantrel::apmfeed
