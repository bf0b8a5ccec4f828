/*
 * Turns a host-metric channel, its average and its threshold into readable text. metricMessageOn
 * searches the channel name for a known metric and formats both numbers in that metric's unit;
 * metricSentence then joins the parts. The variants that take a core count do the work, and the
 * others pass in the count available to this process.
 */
#include "reasoning/metric_message.h"

#include <fmt/format.h>
#include <sched.h>

#include <cmath>

namespace vantrel::apmalert {
namespace {

enum class ValueForm { kCpu, kMegabytes };

struct MetricRule {
  std::string_view pattern;
  std::string_view label;
  ValueForm form;
};

// Checked in this order: the process CPU name contains the system CPU name.
constexpr MetricRule kRules[] = {
    {"system.process.cpu.total.norm.pct", "Application total CPU usage", ValueForm::kCpu},
    {"system.cpu.total.norm.pct", "System total CPU usage", ValueForm::kCpu},
    {"system.memory.total", "System total memory", ValueForm::kMegabytes},
    {"system.memory.actual.free", "System available memory", ValueForm::kMegabytes},
    {"memory.usage.total", "Application total memory usage", ValueForm::kMegabytes},
};

std::string formatValue(double value, ValueForm form, int cores) {
  if (form == ValueForm::kCpu) return formatCpuOn(value, cores);
  // Scales by 2^-20, so 524288000 bytes read 500.00 MB.
  return fmt::format("{:.2f} MB", std::ldexp(value, -20));
}

} // namespace

int availableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // A failed call or an empty set falls through to 1, so CPU percentages are never multiplied by
  // zero.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  return 1;
}

std::string formatCpuOn(double fraction, int cores) {
  // A fraction of 0.25 on 4 cores gives 100.00%; above full use of one core the figure exceeds
  // 100.
  return fmt::format("{:.2f}% of total system ({} cores)", fraction * cores * 100, cores);
}

std::string FormatCPU(double fraction) {
  return formatCpuOn(fraction, availableProcessors());
}

MetricsData metricMessageOn(std::string_view channelName, double average, double threshold, int cores) {
  MetricsData data;
  data.ChannelName = std::string(channelName);
  data.RawAvgValue = average;
  for (const auto& rule : kRules) {
    if (channelName.find(rule.pattern) == std::string_view::npos) continue;
    data.NameLabel = std::string(rule.label);
    data.CurrentAvgValue = formatValue(average, rule.form, cores);
    data.AiThresholdLabel = formatValue(threshold, rule.form, cores);
    return data;
  }
  // The name and raw average are already set; label and value texts stay empty, so callers must
  // check this flag before using the sentence.
  data.IsEmpty = true;
  return data;
}

MetricsData getMetricMessage(std::string_view channelName, double average, double threshold) {
  return metricMessageOn(channelName, average, threshold, availableProcessors());
}

std::string metricSentence(const MetricsData& data) {
  return data.NameLabel + " currently at " + data.CurrentAvgValue + " normally operates at " +
         data.AiThresholdLabel;
}

} // namespace vantrel::apmalert
