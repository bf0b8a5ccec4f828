#pragma once
// The AI-engine stand-in's arithmetic: per channel, the mean of the values of each interval; the
// first intervals of a channel teach it its normal level, after which every interval's mean is
// reported with bounds and thresholds derived from what was learnt.
//
// The channels are those the engine's readers know: a transaction channel per environment,
// service, transaction name and region ("_env_..._servicename_..._transactionname_..._
// transactionregion_..."), valued by the rows' durations in milliseconds, and host-metric channels
// ("_env_..._servicename_..._metricschannel_<metric>") valued by the metric sets' figures.
//
// Not thread-safe: the caller serialises add() and closeInterval().

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace vantrel::tools {

struct LearnerSettings {
  std::chrono::seconds learning{60}; // from a channel's first value, and
  std::size_t learningValues = 50;   // at least this many values

  std::size_t maxChannels = 10'000; // values of further channels are ignored
  double softFactor = 2.5;          // soft threshold = learnt mean × softFactor
  double hardFactor = 4.0;          // hard threshold = learnt mean × hardFactor
};

struct ChannelReport {
  std::string name;
  double lower = 0; // "L": the learnt mean less three deviations of the interval means (at least 0)
  double value = 0; // "R": this interval's mean
  double upper = 0; // "U": the learnt mean plus three deviations
  double soft = 0;
  double hard = 0;
  bool thresholdsNew = false; // learning ended with this interval: the thresholds are to be stored
};

class ChannelLearner {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ChannelLearner(LearnerSettings settings) : settings_(settings) {}

  void add(const std::string& channel, double value, Clock::time_point now);
  // Ends the current interval: the reports of the channels that have learnt and had values in it.
  std::vector<ChannelReport> closeInterval(Clock::time_point now);
  std::size_t channelCount() const { return channels_.size(); }

 private:
  struct Channel {
    Clock::time_point firstValue;
    double sum = 0;
    std::size_t count = 0;
    std::vector<double> learntMeans; // interval means while learning
    std::size_t learntValues = 0;
    bool learnt = false;
    double mean = 0, deviation = 0;
  };
  LearnerSettings settings_;
  std::map<std::string, Channel> channels_;
};

// "_env_<environment>_servicename_<service>_transactionname_<name>_transactionregion_<region>"
std::string transactionChannel(const std::string& environment, const std::string& service,
                               const std::string& name, const std::string& region);
// "_env_<environment>_servicename_<service>_metricschannel_<metric>"
std::string metricChannel(const std::string& environment, const std::string& service,
                          const std::string& metric);

} // namespace vantrel::tools
