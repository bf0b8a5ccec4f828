#pragma once
// The holding task between "StreamRawAMData" and "RawAMData". Without hold mode it forwards every
// raw message unchanged to "RawAMData", from where the feeds pick it up. Holding records in the
// Redis buffer and releasing them on request is not part of this build: with hold mode
// configured the task says so once and forwards as well.
//
// Threads: runDatastore is the only consumer of RedisRawDataQueue and publishes in its own
// thread; it ends when the queue is closed and drained.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "Configuration_Core/config_struct.h"
#include "Logging_Core/task_log.h"
#include "bus_ports.h"
#include "module_cells.h"
#include "queues/pipeline_queues.h"

namespace vantrel::apmfeed {

// Hold mode: "Osric_Code"/"Mode" equals 1.
bool getBoolFromNumber(std::int64_t value);

// The holding window from "Max_Secs": 0 for 0 or less, the largest duration beyond 9223372036
// seconds, otherwise the seconds truncated to whole minutes.
std::chrono::nanoseconds ToMinutes(std::int64_t seconds);

// A window in the log's form: "1m0s", "1h30m0s", "0s", "2562047h47m16.854775807s".
std::string durationText(std::chrono::nanoseconds duration);

// Forwards one raw message to "RawAMData".
void stream(std::string_view message, PlainPublisher& publisher, logging::TaskLog& log);

void runDatastore(GenericQueue& redisRawData, const config::ConfigStruct& configuration, ModuleCells& cells,
                  PlainPublisher& publisher, logging::TaskLog& log);

} // namespace vantrel::apmfeed
