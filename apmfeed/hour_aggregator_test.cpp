/*
 * Drives HourAggregator through its public methods and checks what it logs and publishes. The
 * fixture supplies a clock that moves only when a test moves it and ids numbered in the order they
 * are drawn, so expected ids and ages can be written out. Most tests add records, call flush, and
 * read the result back from the recording publisher or log. The last ones cover adding during
 * flushes, stopping the flusher, and feeding records through the queue.
 */
#include "hour_aggregator.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "constants.h"
#include "support/recording_log.h"
#include "testing/bus_test_doubles.h"
#include "util/time_text.h"

namespace vantrel::apmfeed {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// One message the aggregator published, read back from its envelope.
struct Published {
  std::string channel;
  std::string topic;
  std::string type;
  nlohmann::json metadata;
  nlohmann::json headers;
  std::string profileKey;
  std::vector<nlohmann::json> records;
};

// The envelope is JSON within JSON: "Data" is a string that has to be parsed again. at() throws on
// a missing member, so a changed envelope fails the test instead of giving empty values.
std::vector<Published> readPublished(const testing::RecordingPublisher& publisher) {
  std::vector<Published> out;
  for (const auto& [channel, text] : publisher.published()) {
    const nlohmann::json outer = nlohmann::json::parse(text);
    const nlohmann::json inner = nlohmann::json::parse(outer.at("Data").get<std::string>());
    const nlohmann::json& payload = inner.at("data");
    out.push_back(Published{channel, outer.at("Topic"), payload.at("type"), payload.at("metadata"),
                            inner.at("headers"), inner.at("profile_key"),
                            payload.at("data").get<std::vector<nlohmann::json>>()});
  }
  return out;
}

structs::Transaction transaction(std::string name, std::string id, double duration = 1,
                                 std::string outcome = "success") {
  structs::Transaction t;
  t.name = std::move(name);
  t.id = std::move(id);
  t.trace_id = "trace-1";
  t.type = "request";
  t.duration = duration;
  t.outcome = std::move(outcome);
  return t;
}

// The type is fixed, so tests vary the span key through name or subtype. Spans with the same
// parent share one id, which does no harm because the aggregator never looks at a span's own id.
structs::Span span(std::string name, std::string parentId, double duration = 1,
                   std::string subtype = "mysql") {
  structs::Span s;
  s.name = std::move(name);
  s.type = "db";
  s.subtype = std::move(subtype);
  s.parent_id = std::move(parentId);
  s.id = fmt::format("span-of-{}", s.parent_id);
  s.duration = duration;
  return s;
}

class HourAggregatorTest : public ::testing::Test {
 protected:
  HourAggregatorTest() {
    // aggregator_ is already built when this body runs. That works because it keeps a reference to
    // the cells and uses them only when it publishes.
    cells_.GlobalPayloadTopic.store("apm-topic");
    cells_.GlobalPayloadProfileKey.store("pk-1");
    cells_.GlobalPayloadMetadata.store("service", {{"name", "checkout"}});
  }

  HourAggregatorOptions options() {
    // The lambdas read the fixture at each call, so changing now_ takes effect at once. The plain
    // counter needs no lock even with several threads, since the aggregator draws ids only while
    // holding its mutex.
    return HourAggregatorOptions{[this] { return now_; }, [this] { return fmt::format("agg-{}", ++ids_); }};
  }

  // The published records of `type` ("TRANSACTION" or "SPAN"), all messages together.
  std::vector<nlohmann::json> records(std::string_view type) const {
    std::vector<nlohmann::json> out;
    for (const Published& message : readPublished(publisher_)) {
      if (message.type == type) out.insert(out.end(), message.records.begin(), message.records.end());
    }
    return out;
  }

  std::size_t warningCount() const {
    std::size_t n = 0;
    for (const auto& entry : log_.entries()) n += entry.level == "WARNING" ? 1 : 0;
    return n;
  }

