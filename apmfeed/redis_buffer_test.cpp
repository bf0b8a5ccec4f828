/*
 * Exercises DataBuffer against a Redis server and checks both what its calls answer and which keys
 * they leave behind, reading those keys back with raw commands on the fixture's client. Time comes
 * from the fixture's clock, which tests move by hand to pick the minute of a write, the edge of a
 * window or the end of a cooldown. Key expiry runs on the server's own clock and does not follow
 * those moves. The last test adds a second thread that releases while the main one writes, then
 * accounts for every record.
 */
#include "redis_buffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "support/redis_server.h"

namespace vantrel::apmfeed {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vantrel::testing::RedisServer;
using namespace std::chrono_literals;

constexpr std::int64_t kMinute = 1'800'000'000; // a minute's start (divisible by 60)
// Fallback for valueOr: an empty one would let a failed read pass where no values are expected.
const std::vector<std::string> kFailed{"<failed>"};

platform::RedisClientOptions optionsFor(int port) {
  platform::RedisClientOptions options;
  options.port = port;
  options.connectTimeout = 2s;
  return options;
}

// Records are compared as text, so a release must give back the same bytes that were added.
std::string record(int n) {
  return "{\"n\":" + std::to_string(n) + "}";
}

std::vector<std::string> records(int from, int count) {
  std::vector<std::string> texts;
  for (int n = from; n < from + count; ++n) texts.push_back(record(n));
  return texts;
}

class DataBufferTest : public ::testing::Test {
 protected:
  // The lambda reads now_ at each call, so a buffer already built sees later moves of the clock.
  // The default limit is far above the batches of the tests that use it, which keeps their minutes
  // in list 1.
  DataBuffer::Options options(std::size_t chunkLimit = 10000) {
    return DataBuffer::Options{chunkLimit, "apm", [this] { return now_.load(); }};
  }
  std::vector<std::string> list(const std::string& key) {
    std::vector<std::string> texts;
    auto reply = client_.command({"LRANGE", key, "0", "-1"});
    for (const auto& element : reply->elements) texts.push_back(element.str);
    return texts;
  }
  // Redis answers -2 for a missing key and -1 for one without expiry, so a positive expected value
  // shows both that the key exists and that it expires.
  long long ttl(const std::string& key) { return client_.command({"TTL", key})->integer; }

