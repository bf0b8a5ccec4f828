#pragma once
// The three feed tasks: each takes decoded batches of one record kind (feed records), turns every
// record into a row, writes the row as JSON at once into the text of the batch's feed message,
// and hands the message, written whole, to the publisher.
//
// Threads: one task per kind, each the only consumer of its input queue, to which it hands each
// batch back once built; all three produce into FeedDataQueue (blocking while it is full) and
// build into messages the publisher handed back. Each keeps one row of its own (thread_local) that
// it fills for every record. The transaction task writes the transaction-name store that the span
// task reads; a span processed before its parent transaction gets no parent name. A task writes
// the log lines about a batch together before it takes the next one. Each task ends when its
// input queue is closed and drained.

#include <optional>

#include "Logging_Core/task_log.h"
#include "feed_identity.h"
#include "feed_records.h"
#include "queues/pipeline_queues.h"
#include "structs/batch.h"
#include "structs/data_store.h"

namespace vantrel::apmfeed {

// One batch as a feed message of kind "monitor" or "metrics"; nothing when the batch yields no
// row. The device id of the message is the one of its rows. The message is written into `into`,
// which may be a used one: its text is written again. The feeds take batches of feed
// records; a batch of full records (decoded from the same text) gives the same message.
std::optional<FeedData> transactionFeed(const feedrecords::PackagedTransaction& batch,
                                        DataStore& transactionNames, FeedIdentity& identity,
                                        FeedData into = {});
std::optional<FeedData> transactionFeed(const structs::PackagedTransaction& batch,
                                        DataStore& transactionNames, FeedIdentity& identity,
                                        FeedData into = {});
std::optional<FeedData> spanFeed(const feedrecords::PackagedSpan& batch, const DataStore& transactionNames,
                                 FeedIdentity& identity, FeedData into = {});
std::optional<FeedData> spanFeed(const structs::PackagedSpan& batch, const DataStore& transactionNames,
                                 FeedIdentity& identity, FeedData into = {});
std::optional<FeedData> metricsFeed(const feedrecords::PackagedMetrics& batch, FeedIdentity& identity,
                                    FeedData into = {});
std::optional<FeedData> metricsFeed(const structs::PackagedMetrics& batch, FeedIdentity& identity,
                                    FeedData into = {});

void processTransaction(TransactionQueue& input, FeedQueue& output, DataStore& transactionNames,
                        FeedIdentity& identity, logging::TaskLog& log);
void processSpan(SpanQueue& input, FeedQueue& output, const DataStore& transactionNames,
                 FeedIdentity& identity, logging::TaskLog& log);
void processMetrics(MetricsQueue& input, FeedQueue& output, FeedIdentity& identity, logging::TaskLog& log);

} // namespace vantrel::apmfeed
