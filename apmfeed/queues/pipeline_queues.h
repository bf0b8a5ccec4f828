#pragma once
// The items that travel between the data module's tasks, and the seven queues that carry them.
//
//   subscribeStreamRawData -> RedisRawDataQueue  -> runDatastore
//   subscribeRawData       -> RawDataQueue       -> processData
//   processData            -> MetricsRawQueue     -> processMetrics
//                          -> TransactionRawQueue -> processTransaction
//                          -> SpanRawQueue        -> processSpan
//   the three feed tasks   -> FeedDataQueue      -> pub_external_redis
//   holding (hold mode)    -> AggregatorQueue    -> hourly aggregation
//
// Every queue holds at most kQueueCapacity items by value; a full queue makes its producer wait
// and nothing is dropped, so a slow consumer holds up the reading of the bus. Each queue has one
// item type; all are the one BoundedQueue.

#include <nlohmann/json.hpp>

#include <string>
#include <variant>

#include "constants.h"
#include "structs/batch.h"
#include "structs/feed.h"
#include "util/bounded_queue.h"

namespace vantrel::apmfeed {

// A message as a listener received it.
struct GenericData {
  std::string Data;
};

// One decoded batch per record kind.
struct MT {
  structs::PackagedMetrics Data;
};
struct TR {
  structs::PackagedTransaction Data;
};
struct SP {
  structs::PackagedSpan Data;
};

// One feed message for the exporter; `Type` ("metrics" or "monitor") picks the channel and is
// not published.
struct FeedData {
  std::variant<structs::MonitorMessage, structs::MetricsMessage> Data;
  std::string Type;
};

// One held transaction or span for the hourly aggregation.
struct AggData {
  std::string Type; // "transaction" or "span"
  nlohmann::json Data;
};

using GenericQueue = BoundedQueue<GenericData>;
using MetricsQueue = BoundedQueue<MT>;
using TransactionQueue = BoundedQueue<TR>;
using SpanQueue = BoundedQueue<SP>;
using FeedQueue = BoundedQueue<FeedData>;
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
