#include "bus_publishing.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feed_envelope.h"
#include "feed_tasks.h"
#include "json/decode.h"
#include "json/encode.h"
#include "support/recording_log.h"
#include "testing/bus_test_doubles.h"
#include "testing/feed_test_doubles.h"
#include "testing/feed_texts.h"

namespace vantrel::apmfeed {
namespace {

FeedData feed(std::string type) {
  structs::MonitorMessage message;
  message.identifier.device_id = "dev";
  message.channel_definition_id = "def";
  structs::MonitorFeed row;
  row.event = "SPAN";
  message.feed.push_back(row);
  return FeedData{testing::feedTextOf(message), std::move(type)};
}

// `message` written, as a feed task hands it to the publisher.
FeedData written(const structs::MonitorMessage& message, std::string type) {
  return FeedData{testing::feedTextOf(message), std::move(type)};
}

TEST(BusPublishingTest, FeedMessagesGoToTheChannelOfTheirKindWithoutTheKind) {
  FeedQueue queue(kQueueCapacity);
  testing::RecordingPublisher publisher;
  vantrel::testing::RecordingLog log;
  // "Metrics" differs only in case and must go to the monitor channel, which shows that the kind
  // is matched exactly.
  for (const char* type : {"metrics", "Metrics", "monitor"}) ASSERT_TRUE(queue.push(feed(type)));
  queue.close();
  pub_external_redis(queue, publisher, log);
  const auto published = publisher.published();
  ASSERT_EQ(published.size(), 3u);
  EXPECT_EQ(published[0].first, "am_metrics_data");
  EXPECT_EQ(published[1].first, "am_monitor_data");
  EXPECT_EQ(published[2].first, "am_monitor_data");
  // Searching backwards from position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(published[2].second.rfind(R"({"apikey":"","feedid":"","identifier":{"device_id":"dev"},)"
                                      R"("channel_definition_id":"def","feed":[{"device_id":"",)",
                                      0),
            0u);
  // The kind picks the channel but must not leak into the published text.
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

// The messages a feed task's text is split into, at every row boundary: each limit is the size of
// the message of the first k rows, or one byte less. Every part is the head, a stretch of rows as
// they stand in the text and "]}"; the parts take the rows once and in order; a part of several
// rows stays within the limit; and no part could have taken the next row. A row longer than the
// limit goes out alone.
TEST(BusPublishingTest, FeedTextsSplitBetweenRowsExactlyWhereTheLimitRequires) {
  std::string records;
  for (int i = 0; i < 12; ++i) {
    if (i > 0) records += ',';
    const std::size_t nameBytes = i == 5 ? 3000 : static_cast<std::size_t>(10 + 37 * (i % 4));
    records += R"({"id":"t)" + std::to_string(i) + R"(","type":"request","name":")" +
               std::string(nameBytes, 'a' + static_cast<char>(i)) + R"("})";
  }
  feedrecords::PackagedTransaction batch;
  ASSERT_TRUE(json::decodeJson(batch, R"({"profile_key":"pk","data":{"metadata":{"service":{"name":"s"}},)"
                                      R"("data":[)" +
                                          records + "]}}")
                  .ok());
  DataStore names(1000, std::chrono::seconds(300));
  testing::FixedFeedIdentity identity;
  const std::optional<FeedData> feed = transactionFeed(batch, names, identity);
  ASSERT_TRUE(feed);
  const FeedText& message = feed->Data;
  const std::size_t rows = message.rowCount();
  ASSERT_EQ(rows, 12u);
  const std::string opening = std::string(message.head()) + "[";

  std::vector<std::size_t> limits{1};
  for (std::size_t k = 1; k <= rows; ++k) {
    const std::size_t firstK = opening.size() + message.rows(0, k).size() + 2;
    limits.push_back(firstK);
    limits.push_back(firstK - 1);
  }
  for (const std::size_t limit : limits) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    std::vector<std::string> parts;
    std::string buffer;
    const std::size_t sent =
        writeFeedMessages(message, limit, buffer, [&](std::string_view text) { parts.emplace_back(text); });
    EXPECT_EQ(sent, parts.size());
    if (limit >= message.text().size()) {
      ASSERT_EQ(parts.size(), 1u);
      EXPECT_EQ(parts[0], message.text());
    }
    std::size_t next = 0;
    for (const std::string& part : parts) {
      ASSERT_TRUE(part.starts_with(opening) && part.ends_with("]}")) << part;
      ASSERT_LT(next, rows);
      const std::string_view body =
          std::string_view(part).substr(opening.size(), part.size() - opening.size() - 2);
      std::size_t last = next + 1;
      while (last < rows && message.rows(next, last).size() < body.size()) ++last;
      ASSERT_EQ(body, message.rows(next, last));
      if (last - next > 1) {
        EXPECT_LE(part.size(), limit);
      }
      if (last < rows) { // the next row would not have fitted
        EXPECT_GT(part.size() + 1 + message.row(last).size(), limit);
      }
      EXPECT_EQ(nlohmann::json::parse(part)["feed"].size(), last - next);
      next = last;
    }
    EXPECT_EQ(next, rows);
  }
}