  // A fixed start lets a test work out the same hour key as the aggregator.
  Clock::time_point now_ = Clock::from_time_t(1'800'000'000);
  int ids_ = 0;
  ModuleCells cells_;
  testing::RecordingPublisher publisher_;
  vantrel::testing::RecordingLog log_;
  // Declared last because it refers to the members above: they are built before it and destroyed
  // after it.
  HourAggregator aggregator_{60, publisher_, cells_, log_, options()};
};

TEST_F(HourAggregatorTest, AggregatesKeepCountRunningMeanAndLatestOutcome) {
  aggregator_.AddTransaction(transaction("GET /orders", "t1", 10, "success"));
  aggregator_.AddTransaction(transaction("GET /orders", "t2", 20, "success"));
  aggregator_.AddTransaction(transaction("GET /orders", "t3", 30, "failure"));
  // Were it counted, the mean below would be (60 + 1000) / 4 = 265 instead of 20.
  aggregator_.AddTransaction(transaction("", "t4", 1000)); // no name: ignored
  aggregator_.flush();

  const auto aggregated = records("TRANSACTION");
  ASSERT_EQ(aggregated.size(), 1u);
  // The later transactions merged without drawing an id of their own.
  EXPECT_EQ(aggregated[0].at("id"), "agg-1");
  EXPECT_EQ(aggregated[0].at("duration"), 20.0);
  EXPECT_EQ(aggregated[0].at("outcome"), "failure");
  EXPECT_EQ(aggregated[0].at("trace_id"), "trace-1");
  EXPECT_EQ(log_.count("INFO   Count: 3  AvgDuration: 20.00\n"), 1u);
}

TEST_F(HourAggregatorTest, FlushReportsAndPublishesEachAggregateThenItsSpansAndStartsAfresh) {
  aggregator_.AddTransaction(transaction("GET /orders", "t1", 10));
  aggregator_.AddSpan(span("SELECT orders", "t1", 4));
  aggregator_.AddSpan(span("SELECT orders", "t1", 6));
  aggregator_.flush();

  const std::string hour = text::localHourKey(now_);
  // Pins the order too: an aggregate's two messages go out before its span lines are logged, so
  // both release lines stand between the transaction's count and the first span.
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{
                              "INFO \n=== FLUSH OUTPUT ===",
                              "INFO Hour: " + hour + "\n",
                              "INFO \nTransaction: GET /orders\n",
                              "INFO   AggregatedID: agg-1\n",
                              "INFO   Count: 1  AvgDuration: 10.00\n",
                              "INFO Aggregator release ",
                              "INFO Published to redis -  RawAMData",
                              "INFO Aggregator release ",
                              "INFO Published to redis -  RawAMData",
                              "INFO     Span: agg-2 (SELECT orders|db|mysql)\n",
                              "INFO       Count: 2  AvgDuration: 5.00\n",
                          }));

  const auto published = readPublished(publisher_);
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(published[0].type, "TRANSACTION");
  EXPECT_EQ(published[1].type, "SPAN");
  for (const Published& message : published) {
    EXPECT_EQ(message.channel, "RawAMData");
    EXPECT_EQ(message.topic, "apm-topic");
    EXPECT_EQ(message.profileKey, "pk-1");
    EXPECT_EQ(message.headers, nlohmann::json::object());
    EXPECT_EQ(message.metadata, (nlohmann::json{{"service", {{"name", "checkout"}}}}));
    EXPECT_EQ(message.records.size(), 1u);
  }
  // Two spans of one key became one record with the mean (4 + 6) / 2 = 5, and its parent is the
  // aggregate's id rather than "t1".
  const nlohmann::json& aggregatedSpan = published[1].records.at(0);
  EXPECT_EQ(aggregatedSpan.at("id"), "agg-2");
  EXPECT_EQ(aggregatedSpan.at("parent_id"), "agg-1");
  EXPECT_EQ(aggregatedSpan.at("duration"), 5.0);

  // The next period starts empty: only the header, nothing published.
  log_.clear();
  aggregator_.flush();
  EXPECT_EQ(log_.lines(), std::vector<std::string>{"INFO \n=== FLUSH OUTPUT ==="});
  EXPECT_EQ(publisher_.published().size(), 2u);
}

TEST_F(HourAggregatorTest, SpanBeforeItsTransactionWaitsAndJoinsAnExistingAggregate) {
  aggregator_.AddTransaction(transaction("GET /orders", "t1"));
  aggregator_.AddSpan(span("SELECT orders", "t2")); // t2 not seen yet: waits
  aggregator_.AddSpan(span("SELECT items", "t2"));
  // Merging into an existing aggregate must also collect the waiting spans, not just the creation
  // of a new one.
  aggregator_.AddTransaction(transaction("GET /orders", "t2")); // joins agg-1
  aggregator_.flush();

  const auto spans = records("SPAN");
  // The names differ, so the spans have different keys and stay two records.
  ASSERT_EQ(spans.size(), 2u);
  for (const auto& aggregated : spans) EXPECT_EQ(aggregated.at("parent_id"), "agg-1");
  EXPECT_EQ(warningCount(), 0u);
}

