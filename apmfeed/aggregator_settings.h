#pragma once
// The hourly aggregator's flush interval from the environment.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "feed_log.h"

namespace vantrel::apmfeed {

// Reads an environment variable: its value, even when empty, or nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;
std::optional<std::string> processEnvironment(const std::string& name);

// Minutes between flushes from "VANTREL_AM_SEND_AGGREGATE_EVERY_N_MIN". Not set, not a whole
// decimal number, or not positive: the warning and 60 minutes.
std::int64_t initAggregator(FeedLog& log, const EnvironmentLookup& environment = processEnvironment);

} // namespace vantrel::apmfeed