// A message of no row or of one goes out as it was written, whatever the limit.
TEST(BusPublishingTest, MessagesOfAtMostOneRowGoOutWhole) {
  structs::MonitorMessage oneLongRow;
  oneLongRow.feed.resize(1);
  oneLongRow.feed[0].transaction_name = std::string(500, 'x');
  for (const structs::MonitorMessage& message : {structs::MonitorMessage{}, oneLongRow}) {
    for (const std::size_t limit : {std::size_t{1}, kMaxFeedMessageBytes}) {
      std::vector<std::string> parts;
      std::string buffer;
      writeFeedMessages(testing::feedTextOf(message), limit, buffer,
                        [&](std::string_view text) { parts.emplace_back(text); });
      EXPECT_EQ(parts, std::vector<std::string>{json::encodeJson(message)}) << limit;
    }
  }
}

// A published message is handed back for reuse with its text's room, unless that room passes
// the retained limit: then the text is freed (the message is still reused).
TEST(BusPublishingTest, PublishedMessagesComeBackWithTheirRoomUnlessOutsized) {
  struct Case {
    const char* name;
    std::size_t nameBytes;
    bool keepsRoom;
  } cases[] = {{"usual", 1000, true}, {"outsized", kRetainedBufferLimit + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    structs::MonitorMessage message;
    message.feed.resize(2);
    message.feed[1].transaction_name = std::string(c.nameBytes, 'x');
    const std::string whole = json::encodeJson(message);
    FeedQueue queue(kQueueCapacity);
    testing::RecordingPublisher publisher;
    vantrel::testing::RecordingLog log;
    ASSERT_TRUE(queue.push(written(message, "monitor")));
    queue.close();
    pub_external_redis(queue, publisher, log, whole.size());
    ASSERT_EQ(publisher.published().size(), 1u);
    EXPECT_EQ(publisher.published()[0].second, whole);
    ASSERT_EQ(queue.spareCount(), 1u);
    const FeedData spare = queue.takeSpare();
    if (c.keepsRoom) {
      EXPECT_GE(spare.Data.capacity(), whole.size());
    } else {
      EXPECT_LE(spare.Data.capacity(), kRetainedBufferLimit);
    }
  }
}

TEST(BusPublishingTest, FailedPublicationsAreLoggedAndLost) {
  FeedQueue queue(kQueueCapacity);
  testing::RecordingPublisher publisher;
  // Every publication now fails with this text, which both log lines must carry at their end.
  publisher.failWith = "connection refused";
  vantrel::testing::RecordingLog log;
  ASSERT_TRUE(queue.push(feed("monitor")));
  queue.close();
  pub_external_redis(queue, publisher, log);
  pub_external_redis_data("{}", publisher, log);
  // The same failure is a warning for the feed message and information for the raw data. The feed
  // publisher still returns normally after it.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "INFO Started redis processor",
                             "WARNING Failed to Publish to Redis due to error:  connection refused",
                             "INFO Unable to Publish to redis -  RawAMData  err  connection refused",
                         }));
}

} // namespace
} // namespace vantrel::apmfeed
