#include "metric_rows.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "constants.h"
#include "row_times.h"

namespace vantrel::apmfeed {
namespace {

struct SampleGroup {
  std::string_view messageType;
  std::initializer_list<std::string_view> samples;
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

// The sample of `name`, or nothing. Full records' sample maps compare keys as texts only.
template <typename SampleMap>
const typename SampleMap::mapped_type* findSample(const SampleMap& samples, std::string_view name) {
  typename SampleMap::const_iterator found;
  if constexpr (requires { samples.find(name); }) {
    found = samples.find(name);
  } else {
    found = samples.find(std::string(name));
  }
  return found == samples.end() ? nullptr : &found->second;
}

double numberOf(const structs::SampleValue& sample) {
  return sample.value.is_number() ? sample.value.get<double>() : 0;
}
double numberOf(const feedrecords::SampleValue& sample) {
  return sample.value.isNumber ? sample.value.number : 0;
}

template <typename SampleMap>
double valueOf(const SampleMap& samples, std::string_view name) {
  const auto* sample = findSample(samples, name);
  return sample ? numberOf(*sample) : 0;
}

template <typename SampleMap>
std::string messageTypeOf(const SampleMap& samples) {
  std::string messageType;
  for (const SampleGroup& group : kSampleGroups) {
    bool complete = true;
    for (const std::string_view name : group.samples) complete = complete && findSample(samples, name);
    if (!complete) continue;
    if (!messageType.empty()) messageType += ',';
    messageType += group.messageType;
  }
  return messageType;
}

template <typename SampleMap>
double memoryUsageOf(const SampleMap& samples) {
  const double total = valueOf(samples, "system.memory.total");
  if (total == 0) return 0;
  const double usage = (total - valueOf(samples, "system.memory.actual.free")) / total;
  return std::isfinite(usage) ? usage : 0;
}

template <typename Metricset>
Result<void> fillMetricsRow(structs::MetricsFeed& row, const Metricset& metricset) {
  const std::int64_t time = metricset.GetTimestamp();
  assignRowTimes(row.start_date, row.start_time, nullptr, time);

  const auto& samples = metricset.samples;
  row.message_type = messageTypeOf(samples);
  row.temp_1 = valueOf(samples, "system.cpu.total.norm.pct");
  row.temp_2 = valueOf(samples, "system.process.cpu.total.norm.pct");
  row.temp_3 = memoryUsageOf(samples);
  row.temp_4 = valueOf(samples, "jvm.memory.heap.committed");
  row.temp_5 = valueOf(samples, "jvm.memory.heap.used");
  row.temp_6 = valueOf(samples, "jvm.memory.heap.max");
  row.temp_7 = valueOf(samples, "jvm.memory.non_heap.used");
  row.temp_8 = valueOf(samples, "jvm.memory.heap.committed");
  row.temp_9 = valueOf(samples, "jvm.gc.alloc");
  row.temp_10 = valueOf(samples, "vm_thread_count");
  row.temp_11 = valueOf(samples, "system.memory.total");

  const bool noValues = row.temp_1 == 0 && row.temp_2 == 0 && row.temp_3 == 0 && row.temp_4 == 0 &&
                        row.temp_5 == 0 && row.temp_6 == 0 && row.temp_7 == 0 && row.temp_8 == 0 &&
                        row.temp_9 == 0 && row.temp_10 == 0 && row.temp_11 == 0 && row.temp_12 == 0 &&
                        row.temp_13 == 0 && row.temp_14 == 0 && row.temp_15 == 0;
  const bool noTexts = row.region.empty() && row.endpoint_name.empty() && row.text_a.empty() &&
                       row.text_b.empty() && row.text_c.empty() && row.text_d.empty();
  if (row.message_type.empty() && noValues && noTexts) return Error(std::string(texts::kDroppingEmptyFeed));
  return success();
}

} // namespace

double sampleValue(const Samples& samples, std::string_view name) {
  return valueOf(samples, name);
}

std::string getMessageType(const Samples& samples) {
  return messageTypeOf(samples);
}

double getSystemMemoryUsageAvg(const Samples& samples) {
  return memoryUsageOf(samples);
}

Result<void> addMetricsInfo(structs::MetricsFeed& row, const feedrecords::Metricset& metricset) {
  return fillMetricsRow(row, metricset);
}
Result<void> addMetricsInfo(structs::MetricsFeed& row, const structs::Metricset& metricset) {
  return fillMetricsRow(row, metricset);
}

} // namespace vantrel::apmfeed
