/*
 * Sums transactions and spans into per-period aggregates and turns those into log lines and stream
 * messages. runHourlyRoutine decodes queue items and hands them to AddTransaction or AddSpan,
 * which merge into nodes of buckets_ or park a span until its transaction comes. The lookup tables
 * hold raw pointers into those nodes, so whatever takes the nodes away must also end the pointers'
 * use. flush does this under mu_, by clearing one table and advancing period_, and then reports
 * from its own copy of the data without that lock.
 */
#include "hour_aggregator.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "bus_publishing.h"
#include "constants.h"
#include "json/decode.h"
#include "json/encode.h"
#include "stream_envelope.h"
#include "util/task.h"
#include "util/time_text.h"
#include "util/value_text.h"

namespace vantrel::apmfeed {

namespace {

// The members of an aggregate's base that follow the latest transaction; all others stay those
// of the first.
void mergeTransactionMetadata(structs::Transaction& base, structs::Transaction&& latest) {
  base.outcome = std::move(latest.outcome);
  base.result = std::move(latest.result);
  base.context = std::move(latest.context);
  base.metadata = std::move(latest.metadata);
  base.user_location = std::move(latest.user_location);
  base.user_agent = std::move(latest.user_agent);
  base.otel = std::move(latest.otel);
}

// Id, parent_id, name and the running mean stay as the base has them. Type and subtype are parts
// of the span key that led here, so outcome and action are what usually changes.
void mergeSpanMetadata(structs::Span& base, structs::Span&& latest) {
  base.outcome = std::move(latest.outcome);
  base.subtype = std::move(latest.subtype);
  base.type = std::move(latest.type);
  base.action = std::move(latest.action);
}

// An aggregate of one record, which becomes its base under the aggregate's own id.
template <typename Aggregated, typename Record>
Aggregated startAggregate(std::string id, Record&& record) {
  Aggregated aggregated;
  aggregated.AggregatedID = std::move(id);
  aggregated.Count = 1;
  aggregated.Base = std::move(record);
  // Must follow the move into Base, which brings the record's own id along and would otherwise
  // overwrite this one.
  aggregated.Base.id = aggregated.AggregatedID;
  return aggregated;
}

// Counts one more record: the base's duration becomes the running mean, and `merge` takes the
// members that follow the latest record.
template <typename Aggregated, typename Record, typename Merge>
void addToAggregate(Aggregated& aggregated, Record&& record, Merge merge) {
  ++aggregated.Count;
  const auto count = static_cast<double>(aggregated.Count);
  // The old mean weighs as much as the records before this one. With durations 10, 20 and 30 the
  // mean goes 10, then (10 * 1 + 20) / 2 = 15, then (15 * 2 + 30) / 3 = 20, so no sum needs to be
  // stored.
  aggregated.Base.duration = (aggregated.Base.duration * (count - 1) + record.duration) / count;
  merge(aggregated.Base, std::move(record));
}

// A decoding error is passed on as it is, and a half-filled record never reaches the caller.
template <typename Record>
Result<Record> convertRecord(std::string_view json) {
  Record record;
  if (Result<void> decoded = json::decodeJson(record, json); !decoded) return std::move(decoded).error();
  return record;
}

} // namespace

// The 2 reserves room for the separators: "SELECT orders|db|mysql" takes 13 + 2 + 5 + 2 = 22
// characters. Empty parts keep their separators, so a span without a subtype ends in "|".
std::string makeSpanKey(const structs::Span& span) {
  std::string key;
  key.reserve(span.name.size() + span.type.size() + span.subtype.size() + 2);
  key.append(span.name).append("|").append(span.type).append("|").append(span.subtype);
  return key;
}

// Zero or negative minutes fall back to the default, as a pause of no length would make runFlusher
// flush without rest.
HourAggregator::HourAggregator(std::int64_t minutes, PlainPublisher& publisher, const ModuleCells& cells,
                               logging::TaskLog& log, HourAggregatorOptions options)
    : interval_(minutes > 0 ? minutes : kDefaultAggregateMinutes),
      publisher_(publisher),
      cells_(cells),
      log_(log),
      options_(std::move(options)) {}

// Merges into the aggregate of this name and hour, or starts one. The same name on both sides of
// an hour change gives two aggregates, even within one period.
void HourAggregator::AddTransaction(structs::Transaction transaction) {
  if (transaction.name.empty()) return;
  const Clock::time_point now = options_.now();
  const std::string hour = text::localHourKey(now);
  // Copied first because the record is moved into the aggregate below, while the id is still
  // needed to remember it and to find its waiting spans.
  const std::string transactionId = transaction.id;
  MutexLock lock(mu_);
  Aggregates& bucket = buckets_[hour];
  AggregatedTransaction* aggregate = nullptr;
  if (auto found = bucket.find(transaction.name); found != bucket.end()) {
    aggregate = &found->second;
    addToAggregate(*aggregate, std::move(transaction), mergeTransactionMetadata);
  } else {
    // The cap concerns new aggregates only and counts those of all hours in the period. A refused
    // transaction returns before its id is remembered, and spans waiting for it go on waiting.
    if (aggregateCount_ >= kMaxAggregates) {
      ++refusals_.refusedTransactions;
      return;
    }
    std::string name = transaction.name;
    auto created = startAggregate<AggregatedTransaction>(options_.newId(), std::move(transaction));
    // Nodes of a std::map don't move when others are inserted, so this pointer may be kept in both
    // lookup tables until flush takes the buckets out.
    aggregate = &bucket.emplace(std::move(name), std::move(created)).first->second;
    byAggregatedId_.emplace(aggregate->AggregatedID, aggregate);
    ++aggregateCount_;
  }
  rememberTransactionLocked(transactionId, *aggregate, now);
  attachPendingSpansLocked(*aggregate, transactionId);
}

void HourAggregator::AddSpan(structs::Span span) {
  const Clock::time_point now = options_.now();
  MutexLock lock(mu_);
  if (AggregatedTransaction* aggregate = aggregateOfParentLocked(span.parent_id)) {
    addSpanLocked(*aggregate, std::move(span));
  } else {
    waitLocked(std::move(span), now);
  }
}

AggregatedTransaction* HourAggregator::aggregateOfParentLocked(const std::string& parentId) {
  // A span re-published by a flush names its aggregate directly.
  if (auto found = byAggregatedId_.find(parentId); found != byAggregatedId_.end()) return found->second;
  // Entries outlive a flush, but their pointers don't. A transaction added in period 4 is no
  // longer matched in period 5, where its aggregate may already be destroyed, and its span waits
  // instead.
  if (auto recent = recentTransactions_.find(parentId);
      recent != recentTransactions_.end() && recent->second.period == period_) {
    return recent->second.aggregate;
  }
  return nullptr;
}

void HourAggregator::addSpanLocked(AggregatedTransaction& aggregate, structs::Span span) {
  std::string key = makeSpanKey(span);
  if (auto found = aggregate.AggregatedSpans.find(key); found != aggregate.AggregatedSpans.end()) {
    addToAggregate(found->second, std::move(span), mergeSpanMetadata);
    return;
  }
  // Checked after the key lookup, so a known key still counts when the cap is reached. The count
  // runs over the spans of all aggregates in the period.
  if (aggregatedSpanCount_ >= kMaxAggregatedSpans) {
    ++refusals_.refusedSpans;
    return;
  }
  AggregatedSpan created = startAggregate<AggregatedSpan>(options_.newId(), std::move(span));
  // startAggregate replaces only the id. The span may still name its original transaction, whose
  // id is not the one published.
  created.Base.parent_id = aggregate.AggregatedID;
  aggregate.AggregatedSpans.emplace(std::move(key), std::move(created));
  ++aggregatedSpanCount_;
}

void HourAggregator::attachPendingSpansLocked(AggregatedTransaction& aggregate,
                                              const std::string& transactionId) {
  auto found = pendingSpans_.find(transactionId);
  if (found == pendingSpans_.end()) return;
  for (const WaitingList::iterator waiting : found->second) {
    waiting->span.parent_id = aggregate.AggregatedID;
    addSpanLocked(aggregate, std::move(waiting->span));
    // Erasing a list node leaves the other iterators in the vector valid. The node goes even if
    // the span was refused by the cap, so the span is not tried again.
    waitingOrder_.erase(waiting);
  }
  pendingSpans_.erase(found);
}

// Makes room before adding, so the list never grows past kMaxWaitingSpans. The span is stored once
// in the list, and pendingSpans_ keeps only an iterator to it.
void HourAggregator::waitLocked(structs::Span span, Clock::time_point now) {
  if (waitingOrder_.size() >= kMaxWaitingSpans) dropOldestWaitingLocked();
  std::string parentId = span.parent_id;
  waitingOrder_.push_back(WaitingSpan{std::move(span), now});
  pendingSpans_[std::move(parentId)].push_back(std::prev(waitingOrder_.end()));
}

// Needs a non-empty list. An entry in pendingSpans_ is sure to exist, as both containers are
// changed together under mu_.
void HourAggregator::dropOldestWaitingLocked() {
  // The oldest span is also the first of those waiting for the same transaction.
  const WaitingList::iterator oldest = waitingOrder_.begin();
  auto found = pendingSpans_.find(oldest->span.parent_id);
  found->second.erase(found->second.begin());
  // An empty vector left behind would keep a map entry for each transaction that never came.
  if (found->second.empty()) pendingSpans_.erase(found);
  // Comes last because the lookup above reads the parent id from this node.
  waitingOrder_.erase(oldest);
  ++refusals_.droppedWaitingSpans;
}

void HourAggregator::rememberTransactionLocked(const std::string& id, AggregatedTransaction& aggregate,
                                               Clock::time_point now) {
  if (id.empty()) return; // a span without a parent id must not join the last transaction without one
  // Ids leave from the front while the store is full or the front has reached the window's age.
  // Since only this method trims, an old id can still be matched until another transaction with an
  // id is added.
  while (!recentOrder_.empty() && (recentOrder_.size() >= kMaxRecentTransactions ||
                                   recentOrder_.front().added + kRecentTransactionWindow <= now)) {
    // The order entry points at the key inside the map node, so both are removed together.
    // Rehashing doesn't move nodes, which keeps the pointer good until then.
    recentTransactions_.erase(*recentOrder_.front().id);
    recentOrder_.pop_front();
  }
  // An id seen again keeps its place in the order: it is forgotten as of its first addition.
  auto [entry, added] = recentTransactions_.insert_or_assign(id, RecentTransaction{&aggregate, period_});
  if (added) recentOrder_.push_back(RecentId{now, &entry->first});
}

void HourAggregator::flush() {
  MutexLock flushing(flushMutex_);
  Buckets taken;
  Refusals refusals;
  {
    MutexLock lock(mu_);
    taken.swap(buckets_);
    // The aggregates now belong to this flush: nothing may reach them through the indexes.
    byAggregatedId_.clear();
    // Makes all remembered transactions stale at once without walking through them.
    ++period_;
    aggregateCount_ = 0;
    aggregatedSpanCount_ = 0;
    // With an interval of 60 minutes and two intervals allowed, a span added more than 120 minutes
    // ago is dropped. The list is in order of arrival, so the loop can stop at the first younger
    // one.
    const Clock::time_point oldest = options_.now() - kWaitingSpanIntervals * interval_;
    while (!waitingOrder_.empty() && waitingOrder_.front().added < oldest) dropOldestWaitingLocked();
    refusals = std::exchange(refusals_, Refusals{});
  }
  report(taken, refusals);
}

// Works on data that only this flush holds, so it needs no mu_. Hours, names and span keys come
// out sorted because the containers are ordered maps.
void HourAggregator::report(const Buckets& buckets, const Refusals& refusals) {
  if (refusals.droppedWaitingSpans > 0) {
    log_.warning(fmt::format(texts::kAggregatorWaitingSpansDropped, refusals.droppedWaitingSpans,
                             kWaitingSpanIntervals, kMaxWaitingSpans));
  }
  if (refusals.refusedTransactions > 0) {
    log_.warning(
        fmt::format(texts::kAggregatorTransactionsRefused, refusals.refusedTransactions, kMaxAggregates));
  }
  if (refusals.refusedSpans > 0) {
    log_.warning(fmt::format(texts::kAggregatorSpansRefused, refusals.refusedSpans, kMaxAggregatedSpans));
  }
  log_.info(texts::kFlushHeader);
  std::vector<std::string> records;
  for (const auto& [hour, aggregates] : buckets) {
    log_.info(fmt::format(texts::kFlushHour, hour));
    for (const auto& [name, aggregate] : aggregates) {
      log_.info(fmt::format(texts::kFlushTransaction, name));
      log_.info(fmt::format(texts::kFlushAggregatedId, aggregate.AggregatedID));
      log_.info(fmt::format(texts::kFlushTransactionCount, aggregate.Count, aggregate.Base.duration));
      // The vector is reused: one transaction per message here, then all spans of that transaction
      // together in the next message.
      records.assign(1, json::encodeJson(aggregate.Base));
      packageAndRelease(kTransactionRecordType, records);
      if (!aggregate.AggregatedSpans.empty()) {
        records.clear();
        for (const auto& [key, span] : aggregate.AggregatedSpans)
          records.push_back(json::encodeJson(span.Base));
        packageAndRelease(kSpanRecordType, records);
      }
      for (const auto& [key, span] : aggregate.AggregatedSpans) {
        log_.info(fmt::format(texts::kFlushSpan, span.AggregatedID, key));
        log_.info(fmt::format(texts::kFlushSpanCount, span.Count, span.Base.duration));
      }
    }
  }
}

void HourAggregator::packageAndRelease(std::string_view recordType, std::span<const std::string> records) {
  log_.info(texts::kAggregatorRelease);
  publishToStream(buildStreamMessage(recordType, records, kEmptyHeaders, cells_));
}

void HourAggregator::publishToStream(std::string_view message) {
  pub_external_redis_data(message, publisher_, log_);
}

// A stop ends the loop without a last flush, so what was added since the previous one stays in the
// aggregator until flush is called.
void HourAggregator::runFlusher(std::stop_token stop) {
  while (pauseUnlessStopped(interval_, stop)) flush();
}

Result<structs::Transaction> convertMapToTransaction(std::string_view json) {
  return convertRecord<structs::Transaction>(json);
}

Result<structs::Span> convertMapToSpan(std::string_view json) {
  return convertRecord<structs::Span>(json);
}

// A record that can't be decoded or has an unknown type costs one warning and is skipped, so it
// doesn't hold up those behind it. Types are compared exactly: "Span" is not "span".
void runHourlyRoutine(AggQueue& queue, HourAggregator& aggregator, logging::TaskLog& log) {
  while (auto item = queue.pop()) {
    if (item->Type == kSpanRecordType) {
      Result<structs::Span> span = convertMapToSpan(item->Data);
      if (!span) {
        log.warning(text::joinPieces(texts::kAggregatorSpanConvertError, span.error()));
        continue;
      }
      aggregator.AddSpan(std::move(span).value());
    } else if (item->Type == kTransactionRecordType) {
      Result<structs::Transaction> transaction = convertMapToTransaction(item->Data);
      if (!transaction) {
        log.warning(text::joinPieces(texts::kAggregatorTransactionConvertError, transaction.error()));
        continue;
      }
      aggregator.AddTransaction(std::move(transaction).value());
    } else {
      log.warning(text::joinPieces(texts::kAggregatorUnknownType, item->Type));
    }
  }
}

} // namespace vantrel::apmfeed
