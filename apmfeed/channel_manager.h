#pragma once
// The channel statistics: per channel of the AI engine's output, running statistics in time bins
// (how many values, their mean, the share outside their bounds), published on "COData" of the
// external Redis each time an outside scheduler sets a new "AlertTime"; after each publication
// every channel starts a new bin and keeps "wait_time" of them.
//
// Threads:
//   - the "Marrow_Output" listener (the main thread of the program) calls startThread and
//     addMessage, one message at a time;
//   - checkAlerts [checkAlerts], started once by the first startThread, waits for the schedule,
//     encodes and slides the bins, and publishes. It runs until the manager is destroyed.
// Locks: one, the manager's mutex_. It guards the channel list, the name map and the bins of every
// channel, so it is the lock of all channels at once: LockAllChannels takes it and
// UnlockAllChannels gives it back. The listener adds channels only while it holds it, so the
// checker always finds the list as the listener last left it and never waits on a channel record
// that moved or left the list. Nothing else is locked while it is held.
// Who waits for whom: the listener holds the lock while it applies one message; the checker while
// it encodes the list and slides the bins. The checker reads "AlertTime", writes standard output
// and publishes without the lock, so an external Redis that is slow or down holds up the checker
// only; the listener waits at most for one encoding. The publication is the text encoded before
// the slide, exactly what it would be had it been sent under the lock.
// checkTime_ belongs to whoever runs the schedule: the constructor, then the checker alone.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "Logging_Core/task_log.h"
#include "json/encode.h"
#include "json/record.h"
#include "marrow_output.h"
#include "platform/redis_client.h"
#include "util/error.h"
#include "util/mutex.h"

namespace vantrel::apmfeed {

// One time bin of one channel.
struct ChannelBins {
  double FaultyPercent = 0; // share of the bin's values outside their bounds, 0 to 1
  double AverageValue = 0;  // running mean of the values
  std::int64_t N = 0;       // values in the bin
  std::int64_t TotalNumberOfFaultyTransactions = 0;

  bool operator==(const ChannelBins&) const = default;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("FaultyPercent", &ChannelBins::FaultyPercent),
        json::field("Average", &ChannelBins::AverageValue), json::field("Count", &ChannelBins::N),
        json::field("totalNumberOfFaultyTransactions", &ChannelBins::TotalNumberOfFaultyTransactions));
  }
};

using ChannelBinList = std::vector<ChannelBins>;

// One channel. Its bins are guarded by the lock of the manager that holds it.
struct ChannelOutput {
  std::string Name;
  ChannelBinList ChannelBins; // newest first; element 0 is the bin being filled
  bool traced = false;        // the name contains "processQuery": each value is logged

  // Adds one value R with its bounds U and L to bin 0; a traced channel logs it.
  void AddNewData(double U, double R, double L, logging::TaskLog& log);
  // Puts a new empty bin in front and drops the oldest when more than `waitTime` are left, so the
  // channel keeps `waitTime` bins, and at least one.
  void SlideWindow(std::int64_t waitTime);

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("Name", &ChannelOutput::Name),
                           json::field("ChannelBins", &ChannelOutput::ChannelBins));
  }
};

// A channel with this name and a single empty bin.
ChannelOutput NewChannelOutput(std::string_view name);

// Appends the "COData" text of `channels` (any list of ChannelOutput): a JSON array of the
// channels in list order.
template <typename Channels>
void appendChannelListJson(std::string& out, const Channels& channels) {
  json::JsonWriter writer(out);
  writer.beginArray();
  for (const ChannelOutput& channel : channels) json::encodeValue(writer, channel);
  writer.endArray();
}

struct ChannelManagerOptions {
  // Bins kept per channel: "wait_time" of section "alert" of apm-config.json.
  std::int64_t waitTime = 1;
  // The current Unix time in seconds.
  std::function<std::int64_t()> now;
  // Waits one checker step (kCheckerStep); false when `stop` ended the wait.
  std::function<bool(const std::stop_token& stop)> pause;
  // Writes whole lines (each ending in '\n') to the diagnostic stream, standard output.
  std::function<void(std::string_view lines)> print;
};

// The defaults: the system clock, a real one-second pause, standard output.
ChannelManagerOptions defaultChannelManagerOptions(std::int64_t waitTime);

class ChannelManager {
 public:
  ~ChannelManager(); // stops the checker and waits for it
  ChannelManager(const ChannelManager&) = delete;
  ChannelManager& operator=(const ChannelManager&) = delete;

  // Starts checkAlerts unless it was started before. Any thread; the first call wins.
  void startThread();
  // Applies one decoded message (listener steps 6 to 8): a value for every channel in it, adding
  // the channels seen for the first time. Waits while the checker encodes.
  void addMessage(const MarrowOutput& message) EXCLUDES(mutex_);

  // A copy of the channels, in list order.
  std::vector<ChannelOutput> channelsForTest() const EXCLUDES(mutex_);
  // The checker's slide, without a publication.
  void slideWindowsForTest() EXCLUDES(mutex_);

 private:
  friend std::unique_ptr<ChannelManager> NewChannelManager(platform::RedisClient& rGlobal,
                                                           logging::TaskLog& log,
                                                           ChannelManagerOptions options);
  class SCOPED_CAPABILITY AllChannels;

  ChannelManager(platform::RedisClient& rGlobal, logging::TaskLog& log, ChannelManagerOptions options);

  void LockAllChannels() ACQUIRE(mutex_);
  void UnlockAllChannels() RELEASE(mutex_);
  // Appends a channel with a single empty bin and records where it stands.
  ChannelOutput& AddNewChannel(std::string_view name) REQUIRES(mutex_);
  void SlideWindows() REQUIRES(mutex_);
  bool hasChannels() const EXCLUDES(mutex_);
  // The channel list as JSON into `out` (replacing its text), then the slide.
  void encodeAndSlide(std::string& out) EXCLUDES(mutex_);

  void checkAlerts(const std::stop_token& stop);
  // "AlertTime" as a decimal 64-bit integer (0 when it is not one), or the read error.
  Result<std::int64_t> readAlertTime();
  void printLine(std::string_view text);

  platform::RedisClient& rGlobal_;
  logging::TaskLog& log_;
  const ChannelManagerOptions options_;

  mutable Mutex mutex_;
  std::deque<ChannelOutput> channels_ GUARDED_BY(mutex_); // never moves a record
  // Keys view the names held in channels_.
  std::unordered_map<std::string_view, std::size_t> channelMap_ GUARDED_BY(mutex_);

  std::int64_t checkTime_ = 0;
  std::atomic<bool> threadStarted_{false};
  std::jthread checker_; // last: stopped and joined before the members it uses go
};

// A manager with no channels and the checker not started, its publication time read from
// "AlertTime" on `rGlobal` (0 when the read fails). `rGlobal` and `log` must outlive it.
std::unique_ptr<ChannelManager> NewChannelManager(platform::RedisClient& rGlobal, logging::TaskLog& log,
                                                  ChannelManagerOptions options);

} // namespace vantrel::apmfeed
