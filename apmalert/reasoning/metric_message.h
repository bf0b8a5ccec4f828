#pragma once
// The sentence of a host-metric alert (CPU or memory channel), in the metric's own units.

#include <string>
#include <string_view>

namespace vantrel::apmalert {

struct MetricsData {
  std::string ChannelName;
  double RawAvgValue = 0;
  std::string CurrentAvgValue;
  std::string NameLabel;
  std::string AiThresholdLabel;
  bool IsEmpty = false;
};

// Processors available to this process (its CPU affinity), at least 1.
int availableProcessors();

// A CPU share normalised over all processors as a share of the whole system:
// "<value x cores x 100 with two decimals>% of total system (<cores> cores)".
std::string FormatCPU(double fraction);
std::string formatCpuOn(double fraction, int cores);

// Label and value forms by the first known metric name the channel contains; IsEmpty when none.
MetricsData getMetricMessage(std::string_view channelName, double average, double threshold);
MetricsData metricMessageOn(std::string_view channelName, double average, double threshold, int cores);

// "<label> currently at <average> normally operates at <threshold>".
std::string metricSentence(const MetricsData& data);

} // namespace vantrel::apmalert
