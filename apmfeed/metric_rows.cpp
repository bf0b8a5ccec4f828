/*
 * Completes a metrics feed row from one metric set: its times, its message type and its value
 * columns. The message type depends on which samples are present, the columns on their numeric
 * values, where anything unusable becomes 0. Only after all columns are filled is the row tested
 * for being empty, so a refused row has already been changed and the caller must not use it.
 */
#include "metric_rows.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "constants.h"
#include "row_times.h"

namespace vantrel::apmfeed {
namespace {

// A group counts only when all its samples are present.
struct SampleGroup {
  std::string_view messageType;
  std::initializer_list<const char*> samples;
};

// In the order in which they are tested and listed.
const std::array<SampleGroup, 6> kSampleGroups{{
    {"process_cpu_memory", {"system.process.cpu.total.norm.pct"}},
    {"system_cpu_memory", {"system.cpu.total.norm.pct", "system.memory.total", "system.memory.actual.free"}},
    {"jvm_commited", {"jvm.memory.heap.committed", "jvm.memory.non_heap.committed"}},
    {"jvm_used", {"jvm.memory.heap.used", "jvm.memory.non_heap.used"}},
    {"jvm_memory_allocation", {"jvm.gc.alloc"}},
    {"jvm_thread_count", {"jvm.thread.count"}},
}};

} // namespace

// A number held as text also gives 0, so callers cannot tell a missing sample from a measured 0.
double sampleValue(const Samples& samples, const std::string& name) {
  const auto found = samples.find(name);
  if (found == samples.end() || !found->second.value.is_number()) return 0;
  return found->second.value.get<double>();
}

// Only presence matters here, not the type of the value. A set with "system.cpu.total.norm.pct",
// "system.memory.total", "system.memory.actual.free" and "jvm.thread.count" gives
// "system_cpu_memory,jvm_thread_count"; without the free memory sample it gives
// "jvm_thread_count".
std::string getMessageType(const Samples& samples) {
  std::string messageType;
  for (const SampleGroup& group : kSampleGroups) {
    bool complete = true;
    for (const char* name : group.samples) complete = complete && samples.contains(name);
    if (!complete) continue;
    if (!messageType.empty()) messageType += ',';
    messageType += group.messageType;
  }
  return messageType;
}

double getSystemMemoryUsageAvg(const Samples& samples) {
  const double total = sampleValue(samples, "system.memory.total");
  if (total == 0) return 0;
  // With a total of 8 and 2 free this is (8 - 2) / 8 = 0.75.
  const double usage = (total - sampleValue(samples, "system.memory.actual.free")) / total;
  // A tiny total can still overflow the quotient: 1e10 free over a total of 1e-300 gives minus
  // infinity, which becomes 0.
  return std::isfinite(usage) ? usage : 0;
}

Result<void> addMetricsInfo(structs::MetricsFeed& row, const structs::Metricset& metricset) {
  // Date and time come from one reading, so they cannot disagree.
  const std::int64_t time = metricset.GetTimestamp();
  row.start_date = toDate(time);
  row.start_time = toInstant(time);

  const Samples& samples = metricset.samples;
  row.message_type = getMessageType(samples);
  row.temp_1 = sampleValue(samples, "system.cpu.total.norm.pct");
  row.temp_2 = sampleValue(samples, "system.process.cpu.total.norm.pct");
  row.temp_3 = getSystemMemoryUsageAvg(samples);
  row.temp_4 = sampleValue(samples, "jvm.memory.heap.committed");
  row.temp_5 = sampleValue(samples, "jvm.memory.heap.used");
  row.temp_6 = sampleValue(samples, "jvm.memory.heap.max");
  row.temp_7 = sampleValue(samples, "jvm.memory.non_heap.used");
  row.temp_8 = sampleValue(samples, "jvm.memory.heap.committed");
  row.temp_9 = sampleValue(samples, "jvm.gc.alloc");
  row.temp_10 = sampleValue(samples, "vm_thread_count");
  row.temp_11 = sampleValue(samples, "system.memory.total");

  // Measured zeros look the same as missing samples here, but a complete group keeps such a row
  // through its message type. The reverse also holds: "jvm.memory.heap.max" alone names no group,
  // yet a value of 512 in temp_6 keeps the row.
  const bool noValues = row.temp_1 == 0 && row.temp_2 == 0 && row.temp_3 == 0 && row.temp_4 == 0 &&
                        row.temp_5 == 0 && row.temp_6 == 0 && row.temp_7 == 0 && row.temp_8 == 0 &&
                        row.temp_9 == 0 && row.temp_10 == 0 && row.temp_11 == 0 && row.temp_12 == 0 &&
                        row.temp_13 == 0 && row.temp_14 == 0 && row.temp_15 == 0;
  // These columns are not written in this function, so a text the caller filled in beforehand is
  // enough to keep the row.
  const bool noTexts = row.region.empty() && row.endpoint_name.empty() && row.text_a.empty() &&
                       row.text_b.empty() && row.text_c.empty() && row.text_d.empty();
  if (row.message_type.empty() && noValues && noTexts) return Error(std::string(texts::kDroppingEmptyFeed));
  return success();
}

} // namespace vantrel::apmfeed
