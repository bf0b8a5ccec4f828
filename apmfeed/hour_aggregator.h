#pragma once
// The hourly aggregator of hold mode: held transactions summed up per local clock hour and
// transaction name (a count and a mean duration), and under each their spans per name, type and
// subtype. Every interval a flush writes the report to the log, publishes each aggregate on
// "RawAMData" as a "TRANSACTION" stream message followed by one "SPAN" message with its aggregated
// spans, and starts afresh.
//
// Threads:
//   adder    runHourlyRoutine: the only consumer of AggregatorQueue; decodes each record and
//            calls AddTransaction or AddSpan.
//   flusher  runFlusher: pauses one interval (stop-aware), then flush(); again.
// Lock: mu_ guards every member that changes. The adder holds it for one record. flush holds it
// only to take the aggregates out and age the waiting spans; it writes the report and publishes
// after letting it go, so adding never waits for the bus. flushMutex_ keeps flushes one at a
// time and is always taken before mu_.
//
// A span finds its aggregate in three ways: its "parent_id" is an aggregated id of this period;
// its transaction was added within kRecentTransactionWindow (the recent ids); or it waits in
// pendingSpans_ until its transaction arrives. Every store is bounded (constants.h): aggregates
// and aggregated spans per period, waiting spans by count and age, recent ids by count and age.
// What a bound keeps out is counted and warned about once per flush.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Logging_Core/task_log.h"
#include "bus_ports.h"
#include "module_cells.h"
#include "queues/pipeline_queues.h"
#include "structs/span.h"
#include "structs/transaction.h"
#include "util/error.h"
#include "util/mutex.h"
#include "util/uuid.h"

namespace vantrel::apmfeed {

struct AggregatedSpan {
  std::string AggregatedID;
  structs::Span Base; // "id" is AggregatedID, "parent_id" the aggregated id of its transaction
  std::int64_t Count = 0;
};

struct AggregatedTransaction {
  std::string AggregatedID;
  structs::Transaction Base; // "id" is AggregatedID
  std::int64_t Count = 0;
  std::map<std::string, AggregatedSpan> AggregatedSpans; // by span key
};

// "name|type|subtype".
std::string makeSpanKey(const structs::Span& span);

struct HourAggregatorOptions {
  using Clock = std::chrono::system_clock;
  // The time of an addition (its local hour is the bucket) and of a flush (ages).
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  // Aggregated ids.
  std::function<std::string()> newId = randomUuid;
};

class HourAggregator {
 public:
  using Clock = HourAggregatorOptions::Clock;

  // NewHourAggregator: empty, flushing every `minutes` (a positive number; initAggregator sees
  // to it). Starts no thread: the owner runs runFlusher as a task. The publisher, cells and log
  // must outlive the aggregator.
  HourAggregator(std::int64_t minutes, PlainPublisher& publisher, const ModuleCells& cells,
                 logging::TaskLog& log, HourAggregatorOptions options = {});

  // Any thread. A transaction without a name is ignored.
  void AddTransaction(structs::Transaction transaction) EXCLUDES(mu_);
  // Any thread.
  void AddSpan(structs::Span span) EXCLUDES(mu_);

  // Reports, publishes and starts a new period. Any thread; flushes run one at a time.
  void flush() EXCLUDES(mu_, flushMutex_);
  // Pauses one interval, then flushes; again until `stop` is requested (even mid-pause).
  void runFlusher(std::stop_token stop);

  std::chrono::minutes interval() const { return interval_; }

 private:
  // A span waiting for its transaction, in arrival order.
  struct WaitingSpan {
    structs::Span span;
    Clock::time_point added;
  };
  using WaitingList = std::list<WaitingSpan>;
  // A recently added transaction's aggregate; valid while `period` is the current one (a flush
  // takes the aggregates out).
  struct RecentTransaction {
    AggregatedTransaction* aggregate = nullptr;
    std::uint64_t period = 0;
  };
  struct RecentId {
    Clock::time_point added;
    const std::string* id; // key in recentTransactions_, which outlives this entry
  };
  // What the bounds kept out since the last flush.
  struct Refusals {
    std::int64_t droppedWaitingSpans = 0;
    std::int64_t refusedTransactions = 0;
    std::int64_t refusedSpans = 0;
  };
  using Aggregates = std::map<std::string, AggregatedTransaction>; // by transaction name
  using Buckets = std::map<std::string, Aggregates>;               // by hour key

  void addSpanLocked(AggregatedTransaction& aggregate, structs::Span span) REQUIRES(mu_);
  void attachPendingSpansLocked(AggregatedTransaction& aggregate, const std::string& transactionId)
      REQUIRES(mu_);
  AggregatedTransaction* aggregateOfParentLocked(const std::string& parentId) REQUIRES(mu_);
  void waitLocked(structs::Span span, Clock::time_point now) REQUIRES(mu_);
  void dropOldestWaitingLocked() REQUIRES(mu_);
  void rememberTransactionLocked(const std::string& id, AggregatedTransaction& aggregate,
                                 Clock::time_point now) REQUIRES(mu_);

  void report(const Buckets& buckets, const Refusals& refusals);
  // Wraps `records` (JSON texts) of `recordType` in a stream message and publishes it.
  void packageAndRelease(std::string_view recordType, std::span<const std::string> records);
  void publishToStream(std::string_view message);

  const std::chrono::minutes interval_;
  PlainPublisher& publisher_;
  const ModuleCells& cells_;
  logging::TaskLog& log_;
  const HourAggregatorOptions options_;

  Mutex flushMutex_; // before mu_
  Mutex mu_;
  Buckets buckets_ GUARDED_BY(mu_);
  std::uint64_t period_ GUARDED_BY(mu_) = 0;
  std::size_t aggregateCount_ GUARDED_BY(mu_) = 0;
  std::size_t aggregatedSpanCount_ GUARDED_BY(mu_) = 0;
  // This period's aggregates by aggregated id.
  std::unordered_map<std::string, AggregatedTransaction*> byAggregatedId_ GUARDED_BY(mu_);
  // Transaction ids added lately, oldest first in recentOrder_.
  std::unordered_map<std::string, RecentTransaction> recentTransactions_ GUARDED_BY(mu_);
  std::deque<RecentId> recentOrder_ GUARDED_BY(mu_);
  // Waiting spans, oldest first in waitingOrder_, and by the transaction id they wait for.
  WaitingList waitingOrder_ GUARDED_BY(mu_);
  std::unordered_map<std::string, std::vector<WaitingList::iterator>> pendingSpans_ GUARDED_BY(mu_);
  Refusals refusals_ GUARDED_BY(mu_);
};

// The record of an AggData's JSON text, or the decoding error.
Result<structs::Transaction> convertMapToTransaction(std::string_view json);
Result<structs::Span> convertMapToSpan(std::string_view json);

// Feeds `aggregator` from `queue` until the queue is closed and drained.
void runHourlyRoutine(AggQueue& queue, HourAggregator& aggregator, logging::TaskLog& log);

} // namespace vantrel::apmfeed
