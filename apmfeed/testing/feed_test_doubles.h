#pragma once
// Test doubles for the data module's interfaces: a feed identity with fixed answers that records
// what it was asked, and a clock that tests move by hand (the recording log is
// support/recording_log.h).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "feed_identity.h"
#include "structs/data_store.h"

namespace vantrel::apmfeed::testing {

class FixedFeedIdentity final : public FeedIdentity {
 public:
  std::string device = "device-1";
  std::string monitorId = "monitor-def";
  std::string metricsId = "metrics-def";

  std::string deviceId(std::string_view environment, std::string_view serviceName,
                       std::string_view profileKey) override {
    std::lock_guard lock(mutex_);
    asked_.emplace_back(std::string(environment), std::string(serviceName), std::string(profileKey));
    return device;
  }
  std::string monitorChannelDefinitionId() const override { return monitorId; }
  std::string metricsChannelDefinitionId() const override { return metricsId; }

  std::vector<std::tuple<std::string, std::string, std::string>> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::tuple<std::string, std::string, std::string>> asked_;
};

// A steady clock that stands still until a test advances it.
class ManualClock {
 public:
  DataStore::Clock::time_point now() const {
    return DataStore::Clock::time_point(std::chrono::nanoseconds(nanos_.load()));
  }
  void advance(std::chrono::nanoseconds by) { nanos_ += by.count(); }
  std::function<DataStore::Clock::time_point()> function() {
    return [this] { return now(); };
  }

 private:
  std::atomic<std::int64_t> nanos_{std::chrono::nanoseconds(std::chrono::hours(1)).count()};
};

} // namespace vantrel::apmfeed::testing
