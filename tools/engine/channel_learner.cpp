#include "channel_learner.h"

#include <algorithm>
#include <cmath>

namespace vantrel::tools {

void ChannelLearner::add(const std::string& channel, double value, Clock::time_point now) {
  if (!std::isfinite(value)) return;
  auto it = channels_.find(channel);
  if (it == channels_.end()) {
    if (channels_.size() >= settings_.maxChannels) return;
    Channel fresh;
    fresh.firstValue = now;
    it = channels_.emplace(channel, std::move(fresh)).first;
  }
  it->second.sum += value;
  ++it->second.count;
}

std::vector<ChannelReport> ChannelLearner::closeInterval(Clock::time_point now) {
  std::vector<ChannelReport> reports;
  for (auto& [name, channel] : channels_) {
    if (channel.count == 0) continue;
    const std::size_t count = channel.count;
    const double intervalMean = channel.sum / static_cast<double>(count);
    channel.sum = 0;
    channel.count = 0;
    bool thresholdsNew = false;
    if (!channel.learnt) {
      channel.learntMeans.push_back(intervalMean);
      channel.learntValues += count;
      if (now - channel.firstValue < settings_.learning || channel.learntValues < settings_.learningValues)
        continue;
      double total = 0;
      for (double m : channel.learntMeans) total += m;
      channel.mean = total / static_cast<double>(channel.learntMeans.size());
      double squares = 0;
      for (double m : channel.learntMeans) squares += (m - channel.mean) * (m - channel.mean);
      channel.deviation = std::sqrt(squares / static_cast<double>(channel.learntMeans.size()));
      channel.learntMeans.clear();
      channel.learntMeans.shrink_to_fit();
      channel.learnt = true;
      thresholdsNew = true;
    }
    reports.push_back(ChannelReport{.name = name,
                                    .lower = std::max(0.0, channel.mean - 3 * channel.deviation),
                                    .value = intervalMean,
                                    .upper = channel.mean + 3 * channel.deviation,
                                    .soft = channel.mean * settings_.softFactor,
                                    .hard = channel.mean * settings_.hardFactor,
                                    .thresholdsNew = thresholdsNew});
  }
  return reports;
}

std::string transactionChannel(const std::string& environment, const std::string& service,
                               const std::string& name, const std::string& region) {
  return "_env_" + environment + "_servicename_" + service + "_transactionname_" + name +
         "_transactionregion_" + region;
}

std::string metricChannel(const std::string& environment, const std::string& service,
                          const std::string& metric) {
  return "_env_" + environment + "_servicename_" + service + "_metricschannel_" + metric;
}

} // namespace vantrel::tools