TEST_F(HourAggregatorTest, SpanAfterItsTransactionFindsTheAggregateWhileTheIdIsRecent) {
  aggregator_.AddTransaction(transaction("GET /orders", "t1"));
  aggregator_.AddTransaction(transaction("GET /orders", "t1")); // sent twice, remembered once
  aggregator_.AddTransaction(transaction("GET /orders", "t0"));
  aggregator_.AddSpan(span("by transaction id", "t1"));
  aggregator_.AddSpan(span("by aggregated id", "agg-1"));
  // Both remembered ids are now past the window, but nothing is forgotten yet, as ids are trimmed
  // only when a transaction is added. The next line does that.
  now_ += kRecentTransactionWindow + 1s;
  aggregator_.AddTransaction(transaction("GET /items", "t2")); // forgets t1
  aggregator_.AddSpan(span("too late", "t1"));
  aggregator_.flush();
  // After a flush its aggregate is gone: the span waits instead of reaching a published aggregate.
  aggregator_.AddSpan(span("after the flush", "t2"));
  // The span for "t2" is still waiting and much too young to be dropped, so this flush publishes
  // nothing for it.
  aggregator_.flush();

  std::vector<std::string> names;
  for (const auto& aggregated : records("SPAN")) names.push_back(aggregated.at("name"));
  // Sorted by span key, not in order of arrival: "by transaction id" was added first. The two late
  // spans are missing.
  EXPECT_EQ(names, (std::vector<std::string>{"by aggregated id", "by transaction id"}));
}

TEST_F(HourAggregatorTest, WaitingSpansAreDroppedByAgeWithOneWarning) {
  aggregator_.AddSpan(span("orphan", "never"));
  aggregator_.AddSpan(span("late", "t1"));
  now_ += aggregator_.interval();
  // One interval after the start the cutoff lies one interval before it, so both spans stay and
  // nothing is warned about.
  aggregator_.flush();
  EXPECT_EQ(warningCount(), 0u);

  // The spans are now two intervals and one second old. Age is compared strictly, so at exactly
  // two intervals they would still be kept.
  now_ += aggregator_.interval() + 1s; // more than two intervals of waiting
  aggregator_.flush();
  EXPECT_EQ(log_.matching("[Aggregator] dropped"),
            std::vector<std::string>{"[Aggregator] dropped 2 spans that waited for their transaction (waited "
                                     "longer than 2 flush intervals, or more than 5000 waiting)"});

  // The transaction "late" was waiting for comes after the drop and finds nothing to collect.
  aggregator_.AddTransaction(transaction("GET /orders", "t1"));
  aggregator_.flush();
  EXPECT_TRUE(records("SPAN").empty());
  // Still the one warning from before: the counts start at zero again after each flush.
  EXPECT_EQ(warningCount(), 1u);
}

// Each span waits for a transaction of its own, so the three dropped ones are those of t0, t1 and
// t2, and t3 is the oldest left.
TEST_F(HourAggregatorTest, WaitingSpansBeyondTheCountDropTheOldestWithOneWarning) {
  constexpr std::size_t kOver = 3;
  for (std::size_t i = 0; i < kMaxWaitingSpans + kOver; ++i) {
    aggregator_.AddSpan(span("waits", fmt::format("t{}", i)));
  }
  // Its span is gone, so this aggregate takes agg-1 and publishes no spans. The next one becomes
  // agg-2.
  aggregator_.AddTransaction(transaction("dropped", "t0"));
  aggregator_.AddTransaction(transaction("kept", fmt::format("t{}", kOver)));
  aggregator_.flush();

  EXPECT_EQ(log_.matching("[Aggregator] dropped").size(), 1u);
  EXPECT_EQ(log_.matching("[Aggregator] dropped 3 spans").size(), 1u);
  const auto spans = records("SPAN");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].at("parent_id"), "agg-2"); // the aggregate of "kept"
}

