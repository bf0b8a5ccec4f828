/*
 * Drives the holding code against a real Redis server, with a recording publisher and log and a
 * clock set by the test. Messages enter through holdItem or runDatastore in the doubly encoded
 * form the code expects, and releases go through releaseData. What leaves is checked in four
 * places: published messages, the aggregation queue, Redis keys and log lines. Published messages
 * accumulate over a test, while reading the aggregation queue empties it, so the order of calls
 * inside a test matters.
 */
#include "holding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/recording_log.h"
#include "support/redis_server.h"
#include "testing/bus_test_doubles.h"
#include "util/time_text.h"

namespace vantrel::apmfeed {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vantrel::testing::RedisServer;
using namespace std::chrono_literals;

// A multiple of 60, so it starts a minute. The fixture's clock stands at 5 past it, and the held
// lists still carry this number in their keys because the buffer rounds down.
constexpr std::int64_t kMinute = 1'800'000'000;

// A stream envelope as the intake writes it.
std::string envelope(std::string_view type, const std::vector<nlohmann::json>& records,
                     const nlohmann::json& headers = nlohmann::json::object()) {
  const nlohmann::json inner = {
      {"data", {{"type", type}, {"data", records}, {"metadata", {{"service", {{"name", "shop"}}}}}}},
      {"headers", headers},
      {"profile_key", "pk-1"}};
  // The inner document is dumped to text before it goes into "Data", giving the JSON inside JSON
  // that holdItem parses in two steps.
  return nlohmann::json{{"Data", inner.dump()}, {"Topic", "apm-topic"}}.dump();
}

nlohmann::json transaction(std::string_view id, std::string_view name) {
  return {{"id", id}, {"name", name}, {"duration", 1.5}};
}
nlohmann::json span(std::string_view id, std::string_view parent) {
  return {{"id", id}, {"parent_id", parent}, {"name", "SELECT"}};
}

// A published stream envelope, opened: the inner document with the outer "Topic" beside it.
struct Opened {
  std::string topic;
  nlohmann::json inner;
  std::string type() const { return inner["data"]["type"]; }
  // Null, not an empty list, when a release found nothing held.
  nlohmann::json records() const { return inner["data"]["data"]; }
};
// Parses twice, mirroring envelope. Malformed text makes the JSON library throw, which fails the
// test.
Opened open(const std::string& message) {
  const nlohmann::json outer = nlohmann::json::parse(message);
  return {outer["Topic"], nlohmann::json::parse(outer["Data"].get<std::string>())};
}

// Each test gets its own server, buffer and queue, so keys and release marks do not carry over
// between tests.
class HoldingTest : public ::testing::Test {
 protected:
  // The order is fixed by what each part needs: the client needs the running server's port, the
  // buffer needs the client, and Holding needs the buffer.
  HoldingTest() {
    platform::RedisClientOptions options;
    options.port = server_.port();
    client_ = std::make_unique<platform::RedisClient>(options);
    // At most 100 records go into one list, "apm" starts the names of the lists, and the lambda
    // replaces the system clock with now_.
    buffer_ = std::make_unique<DataBuffer>(*client_, 5min,
                                           DataBuffer::Options{100, "apm", [this] { return now_.load(); }});
    holding_ = std::make_unique<Holding>(*buffer_, cells_, publisher_, aggregator_, log_);
  }

  // Opens the messages published since the start of the test and also checks that each went to the
  // one expected channel.
  std::vector<Opened> published() const {
    std::vector<Opened> messages;
    for (const auto& [channel, text] : publisher_.published()) {
      EXPECT_EQ(channel, "RawAMData");
      messages.push_back(open(text));
    }
    return messages;
  }
  // Drains the queue, so a second call returns only what was pushed in between; a test can call it
  // just to discard earlier items.
  std::vector<AggData> aggregated() {
    std::vector<AggData> items;
    while (auto item = aggregator_.tryPop()) items.push_back(std::move(*item));
    return items;
  }
  // The pattern "apm:*" covers the held lists only; spans and release marks lie under "spans:" and
  // "blacklist:" without that prefix.
  long long keyCount(const std::string& pattern) {
    return static_cast<long long>(client_->command({"KEYS", pattern})->elements.size());
  }
  void release(std::string_view type, std::string_view name = "") { holding_->releaseData(type, name); }

