#include "bus_publishing.h"

#include <gtest/gtest.h>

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