TEST_F(HourAggregatorTest, NewAggregatesAndSpanKeysBeyondTheCapsAreRefusedUntilTheNextFlush) {
  // With a cap of 2000, "name 2000" and "name 2001" are refused.
  for (std::size_t i = 0; i < kMaxAggregates + 2; ++i) {
    aggregator_.AddTransaction(transaction(fmt::format("name {}", i), fmt::format("t{}", i)));
  }
  aggregator_.AddTransaction(transaction("name 0", "again")); // an existing name still counts
  // "t0" has to be still among the recent ids after all the additions above, or these spans would
  // wait instead of being aggregated. The last one goes past the cap.
  for (std::size_t i = 0; i < kMaxAggregatedSpans + 1; ++i) {
    aggregator_.AddSpan(span(fmt::format("span {}", i), "t0"));
  }
  // "again" leads to the same aggregate as "t0", since both transactions are called "name 0".
  aggregator_.AddSpan(span("span 0", "again")); // an existing key still counts
  aggregator_.flush();

  EXPECT_EQ(log_.matching("\nTransaction: ").size(), kMaxAggregates);
  EXPECT_EQ(log_.matching("    Span: ").size(), kMaxAggregatedSpans);
  EXPECT_EQ(publisher_.published().size(), kMaxAggregates + 1); // the spans are all under "name 0"
  // "name 0" is the one transaction counted twice, and the next line checks the same for "span 0".
  EXPECT_EQ(log_.count("INFO   Count: 2  AvgDuration: 1.00\n"), 1u);
  EXPECT_EQ(log_.count("INFO       Count: 2  AvgDuration: 1.00\n"), 1u);
  EXPECT_EQ(log_.matching("[Aggregator] not aggregated"),
            (std::vector<std::string>{
                "[Aggregator] not aggregated: 2 transactions of new names beyond 2000 aggregates since the "
                "last flush",
                "[Aggregator] not aggregated: 1 spans of new name, type and subtype beyond 5000 aggregated "
                "spans since the last flush"}));

  log_.clear();
  // One of the names refused before is accepted now, which shows that flush resets the aggregate
  // count.
  aggregator_.AddTransaction(transaction("name 2001", "t-new"));
  aggregator_.flush();
  EXPECT_EQ(warningCount(), 0u);
  EXPECT_EQ(log_.count("INFO \nTransaction: name 2001\n"), 1u);
}

// Each transaction must land in exactly one period: either a flush takes it out or it goes into
// the fresh buckets. The counts of all flushes therefore add up to the number added, however the
// threads interleave.
TEST_F(HourAggregatorTest, AddingWhileFlushingLosesNothing) {
  constexpr int kTransactions = 2000;
  std::jthread adder([&] {
    for (int i = 0; i < kTransactions; ++i) aggregator_.AddTransaction(transaction("GET /orders", "t"));
  });
  for (int i = 0; i < 20; ++i) aggregator_.flush();
  // Joined before the last flush, so that flush picks up all that the earlier ones didn't.
  adder.join();
  aggregator_.flush();

  std::int64_t total = 0;
  // Skips the colon and the blank after it; stoll then stops at the blank before "AvgDuration".
  for (const auto& line : log_.matching("  Count: ")) total += std::stoll(line.substr(line.find(':') + 2));
  EXPECT_EQ(total, kTransactions);
}

TEST_F(HourAggregatorTest, FlusherEndsWhenStoppedDuringItsPause) {
  std::jthread flusher([&](std::stop_token stop) { aggregator_.runFlusher(stop); });
  flusher.request_stop();
  flusher.join();
  // A flush logs its header even when there is nothing to report, so an empty log proves that none
  // ran. That join returned at all shows the pause of 60 minutes was cut short.
  EXPECT_TRUE(log_.entries().empty());
}

TEST_F(HourAggregatorTest, HourlyRoutineConvertsItemsLogsFailuresAndGoesOn) {
  AggQueue queue(kQueueCapacity);
  // In order: a type in the wrong case, text that is not JSON, a member of the wrong type, and two
  // good records. The good ones come last to show that failures don't end the loop.
  const std::vector<AggData> items = {
      {"Span", R"({"name":"q","parent_id":"t1"})"},
      {"span", "not json"},
      {"transaction", R"({"name":"GET /orders","id":"t1","duration":"slow"})"},
      {"transaction", R"({"name":"GET /orders","id":"t1","duration":8})"},
      {"span", R"({"name":"SELECT","type":"db","parent_id":"t1","duration":2})"},
  };
  for (const AggData& item : items) ASSERT_TRUE(queue.push(AggData(item)));
  // Closed before the routine starts, so it drains the five items on this thread and returns
  // instead of waiting for more.
  queue.close();
  runHourlyRoutine(queue, aggregator_, log_);

  EXPECT_EQ(
      log_.lines(),
      (std::vector<std::string>{
          "WARNING Unknown message type: Span",
          "WARNING [Aggregator] unable to convert span. Error -  " +
              convertMapToSpan("not json").error().message(),
          "WARNING [Aggregator] unable to convert transaction. Error -  json: cannot unmarshal string into "
          "field duration of type float64",
      }));
  aggregator_.flush();
  const auto spans = records("SPAN");
  // The first item had a parent too, but its unknown type kept it out. The transaction with the
  // bad duration left nothing behind either, as the count of 1 below shows.
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].at("parent_id"), "agg-1");
  EXPECT_EQ(log_.count("INFO   Count: 1  AvgDuration: 8.00\n"), 1u);
}

} // namespace
} // namespace vantrel::apmfeed
