#include "feed_tasks.h"

#include <cstddef>
#include <string>
#include <tuple>
#include <utility>

#include "constants.h"
#include "feed_envelope.h"
#include "json/reset.h"
#include "metric_rows.h"
#include "span_rows.h"
#include "transaction_rows.h"

namespace vantrel::apmfeed {
namespace {

// Gives every field of `row` but the batch fields (isBatchField) the value of a new row.
template <typename Row, std::size_t... I>
void resetRecordFields(Row& row, std::index_sequence<I...>) {
  static constexpr auto kFields = Row::jsonFields();
  const Row& initial = json::initialValue<Row>();
  (
      [&] {
        constexpr auto member = std::get<I>(kFields).member;
        if constexpr (!isBatchField(member)) json::resetValue(row.*member, initial.*member);
      }(),
      ...);
}

// The message of one batch, written into `feed` (a used feed message written again, or a new
// one): the envelope's head first, since the device and the channel definition are known before
// the rows; then each row, which starts from the batch metadata and the batch's device, is
// finished by `complete` (returning false drops it) and is written at once, while it is in this
// thread's cache. The row itself is one kept per thread: the batch fields are written into it once
// per batch, the others are reset and filled anew for every record.
template <typename Row, typename Batch, typename Complete>
std::optional<FeedData> buildFeed(const Batch& batch, std::string_view kind, FeedIdentity& identity,
                                  FeedData feed, Complete&& complete) {
  thread_local Row row;
  thread_local structs::FeedMessage envelope; // never holds rows
  thread_local std::size_t lastMessageBytes = 0;
  if (batch.data.data.empty()) return std::nullopt;
  const auto& metadata = batch.data.metadata;
  json::resetValue(row);
  fillBatchFields(row, metadata);
  // The device depends on the environment, the service and the profile key, which all rows of a
  // batch share: it is asked for once.
  std::string deviceId = identity.deviceId(row.environment, metadata.service.name, batch.profile_key);
  row.device_id = deviceId;
  fillFeedEnvelope(envelope, std::move(deviceId), kind, identity);
  FeedText& text = feed.Data;
  // A message starts at the size of the last one written rather than growing step by step.
  if (text.capacity() < lastMessageBytes) text.reserve(lastMessageBytes + lastMessageBytes / 8);
  text.begin(envelope);
  for (const auto& record : batch.data.data) {
    resetRecordFields(row, std::make_index_sequence<std::tuple_size_v<decltype(Row::jsonFields())>>{});
    if (!complete(row, record)) continue;
    text.addRow(row);
  }
  if (text.rowCount() == 0) return std::nullopt;
  text.finish();
  lastMessageBytes = text.text().size();
  feed.Type = kind;
  return feed;
}

// The loop every feed task runs: batches are handed back to their queue once built, and each
// feed message is built into a used one from the output queue. The two lines about a batch are
// written together, before the next batch is taken.
template <typename Item, typename Build>
void runFeedTask(RecyclingQueue<Item>& input, FeedQueue& output, logging::TaskLog& log,
                 std::string_view batchText, std::string_view doneText, std::string_view emptyText,
                 Build&& build) {
  logging::MessageLog messageLog(log);
  for (;;) {
    messageLog.flush();
    std::optional<Item> item = input.pop();
    if (!item) return;
    messageLog.info(batchText);
    FeedData spare = output.takeSpare();
    spare.SourceBytes = item->SourceBytes;
    std::optional<FeedData> feed = build(item->Data, std::move(spare));
    input.recycle(std::move(*item));
    if (!feed) {
      messageLog.warning(emptyText);
      continue;
    }
    if (!output.push(std::move(*feed))) return;
    messageLog.info(doneText);
  }
}

template <typename Batch>
std::optional<FeedData> transactionFeedOf(const Batch& batch, DataStore& transactionNames,
                                          FeedIdentity& identity, FeedData into) {
  return buildFeed<structs::MonitorFeed>(batch, kMonitorFeedKind, identity, std::move(into),
                                         [&](structs::MonitorFeed& row, const auto& transaction) {
                                           addTransactionInfo(row, transaction, transactionNames);
                                           return true;
                                         });
}

template <typename Batch>
std::optional<FeedData> spanFeedOf(const Batch& batch, const DataStore& transactionNames,
                                   FeedIdentity& identity, FeedData into) {
  return buildFeed<structs::MonitorFeed>(batch, kMonitorFeedKind, identity, std::move(into),
                                         [&](structs::MonitorFeed& row, const auto& span) {
                                           addSpanInfo(row, span, transactionNames);
                                           return true;
                                         });
}

template <typename Batch>
std::optional<FeedData> metricsFeedOf(const Batch& batch, FeedIdentity& identity, FeedData into) {
  return buildFeed<structs::MetricsFeed>(batch, kMetricsFeedKind, identity, std::move(into),
                                         [](structs::MetricsFeed& row, const auto& metricset) {
                                           // Sets without a complete sample group are dropped, unlogged.
                                           const Result<void> filled = addMetricsInfo(row, metricset);
                                           return filled.ok() && !row.message_type.empty();
                                         });
}

} // namespace

std::optional<FeedData> transactionFeed(const feedrecords::PackagedTransaction& batch,
                                        DataStore& transactionNames, FeedIdentity& identity, FeedData into) {
  return transactionFeedOf(batch, transactionNames, identity, std::move(into));
}
std::optional<FeedData> transactionFeed(const structs::PackagedTransaction& batch,
                                        DataStore& transactionNames, FeedIdentity& identity, FeedData into) {
  return transactionFeedOf(batch, transactionNames, identity, std::move(into));
}
std::optional<FeedData> spanFeed(const feedrecords::PackagedSpan& batch, const DataStore& transactionNames,
                                 FeedIdentity& identity, FeedData into) {
  return spanFeedOf(batch, transactionNames, identity, std::move(into));
}
std::optional<FeedData> spanFeed(const structs::PackagedSpan& batch, const DataStore& transactionNames,
                                 FeedIdentity& identity, FeedData into) {
  return spanFeedOf(batch, transactionNames, identity, std::move(into));
}
std::optional<FeedData> metricsFeed(const feedrecords::PackagedMetrics& batch, FeedIdentity& identity,
                                    FeedData into) {
  return metricsFeedOf(batch, identity, std::move(into));
}
std::optional<FeedData> metricsFeed(const structs::PackagedMetrics& batch, FeedIdentity& identity,
                                    FeedData into) {
  return metricsFeedOf(batch, identity, std::move(into));
}

void processTransaction(TransactionQueue& input, FeedQueue& output, DataStore& transactionNames,
                        FeedIdentity& identity, logging::TaskLog& log) {
  log.info(texts::kTransactionStart);
  runFeedTask(input, output, log, texts::kTransactionBatch, texts::kTransactionDone, texts::kTransactionEmpty,
              [&](const feedrecords::PackagedTransaction& batch, FeedData into) {
                return transactionFeed(batch, transactionNames, identity, std::move(into));
              });
}

void processSpan(SpanQueue& input, FeedQueue& output, const DataStore& transactionNames,
                 FeedIdentity& identity, logging::TaskLog& log) {
  log.info(texts::kSpanStart);
  runFeedTask(input, output, log, texts::kSpanBatch, texts::kSpanDone, texts::kSpanEmpty,
              [&](const feedrecords::PackagedSpan& batch, FeedData into) {
                return spanFeed(batch, transactionNames, identity, std::move(into));
              });
}

void processMetrics(MetricsQueue& input, FeedQueue& output, FeedIdentity& identity, logging::TaskLog& log) {
  log.info(texts::kMetricsStart);
  runFeedTask(input, output, log, texts::kMetricsBatch, texts::kMetricsDone, texts::kMetricsEmpty,
              [&](const feedrecords::PackagedMetrics& batch, FeedData into) {
                return metricsFeed(batch, identity, std::move(into));
              });
}

} // namespace vantrel::apmfeed
