#include "feed_tasks.h"

#include <string>
#include <utility>
#include <vector>

#include "constants.h"
#include "feed_envelope.h"
#include "metric_rows.h"
#include "span_rows.h"
#include "transaction_rows.h"

namespace vantrel::apmfeed {
namespace {

// The rows of one batch: each starts from the batch metadata and its device, and `complete`
// finishes it (returning false drops it).
template <typename Row, typename Batch, typename Complete>
std::optional<FeedData> buildFeed(const Batch& batch, std::string_view kind, FeedIdentity& identity,
                                  Complete&& complete) {
  const structs::Metadata& metadata = batch.data.metadata;
  std::vector<Row> rows;
  rows.reserve(batch.data.data.size());
  std::string deviceId;
  for (const auto& record : batch.data.data) {
    Row row;
    fillBatchFields(row, metadata);
    deviceId = identity.deviceId(row.environment, metadata.service.name, batch.profile_key);
    row.device_id = deviceId;
    if (complete(row, record)) rows.push_back(std::move(row));
  }
  if (rows.empty()) return std::nullopt;
  return FeedData{createFeed(std::move(deviceId), std::move(rows), kind, identity), std::string(kind)};
}

// The loop every feed task runs.
template <typename Item, typename Build>
void runFeedTask(BoundedQueue<Item>& input, FeedQueue& output, FeedLog& log, std::string_view batchText,
                 std::string_view doneText, std::string_view emptyText, Build&& build) {
  while (auto item = input.pop()) {
    log.info(batchText);
    std::optional<FeedData> feed = build(item->Data);
    if (!feed) {
      log.warning(emptyText);
      continue;
    }
    if (!output.push(std::move(*feed))) return;
    log.info(doneText);
  }
}

} // namespace

std::optional<FeedData> transactionFeed(const structs::PackagedTransaction& batch,
                                        DataStore& transactionNames, FeedIdentity& identity) {
  return buildFeed<structs::MonitorFeed>(
      batch, kMonitorFeedKind, identity,
      [&](structs::MonitorFeed& row, const structs::Transaction& transaction) {
        addTransactionInfo(row, transaction, transactionNames);
        return true;
      });
}

std::optional<FeedData> spanFeed(const structs::PackagedSpan& batch, const DataStore& transactionNames,
                                 FeedIdentity& identity) {
  return buildFeed<structs::MonitorFeed>(batch, kMonitorFeedKind, identity,
                                         [&](structs::MonitorFeed& row, const structs::Span& span) {
                                           addSpanInfo(row, span, transactionNames);
                                           return true;
                                         });
}

std::optional<FeedData> metricsFeed(const structs::PackagedMetrics& batch, FeedIdentity& identity) {
  return buildFeed<structs::MetricsFeed>(batch, kMetricsFeedKind, identity,
                                         [](structs::MetricsFeed& row, const structs::Metricset& metricset) {
                                           // Sets without a complete sample group are dropped, unlogged.
                                           const Result<void> filled = addMetricsInfo(row, metricset);
                                           return filled.ok() && !row.message_type.empty();
                                         });
}

void processTransaction(TransactionQueue& input, FeedQueue& output, DataStore& transactionNames,
                        FeedIdentity& identity, FeedLog& log) {
  log.info(texts::kTransactionStart);
  runFeedTask(input, output, log, texts::kTransactionBatch, texts::kTransactionDone, texts::kTransactionEmpty,
              [&](const structs::PackagedTransaction& batch) {
                return transactionFeed(batch, transactionNames, identity);
              });
}

void processSpan(SpanQueue& input, FeedQueue& output, const DataStore& transactionNames,
                 FeedIdentity& identity, FeedLog& log) {
  log.info(texts::kSpanStart);
  runFeedTask(
      input, output, log, texts::kSpanBatch, texts::kSpanDone, texts::kSpanEmpty,
      [&](const structs::PackagedSpan& batch) { return spanFeed(batch, transactionNames, identity); });
}

void processMetrics(MetricsQueue& input, FeedQueue& output, FeedIdentity& identity, FeedLog& log) {
  log.info(texts::kMetricsStart);
  runFeedTask(input, output, log, texts::kMetricsBatch, texts::kMetricsDone, texts::kMetricsEmpty,
              [&](const structs::PackagedMetrics& batch) { return metricsFeed(batch, identity); });
}

} // namespace vantrel::apmfeed
