#pragma once
// Metric rows from metric sets: the sample groups that name a row's message type and the
// samples in its fixed value columns.

#include <map>
#include <string>
#include <string_view>

#include "feed_records.h"
#include "structs/feed.h"
#include "structs/metricset.h"
#include "util/error.h"

namespace vantrel::apmfeed {

using Samples = std::map<std::string, structs::SampleValue>;

// Completes a row whose batch fields are filled. Reports "dropping empty feed data" when the
// row names no sample group and every column is empty. The feeds build rows from feed records; a
// full record gives the same row.
Result<void> addMetricsInfo(structs::MetricsFeed& row, const feedrecords::Metricset& metricset);
Result<void> addMetricsInfo(structs::MetricsFeed& row, const structs::Metricset& metricset);

// The sample groups present, joined by "," in their fixed order; empty when none is complete.
std::string getMessageType(const Samples& samples);

// Memory in use as a fraction of "system.memory.total". Without a total (missing, not a number
// or 0), and for a result that is not a finite number, 0: a division by zero would give a value
// that no JSON writer can publish and cost the whole message.
double getSystemMemoryUsageAvg(const Samples& samples);

// The value of a sample when it is a JSON number, else 0.
double sampleValue(const Samples& samples, std::string_view name);

} // namespace vantrel::apmfeed
