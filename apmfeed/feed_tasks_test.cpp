#include "feed_tasks.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string_view>
#include <thread>

#include "feed_envelope.h"
#include "json/decode.h"
#include "json/encode.h"
#include "support/recording_log.h"
#include "testing/feed_test_doubles.h"
#include "testing/record_forms.h"

namespace vantrel::apmfeed {
namespace {

// The rows of a feed message, read back from the text they were written as.
template <typename Row>
std::vector<Row> rowsOf(const FeedData& feed) {
  std::vector<Row> rows;
  for (std::size_t i = 0; i < feed.Data.rowCount(); ++i) {
    const std::string_view written = feed.Data.row(i);
    Row row;
    EXPECT_TRUE(json::decodeJson(row, written).ok()) << written;
    rows.push_back(std::move(row));
  }
  return rows;
}

// The envelope of a feed message, read back from its text.
nlohmann::json envelopeOf(const FeedData& feed) {
  nlohmann::json message = nlohmann::json::parse(feed.Data.text());
  message.erase("feed");
  return message;
}

// Two feed messages of the same text and the same rows in it.
void expectSameFeed(const FeedData& actual, const FeedData& expected) {
  EXPECT_EQ(actual.Type, expected.Type);
  EXPECT_EQ(actual.Data.text(), expected.Data.text());
  EXPECT_EQ(actual.Data.head(), expected.Data.head());
  ASSERT_EQ(actual.Data.rowCount(), expected.Data.rowCount());
  for (std::size_t i = 0; i < expected.Data.rowCount(); ++i) {
    EXPECT_EQ(actual.Data.row(i), expected.Data.row(i));
  }
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void; after a decoding error
// the test therefore goes on with whatever the batch holds.
template <typename Batch>
Batch batchFrom(std::string_view text) {
  Batch batch;
  EXPECT_TRUE(json::decodeJson(batch, text).ok()) << text;
  return batch;
}

// A bare member without outer braces or a trailing comma, so a test can splice it between the
// "type" member and the ",\"data\"" that follows.
constexpr const char* kMetadata =
    R"("metadata":{"service":{"name":"shop","environment":"prod","language":{"name":"java"}},
       "system":{"hostname":"h1","platform":"linux"}})";

// gtest builds a new fixture for each test, so names stored, devices asked for and lines logged in
// one test are not seen by another.
class FeedTasksTest : public ::testing::Test {
 protected:
  DataStore names_{1000, std::chrono::seconds(300)};
  testing::FixedFeedIdentity identity_;
  vantrel::testing::RecordingLog log_;
};

// The feed messages of batches, which the tasks decode as feed records, and of the same batches in
// the full records' form.
template <typename Form>
class FeedBatchesTest : public FeedTasksTest {
 protected:
  using Transactions = typename Form::PackagedTransaction;
  using Spans = typename Form::PackagedSpan;
  using Metrics = typename Form::PackagedMetrics;
};
TYPED_TEST_SUITE(FeedBatchesTest, testing::RecordForms, testing::RecordFormName);

TEST_F(FeedTasksTest, CreateFeedPicksTheChannelDefinitionByExactKind) {
  struct Case {
    const char* kind;
    const char* definition;
  };
  // The comparison is case-sensitive: "Metrics" with a capital falls to the monitoring id, as does
  // any kind other than the exact "metrics".
  for (const Case c :
       {Case{"metrics", "metrics-def"}, Case{"Metrics", "monitor-def"}, Case{"monitor", "monitor-def"}}) {
    const auto message = createFeed("dev", std::vector<structs::MetricsFeed>(1), c.kind, identity_);
    EXPECT_EQ(message.channel_definition_id, c.definition) << c.kind;
  }
  testing::FixedFeedIdentity unknown;
  unknown.monitorId.clear();
  // With no rows the encoded feed is null, not an empty array, and a missing channel definition id
  // still leaves its member in the message.
  const auto message = createFeed("", std::vector<structs::MonitorFeed>{}, "monitor", unknown);
  EXPECT_EQ(
      json::encodeJson(message),
      R"({"apikey":"","feedid":"","identifier":{"device_id":""},"channel_definition_id":"","feed":null})");
}

TYPED_TEST(FeedBatchesTest, TransactionBatchBecomesOneMonitorMessage) {
  const auto batch = batchFrom<typename TestFixture::Transactions>(
      std::string(R"({"profile_key":"pk","data":{"type":"transaction",)") + kMetadata +
      R"(,"data":[{"id":"t1","name":"GET /a","type":"request"},{"id":"t2","name":"GET /b","type":"request",
         "metadata":{"service":{"name":"own"}}}]}})");
  const std::optional<FeedData> feed = transactionFeed(batch, this->names_, this->identity_);
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->Type, "monitor");
  const nlohmann::json message = envelopeOf(*feed);
  EXPECT_EQ(message["channel_definition_id"], "monitor-def");
  EXPECT_EQ(message["identifier"]["device_id"], "device-1");
  const auto rows = rowsOf<structs::MonitorFeed>(*feed);
  ASSERT_EQ(rows.size(), 2u);
  // The text is the one of the message of these rows, envelope and all.
  EXPECT_EQ(feed->Data.text(), json::encodeJson(createFeed("device-1", rows, "monitor", this->identity_)));
  for (const auto& row : rows) {
    EXPECT_EQ(row.device_id, "device-1");
    EXPECT_EQ(row.use_case_id, "OAPM");
    EXPECT_EQ(row.service_name, "shop"); // the batch metadata, not the transaction's own
    EXPECT_EQ(row.service_type, "java");
    EXPECT_EQ(row.environment, "prod");
  }
  EXPECT_EQ(rows[1].transaction_id, "t2");
  // The rows of a batch share environment, service and profile key: the device is asked for once.
  ASSERT_EQ(this->identity_.asked().size(), 1u);
  EXPECT_EQ(this->identity_.asked()[0], std::make_tuple("prod", "shop", "pk"));
  EXPECT_EQ(this->names_.Get("t1"), "GET /a");
}

