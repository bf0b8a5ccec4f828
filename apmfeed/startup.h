#pragma once
// Start-up of the data module: the objects that live for the whole process and the intake task
// that wires the raw-data road together.
//
// Tasks of the intake pipeline (thread names in brackets), each the only consumer of its input:
//   subscribeStreamRawData [streamListener] -> RedisRawDataQueue -> runDatastore [runDatastore]
//     -> "RawAMData" (plain)
//   subscribeRawData [rawListener: the intake thread] -> RawDataQueue -> processData [processData]
//     -> TransactionRawQueue, SpanRawQueue, MetricsRawQueue
//   processTransaction [transactionFeed], processSpan [spanFeed], processMetrics [metricsFeed]
//     -> FeedDataQueue -> pub_external_redis [feedPublisher]
//   subscribeReleaseData [releaseListener] -> releaseData in its own thread
//   hold mode: runDatastore -> the Redis buffer, and -> AggregatorQueue -> runHourlyRoutine
//     [hourlyRoutine]; runFlusher [aggFlusher] publishes the aggregates every interval
// Listeners block only on their queue; the feeds block only on FeedDataQueue; nothing is
// dropped for lack of room. Every task runs under the task guard (util/task.h): a fault is
// logged and the loop goes on. In the program nothing stops; stop() exists for tests.

#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "Configuration_Core/config_struct.h"
#include "Logging_Core/task_log.h"
#include "feed_identity.h"
#include "holding.h"
#include "hour_aggregator.h"
#include "module_cells.h"
#include "platform/redis_client.h"
#include "queues/pipeline_queues.h"
#include "redis_buffer.h"
#include "secure_bus_ports.h"
#include "structs/data_store.h"

namespace vantrel::apmfeed {

// The module-wide objects, each created once and never replaced.
struct FeedModule {
  FeedModule(logging::TaskLog& moduleLog, FeedIdentity& feedIdentity);

  logging::TaskLog& log;
  FeedIdentity& identity;
  PipelineQueues queues;
  DataStore TransactionRecorder;
  ModuleCells cells;
  std::int64_t aggregateMinutes = 0; // set by InitailizeGlobalValues
};

// Creates the aggregator settings through initAggregator, then stores the initial values of the
// feed-info cells.
void InitailizeGlobalValues(FeedModule& module);

// The intake pipeline over the local bus at `internal`.
class IntakePipeline {
 public:
  IntakePipeline(FeedModule& module, config::ConfigStruct configuration,
                 platform::RedisClientOptions internal);
  ~IntakePipeline();
  IntakePipeline(const IntakePipeline&) = delete;
  IntakePipeline& operator=(const IntakePipeline&) = delete;

  // Starts every task of the pipeline except the raw listener.
  void start();
  // Runs subscribeRawData in the calling thread until stop().
  void runRawListener();
  // Ends every task and waits for them (tests). Any thread.
  void stop();

 private:
  void handleRelease(std::string&& message);

  FeedModule& module_;
  const config::ConfigStruct configuration_;
  platform::RedisClient INTERNAL_REDIS_CLIENT;
  platform::RedisClient INTERNAL_REDIS_CLIENT2;
  platform::RedisClient r; // the Redis buffer of hold mode
  UnsafePublisher feedPublisher_;
  UnsafePublisher rawPublisher_;
  DataBuffer BufferData;
  Holding holding_;
  HourAggregator Aggregator;
  SecureBusSource streamSource_;
  SecureBusSource rawSource_;
  SecureBusSource releaseSource_;
  std::stop_source stop_;
  std::vector<std::jthread> tasks_;
};

// The intake task: creates the pipeline over the module's fixed local bus, starts its tasks and
// runs the raw listener for the rest of the process.
void listenAndProcessAmRawData(FeedModule& module, config::ConfigStruct configuration);

} // namespace vantrel::apmfeed
