#pragma once
// The items that travel between the data module's tasks, and the seven queues that carry them.
//
//   subscribeStreamRawData -> RedisRawDataQueue  -> runDatastore
//   subscribeRawData       -> RawDataQueue       -> processData
//   processData            -> MetricsRawQueue     -> processMetrics
//                          -> TransactionRawQueue -> processTransaction
//                          -> SpanRawQueue        -> processSpan
//   the three feed tasks   -> FeedDataQueue      -> pub_external_redis
//
//   runDatastore (hold mode) -> AggregatorQueue -> runHourlyRoutine
//
// Every queue holds at most kQueueCapacity items by value; a full queue makes its producer wait
// and nothing is dropped, so a slow consumer holds up the reading of the bus. Each queue has one
// item type; all are the one BoundedQueue. The queues of decoded batches and feed messages also
// take their items back once used, so that the next batch is decoded or built into their storage.

#include <string>

#include "constants.h"
#include "feed_records.h"
#include "feed_text.h"
#include "util/bounded_queue.h"
#include "util/spare_items.h"

namespace vantrel::apmfeed {

// A message as a listener received it.
struct GenericData {
  std::string Data;
};

// One decoded batch per record kind, in the feed records' form: the members the rows read.
// `SourceBytes` is the size of the message it was decoded from.
struct MT {
  feedrecords::PackagedMetrics Data;
  std::size_t SourceBytes = 0;
};
struct TR {
  feedrecords::PackagedTransaction Data;
  std::size_t SourceBytes = 0;
};
struct SP {
  feedrecords::PackagedSpan Data;
  std::size_t SourceBytes = 0;
};

// One feed message for the exporter, written whole by the feed task that built its rows (so that
// it crosses to the publisher's thread as the text to send, not as the rows' many strings);
// `Type` ("metrics" or "monitor") picks the channel and is not published. `SourceBytes` is the one
// of the batch it was built from.
struct FeedData {
  FeedText Data;
  std::string Type;
  std::size_t SourceBytes = 0;
};

// Records an item holds (what its reuse would keep in memory).
inline std::size_t recordCount(const MT& item) {
  return item.Data.data.data.size();
}
inline std::size_t recordCount(const TR& item) {
  return item.Data.data.data.size();
}
inline std::size_t recordCount(const SP& item) {
  return item.Data.data.data.size();
}
inline std::size_t recordCount(const FeedData& item) {
  return item.Data.rowCount();
}

// A queue whose consumer hands each item back once used, for its producer to fill again.
template <typename T>
class RecyclingQueue : public BoundedQueue<T> {
 public:
  explicit RecyclingQueue(std::size_t capacity) : BoundedQueue<T>(capacity) {}

  // A used item to fill again, or a new one.
  T takeSpare() { return spares_.take(); }
  // Keeps a used item for takeSpare(), unless it comes from a message above kSpareSourceLimit
  // or holds more than kSpareRecordLimit records (such an item is freed instead, so that one
  // outsized message does not stay in memory), or the spares already come from kSpareSourceBudget
  // bytes of messages.
  void recycle(T&& item) {
    if (item.SourceBytes <= kSpareSourceLimit && recordCount(item) <= kSpareRecordLimit) {
      const std::size_t weight = item.SourceBytes;
      spares_.giveBack(std::move(item), weight);
    }
  }
  std::size_t spareCount() const { return spares_.size(); }

 private:
  SpareItems<T> spares_{kSpareItems, kSpareSourceBudget};
};

// One held transaction or span for the hourly aggregation. The record travels as the JSON text
// of its object, the form in which it is also held, so that the aggregator decodes it once.
struct AggData {
  std::string Type; // "transaction" or "span"
  std::string Data;
};

using GenericQueue = BoundedQueue<GenericData>;
using MetricsQueue = RecyclingQueue<MT>;
using TransactionQueue = RecyclingQueue<TR>;
using SpanQueue = RecyclingQueue<SP>;
using FeedQueue = RecyclingQueue<FeedData>;
using AggQueue = BoundedQueue<AggData>;

struct PipelineQueues {
  GenericQueue RedisRawDataQueue{kQueueCapacity};
  GenericQueue RawDataQueue{kQueueCapacity};
  MetricsQueue MetricsRawQueue{kQueueCapacity};
  TransactionQueue TransactionRawQueue{kQueueCapacity};
  SpanQueue SpanRawQueue{kQueueCapacity};
  FeedQueue FeedDataQueue{kQueueCapacity};
  AggQueue AggregatorQueue{kQueueCapacity};

  // Closes every queue: blocked producers and consumers wake up and the tasks end (tests).
  void closeAll() {
    RedisRawDataQueue.close();
    RawDataQueue.close();
    MetricsRawQueue.close();
    TransactionRawQueue.close();
    SpanRawQueue.close();
    FeedDataQueue.close();
    AggregatorQueue.close();
  }
};

} // namespace vantrel::apmfeed
