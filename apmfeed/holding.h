#pragma once
// The holding task between "StreamRawAMData" and "RawAMData".
//
// Without hold mode every raw message is forwarded unchanged to "RawAMData", from where the feeds
// pick it up. In hold mode ("Osric_Code"/"Mode" = 1) records stay in the Redis buffer for the
// window instead: metric sets per message, transactions per name; spans wait in a hash beside
// their parent transaction. Held transactions and spans also go to the hourly aggregation. A
// release request ("ReleaseData") takes a category's records out and publishes the spans of the
// released transactions first, then the records; for one window after it, new records of that
// category (and spans of released transactions) are published at once.
//
// Threads: runDatastore [runDatastore] is the only consumer of RedisRawDataQueue and the only
// producer of AggregatorQueue (it waits while that queue is full). releaseData runs in the release
// listener's thread. Both share the Holding object: its buffer is safe for that (each
// category's writes and releases are single steps in Redis), and the captured stream values are
// cells of their own; the holding task is their only writer.

#include <simdjson.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Configuration_Core/config_struct.h"
#include "Logging_Core/task_log.h"
#include "bus_ports.h"
#include "json/decode.h"
#include "module_cells.h"
#include "queues/pipeline_queues.h"
#include "redis_buffer.h"

namespace vantrel::apmfeed {

// Hold mode: "Osric_Code"/"Mode" equals 1.
bool getBoolFromNumber(std::int64_t value);

// The holding window from "Max_Secs": 0 for 0 or less, the largest duration beyond 9223372036
// seconds, otherwise the seconds truncated to whole minutes.
std::chrono::nanoseconds ToMinutes(std::int64_t seconds);

// Forwards one message text to "RawAMData".
void stream(std::string_view message, PlainPublisher& publisher, logging::TaskLog& log);

// A record of a held batch: its JSON text and the members that route it.
struct HeldRecord {
  std::string json;
  std::string name;     // transactions: "name"
  std::string id;       // "id", empty when it is not a text
  std::string parentId; // spans: "parent_id"
  bool hasName = false;
  bool hasId = false;
  bool hasParentId = false;
};

class Holding {
 public:
  Holding(DataBuffer& buffer, ModuleCells& cells, PlainPublisher& publisher, AggQueue& aggregator,
          logging::TaskLog& log);

  // One message of "StreamRawAMData" in hold mode.
  void holdItem(std::string_view item);

  void handleTransactions(std::span<const HeldRecord> records, std::string_view headersJson);
  void handleSpans(std::span<const HeldRecord> records, std::string_view headersJson);
  // Marks the transactions as released and publishes the spans held for them, as one "SPAN"
  // message with `headersJson` as its headers.
  void streamSpansData(std::string_view headersJson, std::span<const std::string> transactionIds);
  // A release request: the category's held records, after the spans of those that are
  // transactions.
  void releaseData(std::string_view dataType, std::string_view dataName);

  void marshalAndPublishToStream(const std::string& message);

 private:
  void captureStreamValues(simdjson::dom::element outer, simdjson::dom::element inner,
                           std::optional<simdjson::dom::element> payload);
  // False when the aggregation queue is closed (tests).
  bool aggregate(std::string_view type, const std::string& json);

  DataBuffer& buffer_;
  ModuleCells& cells_;
  PlainPublisher& publisher_;
  AggQueue& aggregator_;
  logging::TaskLog& log_;
  json::JsonParser outer_;
  json::JsonParser inner_;
};

// The holding task: logs its settings, then forwards each item of `redisRawData` (or holds it in
// hold mode) until the queue is closed and drained.
void runDatastore(GenericQueue& redisRawData, const config::ConfigStruct& configuration, ModuleCells& cells,
                  Holding& holding, PlainPublisher& publisher, logging::TaskLog& log);

} // namespace vantrel::apmfeed