TYPED_TEST(FeedBatchesTest, SpanRowsNameParentsFromEarlierTransactions) {
  this->names_.Set("t1", "GET /a");
  const auto batch = batchFrom<typename TestFixture::Spans>(
      std::string(R"({"data":{"type":"span",)") + kMetadata +
      R"(,"data":[{"id":"s1","parent_id":"t1","type":"db"},{"id":"s2","parent_id":"s1"},{"id":"s3"}]}})");
  const std::optional<FeedData> feed = spanFeed(batch, this->names_, this->identity_);
  ASSERT_TRUE(feed);
  const auto rows = rowsOf<structs::MonitorFeed>(*feed);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].transaction_parent_name, "GET /a");
  EXPECT_EQ(rows[1].transaction_parent_name, "");
  EXPECT_EQ(feed->Type, "monitor");
}

TYPED_TEST(FeedBatchesTest, MetricsFeedKeepsOnlySetsWithASampleGroup) {
  const auto batch = batchFrom<typename TestFixture::Metrics>(
      std::string(R"({"data":{"type":"metricset",)") + kMetadata +
      R"(,"data":[{"samples":{"jvm.memory.heap.used":{"value":1}}},{"samples":{"jvm.thread.count":{"value":3}}},
         {"samples":{}}]}})");
  const std::optional<FeedData> feed = metricsFeed(batch, this->identity_);
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->Type, "metrics");
  EXPECT_EQ(envelopeOf(*feed)["channel_definition_id"], "metrics-def");
  const auto rows = rowsOf<structs::MetricsFeed>(*feed);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(feed->Data.text(), json::encodeJson(createFeed("device-1", rows, "metrics", this->identity_)));
  EXPECT_EQ(rows[0].message_type, "jvm_thread_count");
  EXPECT_EQ(rows[0].hostname, "h1");

  const auto none =
      batchFrom<typename TestFixture::Metrics>(R"({"data":{"data":[{"samples":{"a":{"value":1}}}]}})");
  EXPECT_FALSE(metricsFeed(none, this->identity_));
}

