/*
 * Builds the module's long-lived objects and runs the intake pipeline on top of them.
 * InitailizeGlobalValues comes first, because the pipeline's constructor reads the aggregate
 * interval it sets. start() then launches the tasks, which hand records to one another through the
 * module's queues, and runRawListener() occupies the calling thread. stop() signals the tasks,
 * unblocks them and joins them. The pipeline keeps references to the module and its log, so both
 * must outlive it.
 */
#include "startup.h"

#include "aggregator_settings.h"
#include "bus_publishing.h"
#include "constants.h"
#include "feed_tasks.h"
#include "feedinfo/feed_info_cells.h"
#include "holding.h"
#include "json/decode.h"
#include "raw_dispatch.h"
#include "raw_listeners.h"
#include "structs/release_data.h"
#include "util/task.h"
#include "util/value_text.h"

namespace vantrel::apmfeed {
namespace {

// The store keeps the address of this log for its sweep thread, so the log must outlive the store.
DataStore::Options recorderOptions(logging::TaskLog& log) {
  DataStore::Options options;
  options.sweepInterval = kDataStoreSweepInterval;
  // This is the hard limit: past it, each new name pushes out the oldest. The threshold given to
  // the constructor only makes a write clear expired names first.
  options.ceiling = kTransactionRecorderCeiling;
  options.log = &log;
  return options;
}

} // namespace

FeedModule::FeedModule(logging::TaskLog& moduleLog, FeedIdentity& feedIdentity)
    : log(moduleLog),
      identity(feedIdentity),
      TransactionRecorder(kTransactionRecorderThreshold, kTransactionRecorderLifetime,
                          recorderOptions(moduleLog)) {}

void InitailizeGlobalValues(FeedModule& module) {
  module.aggregateMinutes = initAggregator(module.log);
  // The feed-info cells are shared by the whole process, so this overwrites whatever was stored
  // before; call it before anything fills them.
  feedinfo::API_CALLED.store(false);
  feedinfo::API_BASE_URL.store("");
  feedinfo::API_TIMEOUT.store(5);
  feedinfo::METRICS_CHANNEL_DEFINITION_ID.store("");
  feedinfo::MONITOR_CHANNEL_DEFINITION_ID.store("");
  feedinfo::PROFILE_KEY.store("");
  feedinfo::DEVICE_ID.store("");
}

// Members are built in the order the class declares them, and several use earlier ones: the buffer
// reads configuration_, the publishers hold the clients, and holding_ needs the buffer and
// rawPublisher_. Keep the declarations in that order. An aggregate interval of 0, its value before
// InitailizeGlobalValues, falls back to the default.
IntakePipeline::IntakePipeline(FeedModule& module, config::ConfigStruct configuration,
                               platform::RedisClientOptions internal)
    : module_(module),
      configuration_(std::move(configuration)),
      INTERNAL_REDIS_CLIENT(internal),
      INTERNAL_REDIS_CLIENT2(internal),
      r(internal),
      feedPublisher_(INTERNAL_REDIS_CLIENT),
      rawPublisher_(INTERNAL_REDIS_CLIENT2),
      BufferData(r, ToMinutes(configuration_.Osric_Code.Mode_Storage.Max_Secs)),
      holding_(BufferData, module.cells, rawPublisher_, module.queues.AggregatorQueue, module.log),
      Aggregator(module.aggregateMinutes > 0 ? module.aggregateMinutes : kDefaultAggregateMinutes,
                 rawPublisher_, module.cells, module.log),
      streamSource_(APPLICATION_MONITORING_RAW_REDIS_TOPIC, INTERNAL_REDIS_CLIENT),
      // The module re-publishes on "RawAMData" in plain text; its own listener takes both forms.
      rawSource_(APPLICATION_MONITORING_RAW_REPEATER_REDIS_TOPIC, INTERNAL_REDIS_CLIENT, true),
      releaseSource_(APPLICATION_MONITORING_RELEASE_DATA_REDIS_TOPIC, INTERNAL_REDIS_CLIENT) {}

IntakePipeline::~IntakePipeline() {
  stop();
}

void IntakePipeline::start() {
  // m and q refer to objects inside the module, so the tasks can use them after start() has
  // returned. A local copy captured the same way would dangle.
  FeedModule& m = module_;
  PipelineQueues& q = m.queues;
  tasks_.push_back(startTask("runDatastore", m.log, [&] {
    runDatastore(q.RedisRawDataQueue, configuration_, m.cells, holding_, rawPublisher_, m.log);
  }));
  tasks_.push_back(startTask("releaseListener", m.log, [this](std::stop_token stop) {
    subscribeReleaseData(
        releaseSource_, module_.log, [this](std::string&& message) { handleRelease(std::move(message)); },
        std::move(stop));
  }));
  tasks_.push_back(startTask("processData", m.log, [&] {
    processData(q.RawDataQueue, q.MetricsRawQueue, q.TransactionRawQueue, q.SpanRawQueue, m.log);
  }));
  tasks_.push_back(startTask("spanFeed", m.log, [&] {
    processSpan(q.SpanRawQueue, q.FeedDataQueue, m.TransactionRecorder, m.identity, m.log);
  }));
  tasks_.push_back(startTask("transactionFeed", m.log, [&] {
    processTransaction(q.TransactionRawQueue, q.FeedDataQueue, m.TransactionRecorder, m.identity, m.log);
  }));
  tasks_.push_back(startTask("metricsFeed", m.log,
                             [&] { processMetrics(q.MetricsRawQueue, q.FeedDataQueue, m.identity, m.log); }));
  tasks_.push_back(
      startTask("feedPublisher", m.log, [&] { pub_external_redis(q.FeedDataQueue, feedPublisher_, m.log); }));
  tasks_.push_back(startTask("streamListener", m.log, [this](std::stop_token stop) {
    subscribeStreamRawData(streamSource_, module_.queues.RedisRawDataQueue, module_.log, std::move(stop));
  }));
  tasks_.push_back(
      startTask("hourlyRoutine", m.log, [&] { runHourlyRoutine(q.AggregatorQueue, Aggregator, m.log); }));
  tasks_.push_back(startTask("aggFlusher", m.log,
                             [this](std::stop_token stop) { Aggregator.runFlusher(std::move(stop)); }));
}

// The caller's thread has no stop source of its own here, so stop_ supplies the token. stop() ends
// this loop but does not wait for it: let it return before the pipeline is destroyed.
void IntakePipeline::runRawListener() {
  runGuarded(
      "rawListener", module_.log,
      [this](std::stop_token stop) {
        subscribeRawData(rawSource_, module_.queues.RawDataQueue, module_.log, std::move(stop));
      },
      stop_.get_token());
}

void IntakePipeline::stop() {
  stop_.request_stop();
  // Every task is asked to stop before the first join, so they wind down together instead of one
  // after another.
  for (std::jthread& task : tasks_) task.request_stop();
  // A listener blocked in receive() does not look at its token; closing the source wakes it.
  streamSource_.close();
  rawSource_.close();
  releaseSource_.close();
  // The tasks that read queues are given no stop token, so a closed queue is their signal to end.
  module_.queues.closeAll();
  // After an explicit stop() the list is already empty, so the destructor's second call has
  // nothing to join.
  tasks_.clear(); // joins every task
}

// Runs in the release listener's thread. A message that fails to decode is logged and dropped, so
// a half-filled request never reaches holding_.
void IntakePipeline::handleRelease(std::string&& message) {
  ReleaseData request;
  const Result<void> decoded = json::decodeJson(request, message);
  if (!decoded) {
    module_.log.error(text::joinPieces(texts::kReleaseParseError, decoded.error()));
    return;
  }
  holding_.releaseData(request.data_type, request.data_name);
}

// The pipeline lives on this stack frame, and runRawListener() keeps the frame alive by blocking.
// Should it return, the destructor stops and joins the other tasks.
void listenAndProcessAmRawData(FeedModule& module, config::ConfigStruct configuration) {
  IntakePipeline pipeline(
      module, std::move(configuration),
      connectToRedis(Internal_Redis_Host, Internal_Redis_Port, Internal_Redis_Password, Internal_Redis_DB));
  pipeline.start();
  pipeline.runRawListener();
}

} // namespace vantrel::apmfeed