  // Members are destroyed in reverse order, so the server comes first to outlive the client, and
  // holding_ last because it refers to most of the others.
  RedisServer server_;
  std::unique_ptr<platform::RedisClient> client_;
  std::atomic<std::int64_t> now_{kMinute + 5};
  std::unique_ptr<DataBuffer> buffer_;
  ModuleCells cells_;
  testing::RecordingPublisher publisher_;
  // Must hold more than the 100,000 records of the largest test: a push into a full queue waits,
  // and here the same thread pops only afterwards.
  AggQueue aggregator_{200'000};
  vantrel::testing::RecordingLog log_;
  std::unique_ptr<Holding> holding_;
};

TEST_F(HoldingTest, WithoutHoldModeRawMessagesAreForwardedUnchanged) {
  GenericQueue queue(kQueueCapacity);
  config::ConfigStruct configuration;
  configuration.Osric_Code.Mode_Storage.Max_Secs = 90;
  ASSERT_TRUE(queue.push(GenericData{envelope("transaction", {transaction("t1", "GET /")})}));
  ASSERT_TRUE(queue.push(GenericData{"not even JSON"}));
  // Closing first lets runDatastore return after the two items; otherwise it would wait for more
  // on the test's own thread.
  queue.close();
  runDatastore(queue, configuration, cells_, *holding_, publisher_, log_);
  EXPECT_EQ(publisher_.published().size(), 2u);
  EXPECT_EQ(publisher_.published()[1].second, "not even JSON");
  EXPECT_EQ(log_.lines().at(1), "INFO Is agent configured to hold data -  false  Window duration -  1m0s");
  EXPECT_EQ(log_.count("INFO Forwarding data to stream ..."), 2u);
  EXPECT_EQ(keyCount("*"), 0);
  EXPECT_THAT(aggregated(), IsEmpty());
  // The envelope did carry a topic, but without hold mode no message is opened, so the cell keeps
  // the empty text set at the start.
  EXPECT_EQ(cells_.GlobalPayloadTopic.load(), "");
}

TEST(HoldingWindowTest, WindowFromMaxSecs) {
  struct Case {
    std::int64_t seconds;
    const char* text;
  };
  // Values on both sides of each edge: 59 falls below one minute, 9223372036 is the last value
  // that is cut to minutes, and one more gives the largest duration with its fraction.
  const Case cases[] = {{90, "1m0s"},
                        {59, "0s"},
                        {0, "0s"},
                        {-5, "0s"},
                        {5400, "1h30m0s"},
                        {9223372036, "2562047h47m0s"},
                        {9223372037, "2562047h47m16.854775807s"}};
  for (const Case& c : cases) EXPECT_EQ(text::durationText(ToMinutes(c.seconds)), c.text) << c.seconds;
}

TEST_F(HoldingTest, TransactionsAreHeldByNameAndAggregated) {
  // Of five entries three count: 7 is not an object and "t3" has no name. Two of the three share a
  // name and so share a list.
  holding_->holdItem(envelope("transaction", {transaction("t1", "GET /"),
                                              7,
                                              transaction("t2", "POST /cart"),
                                              {{"id", "t3"}},
                                              transaction("t4", "GET /")}));
  EXPECT_THAT(publisher_.published(), IsEmpty());
  const std::string minute = std::to_string(kMinute);
  // The key is made of prefix, category, minute and the number of the list within that minute.
  EXPECT_EQ(client_->command({"LLEN", "apm:transaction:GET /:" + minute + ":1"})->integer, 2);
  EXPECT_EQ(client_->command({"LLEN", "apm:transaction:POST /cart:" + minute + ":1"})->integer, 1);
  EXPECT_EQ(keyCount("apm:*"), 2); // the record without a name is not held
  const std::vector<AggData> items = aggregated();
  ASSERT_EQ(items.size(), 3u);
  // Index 1 is "t2", so the queue follows the order of the batch and not the grouping by name.
  EXPECT_EQ(items[1].Type, "transaction");
  EXPECT_EQ(nlohmann::json::parse(items[1].Data), transaction("t2", "POST /cart"));
  EXPECT_EQ(log_.count("INFO Storing following transaction data -  GET /"), 2u);
  EXPECT_EQ(log_.count("INFO Processing data type  transaction  ..."), 1u);
  // The first held message sets the values written into the module's own messages.
  EXPECT_EQ(cells_.GlobalPayloadTopic.load(), "apm-topic");
  EXPECT_EQ(cells_.GlobalPayloadProfileKey.load(), "pk-1");
  EXPECT_EQ(cells_.GlobalPayloadMetadata.snapshot().at("service"), (nlohmann::json{{"name", "shop"}}));
}

TEST_F(HoldingTest, ReleasePublishesTheHeldSpansFirstThenTheRecords) {
  const nlohmann::json headers = {{"X-Trace", {"a"}}};
  holding_->holdItem(
      envelope("transaction", {transaction("t1", "GET /"), transaction("t2", "GET /")}, headers));
  holding_->holdItem(
      envelope("span", {span("s1", "t1"), span("s2", "t1"), span("s3", "t1"), span("s4", "t9")}));
  // Two transactions and four spans. Reading them here also empties the queue.
  EXPECT_EQ(aggregated().size(), 6u);
  EXPECT_EQ(log_.count("INFO Storing following spans with parent transaction id-  t1"), 1u);

  release("transaction", "GET /");
  const std::vector<Opened> messages = published();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].type(), "SPAN");
  // The fourth span belongs to "t9", which was not released, so it stays in Redis.
  EXPECT_EQ(messages[0].records().size(), 3u);
  // Spans sent by a release carry null headers, while the records' message carries an empty
  // object; the headers of the held batch appear in neither.
  EXPECT_TRUE(messages[0].inner["headers"].is_null());
  EXPECT_EQ(messages[1].type(), "TRANSACTION");
  EXPECT_EQ(messages[1].records(), (nlohmann::json{transaction("t1", "GET /"), transaction("t2", "GET /")}));
  EXPECT_EQ(messages[1].inner["headers"], nlohmann::json::object());
  EXPECT_EQ(messages[1].topic, "apm-topic");
  EXPECT_EQ(messages[1].inner["profile_key"], "pk-1");
  EXPECT_EQ(messages[1].inner["data"]["metadata"], (nlohmann::json{{"service", {{"name", "shop"}}}}));
  // Members in alphabetical order at every level the module writes.
  const std::string text = publisher_.published()[1].second;
  EXPECT_LT(text.find("\"Data\""), text.find("\"Topic\""));
  EXPECT_EQ(log_.count("INFO Alert received for following channel type -  transaction  name -  GET /"), 1u);