// A feed message built into a used one (as the tasks do) equals one built anew, whatever the used
// one held: more rows, fewer, other values, or the other kind of message.
TYPED_TEST(FeedBatchesTest, BuildingIntoAUsedMessageGivesTheSameFeed) {
  const auto longer = batchFrom<typename TestFixture::Transactions>(
      std::string(R"({"profile_key":"pk","data":{"type":"transaction",)") + kMetadata +
      R"(,"data":[{"id":"t1","name":"GET /a","type":"request","duration":12.5,"result":"HTTP 2xx",
         "context":{"request":{"method":"GET","headers":{"Accept":["*/*"]},"url":{"full":"http://h:81/a"}},
                    "response":{"status_code":200}}},
         {"id":"t2","name":"GET /b","type":"db","context":{"db":{"instance":"shop","type":"sql"}}}]}})");
  const auto shorter = batchFrom<typename TestFixture::Transactions>(
      R"({"data":{"data":[{"id":"t3","name":"q","type":"messaging"}]}})");
  const auto metrics =
      batchFrom<typename TestFixture::Metrics>(std::string(R"({"data":{"type":"metricset",)") + kMetadata +
                                               R"(,"data":[{"samples":{"jvm.thread.count":{"value":3}}}]}})");
  const auto transactions = [&](const auto& batch, FeedData into) {
    return transactionFeed(batch, this->names_, this->identity_, std::move(into));
  };
  const auto metricSets = [&](FeedData into) {
    return metricsFeed(metrics, this->identity_, std::move(into));
  };

  const std::optional<FeedData> usedLonger = transactions(longer, {});
  const std::optional<FeedData> usedShorter = transactions(shorter, {});
  ASSERT_TRUE(usedLonger && usedShorter);
  struct Case {
    const char* name;
    std::optional<FeedData> reused;
    std::optional<FeedData> fresh;
  } cases[] = {
      {"fewer rows than before", transactions(shorter, *usedLonger), transactions(shorter, {})},
      {"more rows than before", transactions(longer, *usedShorter), transactions(longer, {})},
      {"another kind", metricSets(*usedLonger), metricSets({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.reused && c.fresh);
    expectSameFeed(*c.reused, *c.fresh);
  }
  EXPECT_EQ(cases[2].reused->Type, "metrics");
}

TEST(RecyclingQueueTest, KeepsAFewUsedItemsButNoneFromOutsizedMessages) {
  TransactionQueue queue(kQueueCapacity);
  TR outsized;
  outsized.SourceBytes = kSpareSourceLimit + 1;
  queue.recycle(std::move(outsized));
  EXPECT_EQ(queue.spareCount(), 0u);
  // A small message of many tiny records counts as outsized too.
  TR manyRecords;
  manyRecords.SourceBytes = 3 * (kSpareRecordLimit + 1);
  manyRecords.Data.data.data.resize(kSpareRecordLimit + 1);
  queue.recycle(std::move(manyRecords));
  EXPECT_EQ(queue.spareCount(), 0u);
  FeedQueue feeds(kQueueCapacity);
  FeedText rows;
  rows.begin(structs::FeedMessage{});
  for (std::size_t i = 0; i <= kSpareRecordLimit; ++i) rows.addRow(json::RawJson{"{}"});
  rows.finish();
  feeds.recycle(FeedData{std::move(rows), "monitor"});
  EXPECT_EQ(feeds.spareCount(), 0u);
  for (std::size_t i = 0; i < kSpareItems + 3; ++i) {
    TR used;
    used.Data.profile_key = "used";
    queue.recycle(std::move(used));
  }
  EXPECT_EQ(queue.spareCount(), kSpareItems);
  EXPECT_EQ(queue.takeSpare().Data.profile_key, "used");
  EXPECT_EQ(queue.spareCount(), kSpareItems - 1);
}

TEST(RecyclingQueueTest, SparesStayWithinTheBytesOfTheirMessages) {
  TransactionQueue queue(kQueueCapacity);
  const std::size_t fitting = kSpareSourceBudget / kSpareSourceLimit;
  ASSERT_LT(fitting, kSpareItems); // the budget, not the count, is what stops them here
  const auto recycleLarge = [&](std::string_view key) {
    TR used;
    used.SourceBytes = kSpareSourceLimit;
    used.Data.profile_key = key;
    queue.recycle(std::move(used));
  };
  for (std::size_t i = 0; i < fitting + 2; ++i) recycleLarge("large");
  EXPECT_EQ(queue.spareCount(), fitting);
  // A spare taken gives its bytes back to the budget.
  EXPECT_EQ(queue.takeSpare().Data.profile_key, "large");
  recycleLarge("again");
  EXPECT_EQ(queue.spareCount(), fitting);
  EXPECT_EQ(queue.takeSpare().Data.profile_key, "again");
  // Small items still fit beside the large ones up to the count.
  for (std::size_t i = 0; i < kSpareItems; ++i) {
    TR small;
    small.SourceBytes = 1;
    queue.recycle(std::move(small));
  }
  EXPECT_EQ(queue.spareCount(), kSpareItems);
}

// The task loop: one message per batch with rows, a warning for a batch without any, and the
// task ends when its queue is closed.
TEST_F(FeedTasksTest, TransactionTaskQueuesMessagesAndWarnsOnEmptyBatches) {
  TransactionQueue input(kQueueCapacity);
  FeedQueue output(kQueueCapacity);
  std::jthread task([&] { processTransaction(input, output, names_, identity_, log_); });
  ASSERT_TRUE(input.push(TR{batchFrom<feedrecords::PackagedTransaction>(R"({"data":{"data":[]}})")}));
  ASSERT_TRUE(
      input.push(TR{batchFrom<feedrecords::PackagedTransaction>(R"({"data":{"data":[{"id":"x"}]}})")}));
  const std::optional<FeedData> feed = output.pop();
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->Data.rowCount(), 1u);
  input.close();
  task.join();
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{
                              "INFO Started transaction processor",
                              "INFO Processing Transaction data ...",
                              "WARNING Processed transaction feed. Nothing to send",
                              "INFO Processing Transaction data ...",
                              "INFO Processed transaction feed",
                          }));
  EXPECT_EQ(output.size(), 0u);
  EXPECT_EQ(input.spareCount(), 2u); // both batches were handed back for reuse
}

TEST_F(FeedTasksTest, SpanAndMetricTasksLogTheirOwnTexts) {
  SpanQueue spans(kQueueCapacity);
  MetricsQueue metrics(kQueueCapacity);
  FeedQueue output(kQueueCapacity);
  ASSERT_TRUE(spans.push(SP{}));
  ASSERT_TRUE(metrics.push(MT{}));
  // Closing before the tasks run lets them work on the test's own thread: each takes its one
  // waiting batch, then finds the queue closed and drained, and returns. Without it the first call
  // would wait for more input.
  spans.close();
  metrics.close();
  processSpan(spans, output, names_, identity_, log_);
  processMetrics(metrics, output, identity_, log_);
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{
                              "INFO Started spans processor",
                              "INFO Processing spans data ...",
                              "WARNING Processed spans feed. Nothing to send",
                              "INFO Started metrics processor",
                              "INFO Processing Metrics data ...",
                              "WARNING Processed metrics feed. Nothing to send",
                          }));
}

} // namespace
} // namespace vantrel::apmfeed
