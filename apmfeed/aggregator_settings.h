#pragma once
// The hourly aggregation's flush interval from the environment, read at start-up (the aggregation
// itself comes with hold mode, which this build does not have).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Logging_Core/task_log.h"
#include "util/error.h"

namespace vantrel::apmfeed {

// Reads an environment variable: its value, even when empty, or the error that it is not set.
using EnvironmentLookup = std::function<Result<std::string>(std::string_view name)>;

// Minutes between flushes from "VANTREL_AM_SEND_AGGREGATE_EVERY_N_MIN" (read with the feed-info
// client's GetEnvAsString). Not set, not a whole decimal number, or not positive: the warning
// and 60 minutes.
std::int64_t initAggregator(logging::TaskLog& log, const EnvironmentLookup& environment = {});

} // namespace vantrel::apmfeed