  EXPECT_EQ(keyCount("apm:*"), 0);
  EXPECT_EQ(keyCount("spans:t1"), 0);
  EXPECT_EQ(keyCount("spans:t9"), 1); // not released
  // The mark stays behind after the release; it is what lets later spans of "t1" pass at once.
  EXPECT_EQ(client_->command({"HGET", "blacklist:t1", "t1"})->str, "null");
}

TEST_F(HoldingTest, DuringTheCooldownRecordsAndSpansOfReleasedTransactionsPassAtOnce) {
  // Spans held for a transaction that has not arrived yet.
  holding_->holdItem(envelope("span", {span("s1", "t5")}));
  // Nothing is held under this name yet, but the release still publishes a message and starts the
  // cooldown the next steps rely on.
  release("transaction", "GET /");
  ASSERT_EQ(published().size(), 1u);
  EXPECT_EQ(published()[0].type(), "TRANSACTION");
  EXPECT_TRUE(published()[0].records().is_null()); // nothing was held
  (void)aggregated();

  const nlohmann::json headers = {{"Accept", {"*/*"}}};
  holding_->holdItem(
      envelope("transaction", {transaction("t5", "GET /"), transaction("t6", "GET /other")}, headers));
  std::vector<Opened> messages = published();
  // One message from the release, one for "t5" and one with the span that was waiting for it. "t6"
  // adds none because its name was not released.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1].records(), nlohmann::json::array({transaction("t5", "GET /")}));
  EXPECT_EQ(messages[1].inner["headers"], headers);
  EXPECT_EQ(messages[2].type(), "SPAN");
  EXPECT_EQ(messages[2].records(), nlohmann::json::array({span("s1", "t5")}));
  EXPECT_EQ(messages[2].inner["headers"], headers);
  EXPECT_EQ(
      log_.count(
          "INFO Sending transaction data to cloud for following channel -  GET /  Transaction Id -  t5"),
      1u);
  // The other name is held as usual.
  const std::vector<AggData> items = aggregated();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(items[0].Data)["id"], "t6");

  // A late span of the released transaction follows at once and is not aggregated.
  holding_->holdItem(envelope("span", {span("s2", "t5")}));
  messages = published();
  ASSERT_EQ(messages.size(), 4u);
  // Only "s2" is in it: taking the spans the first time removed "s1", so it is not sent twice.
  EXPECT_EQ(messages[3].records(), nlohmann::json::array({span("s2", "t5")}));
  EXPECT_THAT(aggregated(), IsEmpty());
  EXPECT_EQ(
      log_.count("INFO Sending spans data to cloud for following channel with parent transaction id-  t5"),
      1u);
}

TEST_F(HoldingTest, MetricSetsAreHeldAndReleasedByType) {
  // The mixed case is deliberate input: the type is matched without regard to case and held under
  // "metricset".
  const std::string message = envelope("MetricSet", {{{"samples", {{"cpu", {{"value", 0.5}}}}}}});
  holding_->holdItem(message);
  EXPECT_THAT(publisher_.published(), IsEmpty());
  // This selects "metricset:cpu", a category of its own, so the batch held under "metricset" must
  // survive it.
  release("metricset", "cpu"); // a name selects a category that holds nothing
  ASSERT_EQ(published().size(), 1u);
  EXPECT_TRUE(published()[0].records().is_null());

  release("metricset");
  ASSERT_EQ(published().size(), 2u);
  EXPECT_EQ(published()[1].type(), "METRICSET");
  EXPECT_EQ(published()[1].records().size(), 1u);
  // In the cooldown the whole message passes unchanged.
  holding_->holdItem(message);
  ASSERT_EQ(publisher_.published().size(), 3u);
  EXPECT_EQ(publisher_.published()[2].second, message);
  EXPECT_THAT(aggregated(), IsEmpty());
}

