#pragma once
// Test doubles for the alert module's seams: a fake clock, a bus that keeps keys in memory and
// records publications, a feed-info client that answers at once, and a notification sender that
// records its calls (the recording log is
// support/recording_log.h). Header only; used by the unit tests and the benchmark.

#include <deque>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "ai_intake.h"
#include "alert_bus.h"
#include "clock.h"
#include "dispatch/alert_flow.h"
#include "notification_sender.h"

namespace vantrel::apmalert::testing {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(TimePoint start) : now_(start) {}
  TimePoint now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void sleepFor(Duration duration) const override {
    std::lock_guard lock(mutex_);
    now_ += duration;
    slept_.push_back(duration);
  }
  bool sleepUnlessStopped(Duration duration, const std::stop_token& stop) const override {
    if (stop.stop_requested()) return false;
    sleepFor(duration);
    return true;
  }
  void advance(Duration duration) {
    std::lock_guard lock(mutex_);
    now_ += duration;
  }
  std::vector<Duration> slept() const {
    std::lock_guard lock(mutex_);
    return slept_;
  }

 private:
  mutable std::mutex mutex_;
  mutable TimePoint now_;
  mutable std::vector<Duration> slept_;
};

// Keys in memory; a missing key answers with the client's not-found error.
class StubBus final : public AlertBus {
 public:
  struct Publication {
    std::string channel;
    std::string message;
    bool safe = false;
  };

  void pub_unsafe(std::string_view channel, std::string_view message) override {
    std::lock_guard lock(mutex_);
    published_.push_back({std::string(channel), std::string(message), false});
  }
  void pub_safe(std::string_view channel, std::string_view message) override {
    std::lock_guard lock(mutex_);
    published_.push_back({std::string(channel), std::string(message), true});
  }
  Result<std::string> redis_get_key(std::string_view key) override {
    std::lock_guard lock(mutex_);
    ++gets_;
    auto found = keys_.find(std::string(key));
    if (found == keys_.end()) return Error("redis: nil");
    return found->second;
  }
  std::vector<Result<std::string>> redis_get_keys(std::span<const std::string_view> keys) override {
    {
      std::lock_guard lock(mutex_);
      ++batchReads_;
    }
    return AlertBus::redis_get_keys(keys);
  }
  void redis_set_key(std::string_view key, std::string_view value) override {
    std::lock_guard lock(mutex_);
    keys_[std::string(key)] = std::string(value);
  }

  std::vector<Publication> published() const {
    std::lock_guard lock(mutex_);
    return published_;
  }
  long gets() const {
    std::lock_guard lock(mutex_);
    return gets_;
  }
  // redis_get_keys calls (each counts its keys in gets() too).
  long batchReads() const {
    std::lock_guard lock(mutex_);
    return batchReads_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> keys_;
  std::vector<Publication> published_;
  long gets_ = 0;
  long batchReads_ = 0;
};

// Answers every lookup with device "dev-1" and channel definition "chan-9" unless `answer` is false.
class FakeFeedInfo final : public FeedInfo {
 public:
  bool apiCalled() override {
    std::lock_guard lock(mutex_);
    return called;
  }
  std::string profileKey() override {
    std::lock_guard lock(mutex_);
    return profile;
  }
  void storeProfileKey(std::string_view value) override {
    std::lock_guard lock(mutex_);
    profile = std::string(value);
  }
  void lookUpDevice(std::string_view environment, std::string_view serviceName,
                    std::string_view key) override {
    std::lock_guard lock(mutex_);
    lookups.push_back(std::string(environment) + "/" + std::string(serviceName) + "/" + std::string(key));
    if (answer) {
      called = true;
      current = DeviceIdentity{"dev-1", "chan-9"};
    }
  }
  DeviceIdentity identity() override {
    std::lock_guard lock(mutex_);
    return current;
  }

  // Set and read by the test while no alert runs.
  bool called = false;
  bool answer = true;
  std::string profile;
  DeviceIdentity current;
  std::vector<std::string> lookups;

 private:
  std::mutex mutex_;
};

// Answers next() from a script and triggers `stop` when the script is used up.
class ScriptedSubscription final : public MessageSubscription {
 public:
  ScriptedSubscription(std::deque<Result<std::string>> script, std::stop_source stop)
      : script_(std::move(script)), stop_(std::move(stop)) {}
  void subscribe() override { ++subscribed; }
  Result<std::string> next() override {
    Result<std::string> item = std::move(script_.front());
    script_.pop_front();
    if (script_.empty()) stop_.request_stop();
    return item;
  }
  int subscribed = 0;

 private:
  std::deque<Result<std::string>> script_;
  std::stop_source stop_;
};

class RecordingNotifier final : public NotificationSender {
 public:
  struct Call {
    std::string channel;
    std::string type;
    double average = 0;
    double threshold = 0;
    bool operator==(const Call&) const = default;
  };

  Result<void> SendNotification(std::string_view channelName, std::string_view notificationType,
                                double average, double threshold) override {
    calls.push_back(Call{std::string(channelName), std::string(notificationType), average, threshold});
    if (!failWith.empty()) return Error(failWith);
    return success();
  }

  std::vector<Call> calls;
  std::string failWith; // non-empty: every call fails with this message
};

} // namespace vantrel::apmalert::testing