  // Must be declared before client_, which needs its port at construction; destruction runs in
  // reverse, so the client goes first.
  RedisServer server_;
  platform::RedisClient client_{optionsFor(server_.port())};
  std::atomic<std::int64_t> now_{kMinute + 30};
};

TEST_F(DataBufferTest, WritesOfOneMinuteShareItsListIndexAndExpiry) {
  DataBuffer buffer(client_, 5min, options());
  // The fallback is the opposite of the expected answer, so a failed call cannot pass as a right
  // one.
  EXPECT_EQ(buffer.Add("metricset", records(0, 3)).valueOr(true), false);
  // 40 s into the minute: the second write must find the same minute key and append to its list.
  now_ += 10;
  // A restarted server has forgotten the buffer's scripts: they are sent again.
  ASSERT_TRUE(client_.command({"SCRIPT", "FLUSH"}).ok());
  EXPECT_EQ(buffer.AddOne("metricset", record(3)).valueOr(true), false);

  const std::string minuteKey = "apm:metricset:" + std::to_string(kMinute);
  EXPECT_EQ(list(minuteKey + ":1"), records(0, 4));
  EXPECT_EQ(client_.command({"EXISTS", minuteKey + ":2"})->integer, 0);
  // WITHSCORES answers member and score in turn, so two elements mean one indexed minute, although
  // two writes named it.
  auto index = client_.command({"ZRANGE", "index:metricset", "0", "-1", "WITHSCORES"});
  EXPECT_EQ(index->elements.size(), 2u);
  EXPECT_EQ(index->elements[0].str, minuteKey);
  EXPECT_EQ(index->elements[1].str, std::to_string(kMinute));
  // 300 s of window plus the fixed 300 s.
  EXPECT_EQ(ttl(minuteKey + ":1"), 600);
  EXPECT_EQ(ttl("index:metricset"), 600);
}

TEST_F(DataBufferTest, ListsFillToTheLimitInTurnAndAReleaseReadsThemAll) {
  DataBuffer buffer(client_, 5min, options(3));
  // A batch larger than a list opens the minute; a later write tops up the last list.
  ASSERT_TRUE(buffer.Add("transaction:GET /", records(0, 8)).ok());
  // The first write left lists of 3, 3 and 2; record 8 now fills list 3 and record 9 opens list 4.
  ASSERT_TRUE(buffer.Add("transaction:GET /", records(8, 2)).ok());
  const std::string minuteKey = "apm:transaction:GET /:" + std::to_string(kMinute);
  EXPECT_EQ(list(minuteKey + ":1").size(), 3u);
  EXPECT_EQ(list(minuteKey + ":2").size(), 3u);
  EXPECT_EQ(list(minuteKey + ":3").size(), 3u);
  EXPECT_EQ(list(minuteKey + ":4"), records(9, 1));

  auto released = buffer.Release("transaction:GET /");
  ASSERT_TRUE(released.ok());
  EXPECT_EQ(released->records, records(0, 10));
  EXPECT_EQ(client_.command({"KEYS", "apm:*"})->elements.size(), 0u);
  EXPECT_EQ(client_.command({"ZCARD", "index:transaction:GET /"})->integer, 0);
}

TEST_F(DataBufferTest, ReleaseTakesTheWindowInOrderAndStartsTheCooldown) {
  DataBuffer buffer(client_, 2min, options());
  const std::int64_t start = kMinute;
  now_ = start;
  ASSERT_TRUE(buffer.Add("metricset", records(0, 1)).ok()); // three minutes back: outside the window
  now_ = start + 60;
  ASSERT_TRUE(buffer.Add("metricset", records(1, 2)).ok());
  now_ = start + 120;
  ASSERT_TRUE(buffer.Add("metricset", records(3, 1)).ok());
  ASSERT_TRUE(buffer.Add("transaction:other", records(9, 1)).ok());
  now_ = start + 180;
  ASSERT_TRUE(buffer.Add("metricset", records(4, 1)).ok());

  // At start + 180 a window of 120 s reaches back to start + 60, and that edge counts: records 1
  // and 2 come out, record 0 does not.
  auto released = buffer.Release("metricset");
  ASSERT_TRUE(released.ok());
  EXPECT_EQ(released->records, (std::vector<std::string>{record(1), record(2), record(3), record(4)}));
  EXPECT_THAT(released->unreadLists, IsEmpty());
  // The old minute stays for its expiry; the other category is untouched.
  EXPECT_EQ(list("apm:metricset:" + std::to_string(kMinute) + ":1"), records(0, 1));
  EXPECT_EQ(client_.command({"ZCARD", "index:metricset"})->integer, 1);
  EXPECT_EQ(list("apm:transaction:other:" + std::to_string(kMinute + 120) + ":1"), records(9, 1));

  // Cooldown: stores nothing and answers "stream" for one window, for this category only.
  EXPECT_EQ(buffer.Add("metricset", records(5, 1)).valueOr(false), true);
  EXPECT_EQ(buffer.AddOne("transaction:other", record(6)).valueOr(true), false);
  // One second before the cooldown of 120 s ends; the next step lands exactly on its end, where
  // writes are stored again.
  now_ = start + 180 + 119;
  EXPECT_EQ(buffer.AddOne("metricset", record(7)).valueOr(false), true);
  EXPECT_EQ(client_.command({"ZCARD", "index:metricset"})->integer, 1);
  now_ = start + 180 + 120;
  EXPECT_EQ(buffer.AddOne("metricset", record(8)).valueOr(true), false);
  // The old minute at start and the new one at start + 300.
  EXPECT_EQ(client_.command({"ZCARD", "index:metricset"})->integer, 2);
}

TEST_F(DataBufferTest, ReleaseOfNothingStillStartsTheCooldown) {
  DataBuffer buffer(client_, 5min, options());
  // A category that was never written has no index, which counts as an empty release and not as an
  // error.
  auto released = buffer.Release("transaction:never");
  ASSERT_TRUE(released.ok());
  EXPECT_THAT(released->records, IsEmpty());
  EXPECT_EQ(buffer.AddOne("transaction:never", record(1)).valueOr(false), true);
}

TEST_F(DataBufferTest, WindowOfZeroReleasesOnlyTheCurrentMinuteStartAndHasNoCooldown) {
  DataBuffer buffer(client_, 0s, options());
  ASSERT_TRUE(buffer.Add("metricset", records(0, 2)).ok());
  EXPECT_EQ(ttl("apm:metricset:" + std::to_string(kMinute) + ":1"), 300);
  EXPECT_THAT(buffer.Release("metricset")->records, IsEmpty()); // 30 s into the minute
  // At a minute's exact start a zero window holds that one minute; records 0 and 1, written a
  // minute earlier, stay behind.
  now_ = kMinute + 60;
  ASSERT_TRUE(buffer.Add("metricset", records(2, 1)).ok());
  EXPECT_EQ(buffer.Release("metricset")->records, records(2, 1));
  EXPECT_EQ(buffer.AddOne("metricset", record(3)).valueOr(true), false);
}

TEST_F(DataBufferTest, HashesStoreNullForNoValueAndTakeOnlyObjects) {
  DataBuffer buffer(client_, 1min, options());
  ASSERT_TRUE(buffer.AppendHash("blacklist:t1", "t1", std::nullopt).ok());
  EXPECT_EQ(client_.command({"HGET", "blacklist:t1", "t1"})->str, "null");
  EXPECT_EQ(ttl("blacklist:t1"), 360);
  EXPECT_EQ(buffer.GetAllHash("blacklist:t1", false).valueOr(kFailed), std::vector<std::string>{"{}"});

  ASSERT_TRUE(buffer.AppendHash("spans:t1", "s1", std::string_view(R"({"id":"s1"})")).ok());
  // An array is valid JSON but not an object, so the read leaves it out, while the delete removes
  // the whole hash with it.
  ASSERT_TRUE(client_.command({"HSET", "spans:t1", "bad", "[1]"}).ok());
  EXPECT_EQ(buffer.GetAllHash("spans:t1", true).valueOr(kFailed), std::vector<std::string>{R"({"id":"s1"})"});
  EXPECT_EQ(client_.command({"EXISTS", "spans:t1"})->integer, 0);
  auto missing = buffer.GetAllHash("spans:none", true);
  ASSERT_TRUE(missing.ok());
  EXPECT_THAT(*missing, IsEmpty());
}

TEST_F(DataBufferTest, MarkAndTakeMarksEachIdAndTakesItsSpansOnce) {
  DataBuffer buffer(client_, 1min, options());
  const std::vector<DataBuffer::HashEntry> spans{{"spans:t1", "a", R"({"id":"a"})"},
                                                 {"spans:t2", "b", R"({"id":"b"})"}};
  // No mark exists yet, and a missing hash reads as empty. The same call stores the spans that are
  // taken below.
  auto reads = buffer.appendAndRead(spans, std::vector<std::string>{"blacklist:t1"});
  ASSERT_TRUE(reads.ok());
  EXPECT_THAT((*reads)[0].valueOr(kFailed), IsEmpty());

  const std::vector<DataBuffer::MarkAndTake> items{{"blacklist:t1", "t1", "spans:t1"},
                                                   {"blacklist:t2", "t2", "spans:t2"}};
  auto taken = buffer.markAndTake(items);
  ASSERT_TRUE(taken.ok());
  EXPECT_EQ((*taken)[0].valueOr(kFailed), std::vector<std::string>{R"({"id":"a"})"});
  EXPECT_EQ((*taken)[1].valueOr(kFailed), std::vector<std::string>{R"({"id":"b"})"});
  // The first take emptied the span hashes, so a repeat marks again but yields nothing.
  EXPECT_THAT((*buffer.markAndTake(items))[0].valueOr(kFailed), IsEmpty());
  // The mark was stored as null and reads back as one empty object, which tells a marked id from
  // an unmarked one, whose read has no values.
  auto marked = buffer.appendAndRead({}, std::vector<std::string>{"blacklist:t2"});
  EXPECT_EQ((*marked)[0].valueOr(kFailed), std::vector<std::string>{"{}"});
}

TEST_F(DataBufferTest, AListThatCannotBeReadStaysForTheNextRelease) {
  DataBuffer buffer(client_, 5min, options(2));
  ASSERT_TRUE(buffer.Add("metricset", records(0, 2)).ok());
  const std::string minuteKey = "apm:metricset:" + std::to_string(kMinute);
  // A plain string in place of list 2 cannot be read as a list; list 3 behind it shows that the
  // release goes on past such a key.
  ASSERT_TRUE(client_.command({"SET", minuteKey + ":2", "not a list"}).ok());
  ASSERT_TRUE(client_.command({"RPUSH", minuteKey + ":3", record(5)}).ok());

  auto released = buffer.Release("metricset");
  ASSERT_TRUE(released.ok());
  EXPECT_EQ(released->records, (std::vector<std::string>{record(0), record(1), record(5)}));
  EXPECT_THAT(released->unreadLists, ElementsAre(minuteKey + ":2"));
  EXPECT_EQ(client_.command({"GET", minuteKey + ":2"})->str, "not a list");
  // The minute stays indexed because one of its keys remains; the index is what leads a later
  // release to it.
  EXPECT_EQ(client_.command({"ZCARD", "index:metricset"})->integer, 1);
}

TEST_F(DataBufferTest, ServerDownFailsWritesAndReleasesWithoutCooldown) {
  // The port is read while the server still runs; after the stop the client is pointed at a server
  // that is gone.
  platform::RedisClientOptions closed = optionsFor(server_.port());
  server_.stop();
  platform::RedisClient down(closed);
  DataBuffer buffer(down, 5min, options());
  EXPECT_FALSE(buffer.Add("metricset", records(0, 1)).ok());
  EXPECT_FALSE(buffer.Release("metricset").ok());
  EXPECT_FALSE(buffer.AppendHash("spans:x", "y", std::nullopt).ok());
  // A cooldown here would make later writes answer "stream" although nothing was released.
  EXPECT_EQ(buffer.cooldownCount(), 0u);
}

// A writer and a releaser on one category at the same time: every record comes out of exactly one
// release, or is still held at the end.
TEST_F(DataBufferTest, RecordsWrittenDuringReleasesAreNeverLost) {
  // A window of zero has no cooldown, so writes keep landing in the minute being released.
  now_ = kMinute;
  // Batches of 20 against lists of 50 let a write straddle two lists: 20, 20, then 10 and 10.
  DataBuffer buffer(client_, 0s, options(50));
  constexpr int kRecords = 4000;
  std::atomic<bool> writing{true};
  // A multiset keeps duplicates, so a record released twice shows in the counts. The releaser
  // alone touches it until the join, the main thread afterwards, so it needs no lock.
  std::multiset<std::string> released;
  std::thread releaser([&] {
    while (writing.load()) {
      auto taken = buffer.Release("metricset");
      if (taken) released.insert(taken->records.begin(), taken->records.end());
    }
  });
  for (int n = 0; n < kRecords; n += 20) ASSERT_TRUE(buffer.Add("metricset", records(n, 20)).ok());
  writing = false;
  releaser.join();
  // Picks up what was written after the releaser's last pass.
  auto rest = buffer.Release("metricset");
  ASSERT_TRUE(rest.ok());
  released.insert(rest->records.begin(), rest->records.end());

  EXPECT_EQ(released.size(), static_cast<std::size_t>(kRecords));
  for (int n = 0; n < kRecords; ++n) EXPECT_EQ(released.count(record(n)), 1u) << n;
}

} // namespace
} // namespace vantrel::apmfeed