// One batch spread over many lists must come back complete and in order. Every fourth record is
// named "A", which gives 25,000 of "A" and 75,000 of "B".
TEST_F(HoldingTest, AHugeBatchIsHeldWholeAndReleasedInOrder) {
  std::vector<nlohmann::json> batch;
  for (int i = 0; i < 100'000; ++i) batch.push_back(transaction(std::to_string(i), i % 4 == 0 ? "A" : "B"));
  holding_->holdItem(envelope("transaction", batch));
  EXPECT_EQ(aggregated().size(), 100'000u);
  // Lists of 100 records (this buffer's limit), all of them in the minute's index.
  EXPECT_EQ(keyCount("apm:transaction:A:*"), 250);

  release("transaction", "A");
  // A single message, because no spans are held for the released ids and an empty span message is
  // not sent.
  ASSERT_EQ(publisher_.published().size(), 1u);
  const nlohmann::json released = open(publisher_.published()[0].second).records();
  ASSERT_EQ(released.size(), 25'000u);
  // Ids were given by position and every fourth went to "A", so the record at index i must have
  // the id 4 * i. ASSERT stops at the first mismatch instead of reporting thousands.
  for (std::size_t i = 0; i < released.size(); ++i) ASSERT_EQ(released[i]["id"], std::to_string(i * 4));
  EXPECT_EQ(keyCount("apm:transaction:A:*"), 0);
  EXPECT_EQ(keyCount("apm:transaction:B:*"), 750);
}

TEST_F(HoldingTest, BadItemsAreLoggedAndHoldNothing) {
  const std::string inner = R"({"data":{"type":"transaction","data":[{"id":"a","name":"n"}]}})";
  struct Case {
    std::string item;
    std::string line; // empty: dropped without a line
  };
  // The cases go deeper step by step: outer text, "Data", inner text, payload, type, list, then
  // records that cannot be used. The last three get as far as the processing line and stop there.
  const Case cases[] = {
      {"not JSON", "ERROR Error while unmarshaling - "},
      {"[1]", "ERROR Error while unmarshaling -  json: cannot unmarshal array into value of type object"},
      {R"({"Data":5})", "ERROR Error while casting to string"},
      {R"({"Data":"{bad"})", "ERROR Error while unmarshaling - "},
      {R"({"Data":"{\"data\":[]}"})", "WARNING Dropping raw message without a data object"},
      {R"({"Data":"{\"data\":{\"data\":[]}}"})", ""},
      {R"({"Data":"{\"data\":{\"type\":\"span\",\"data\":{}}}"})",
       "WARNING Payload data is not a list; dropping raw message"},
      {R"({"Data":"{\"data\":{\"type\":7,\"data\":[{\"name\":\"n\"}]}}"})",
       "INFO Processing data type  7  ..."},
      {R"({"Data":"{\"data\":{\"type\":\"transaction\",\"data\":[1,\"x\",null]}}"})",
       "INFO Processing data type  transaction  ..."},
      {R"({"Data":"{\"data\":{\"type\":\"Transaction\",\"data\":[{\"name\":\"n\"}]}}"})",
       "INFO Processing data type  Transaction  ..."},
  };
  for (const Case& c : cases) {
    const std::size_t before = log_.lines().size();
    holding_->holdItem(c.item);
    const std::vector<std::string> lines = log_.lines();
    if (c.line.empty()) {
      EXPECT_EQ(lines.size(), before) << c.item;
    } else {
      // Exactly one new line is allowed, so an item that is dropped must not also log a later
      // step.
      ASSERT_EQ(lines.size(), before + 1) << c.item;
      // Compares only the beginning, so a case can leave out the detail that the parser adds.
      EXPECT_EQ(lines.back().substr(0, c.line.size()), c.line) << c.item;
    }
  }
  EXPECT_EQ(keyCount("*"), 0);
  EXPECT_THAT(aggregated(), IsEmpty());
  EXPECT_THAT(publisher_.published(), IsEmpty());
  // The next good item is held as usual.
  holding_->holdItem(nlohmann::json{{"Data", inner}}.dump());
  EXPECT_EQ(aggregated().size(), 1u);
}

} // namespace
} // namespace vantrel::apmfeed
