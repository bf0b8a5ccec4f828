/*
 * Collects channel values into time bins and publishes them on a schedule. The listener's
 * addMessage updates the front bin of each named channel; the checker thread waits for the alert
 * time, encodes all channels, slides their bins and publishes the text. One mutex guards the
 * channels, and the checker holds it only to look for channels and to encode and slide, never
 * during Redis calls, printing or pauses.
 */
#include "channel_manager.h"

#include <algorithm>

#include "Logging_Core/console.h"
#include "SafeRedis_Core/safe_redis.h"
#include "constants.h"
#include "util/parse_text.h"
#include "util/task.h"
#include "util/time_text.h"
#include "util/value_text.h"

namespace vantrel::apmfeed {

// Updates the running figures without keeping the values: the old mean is weighted by the old
// count n. With n = 3 and a faulty share of 1/3, another faulty value gives (1 + 1) / 4 = 0.5.
// Needs at least one bin, which NewChannelOutput creates and SlideWindow never takes away.
void ChannelOutput::AddNewData(double U, double R, double L, logging::TaskLog& log) {
  apmfeed::ChannelBins& bin = ChannelBins.front();
  // A value must lie beyond a bound by more than the margin to count as faulty.
  const bool faulty = R > U + kBoundsMargin || R < L - kBoundsMargin;
  if (faulty) ++bin.TotalNumberOfFaultyTransactions;
  const auto n = static_cast<double>(bin.N);
  bin.FaultyPercent = ((faulty ? 1.0 : 0.0) + bin.FaultyPercent * n) / (n + 1);
  bin.AverageValue = (n * bin.AverageValue + R) / (n + 1);
  ++bin.N;
  if (!traced) return;
  // N is already raised here, so 1 means that this value opened the bin.
  if (bin.N == 1) log.info(text::joinPieces(texts::kFirstEntryForNewBin, Name));
  log.info(text::joinPieces(Name, R, bin.AverageValue));
}

// With waitTime 3, bins A, B, C rotate to C, A, B, and the front is then cleared to start the new
// bin. A waitTime of 1 or less just resets the single bin. While the list grows, room is requested
// in steps, such as 3, 7 and 10 for a waitTime of 10.
void ChannelOutput::SlideWindow(std::int64_t waitTime) {
  const auto size = static_cast<std::int64_t>(ChannelBins.size());
  if (size > 0 && size + 1 > waitTime) {
    // Full: the oldest bin goes, and its place becomes the new bin in front.
    std::rotate(ChannelBins.rbegin(), ChannelBins.rbegin() + 1, ChannelBins.rend());
    ChannelBins.front() = {};
    return;
  }
  // Still growing towards waitTime bins: never take more room than that.
  if (ChannelBins.size() == ChannelBins.capacity())
    ChannelBins.reserve(static_cast<std::size_t>(std::min(waitTime, 2 * size + 1)));
  ChannelBins.insert(ChannelBins.begin(), apmfeed::ChannelBins{});
}

ChannelOutput NewChannelOutput(std::string_view name) {
  ChannelOutput channel;
  channel.Name = std::string(name);
  channel.ChannelBins.resize(1);
  channel.traced = name.find(kTracedChannelPart) != std::string_view::npos;
  return channel;
}

ChannelManagerOptions defaultChannelManagerOptions(std::int64_t waitTime) {
  ChannelManagerOptions options;
  options.waitTime = waitTime;
  options.now = text::unixSecondsNow;
  options.pause = [](const std::stop_token& stop) { return pauseUnlessStopped(kCheckerStep, stop); };
  options.print = [](std::string_view lines) { logging::printToConsole(lines); };
  return options;
}

// Holds the lock of every channel for its lifetime.
class SCOPED_CAPABILITY ChannelManager::AllChannels {
 public:
  explicit AllChannels(ChannelManager& manager) ACQUIRE(manager.mutex_) : manager_(manager) {
    manager_.LockAllChannels();
  }
  ~AllChannels() RELEASE() { manager_.UnlockAllChannels(); }
  AllChannels(const AllChannels&) = delete;
  AllChannels& operator=(const AllChannels&) = delete;

 private:
  ChannelManager& manager_;
};

std::unique_ptr<ChannelManager> NewChannelManager(platform::RedisClient& rGlobal, logging::TaskLog& log,
                                                  ChannelManagerOptions options) {
  return std::unique_ptr<ChannelManager>(new ChannelManager(rGlobal, log, std::move(options)));
}

ChannelManager::ChannelManager(platform::RedisClient& rGlobal, logging::TaskLog& log,
                               ChannelManagerOptions options)
    : rGlobal_(rGlobal), log_(log), options_(std::move(options)) {
  checkTime_ = readAlertTime().valueOr(0);
}

ChannelManager::~ChannelManager() {
  // Done while every other member is still alive, since the running checker uses them. If it was
  // never started, this has no effect.
  checker_ = {}; // stops the checker's wait and joins it
}

void ChannelManager::startThread() {
  // The exchange returns the earlier value, so only one of several simultaneous callers goes on to
  // start the task.
  if (threadStarted_.exchange(true)) return;
  checker_ = startTask("checkAlerts", log_, [this](std::stop_token stop) { checkAlerts(stop); });
}

void ChannelManager::addMessage(const MarrowOutput& message) {
  // Held for the whole message, so the checker never encodes a half-applied one.
  AllChannels all(*this);
  for (const MarrowChannel& c : message.channels) {
    const auto known = channelMap_.find(c.name);
    // A name that appears twice in one message finds the channel its first entry added and counts
    // as a second value there.
    ChannelOutput& channel = known != channelMap_.end() ? channels_[known->second] : AddNewChannel(c.name);
    channel.AddNewData(static_cast<double>(c.values.U), static_cast<double>(c.values.R),
                       static_cast<double>(c.values.L), log_);
  }
}

std::vector<ChannelOutput> ChannelManager::channelsForTest() const {
  MutexLock lock(mutex_);
  return {channels_.begin(), channels_.end()};
}

void ChannelManager::slideWindowsForTest() {
  AllChannels all(*this);
  SlideWindows();
}

void ChannelManager::LockAllChannels() {
  mutex_.lock();
}

void ChannelManager::UnlockAllChannels() {
  mutex_.unlock();
}

ChannelOutput& ChannelManager::AddNewChannel(std::string_view name) {
  ChannelOutput& channel = channels_.emplace_back(NewChannelOutput(name));
  // The key must view the stored channel's own name, not the parameter, whose text belongs to the
  // caller. The deque keeps its records in place when it grows, so earlier keys stay valid.
  channelMap_.emplace(channel.Name, channels_.size() - 1);
  return channel;
}

void ChannelManager::SlideWindows() {
  for (ChannelOutput& channel : channels_) channel.SlideWindow(options_.waitTime);
}

bool ChannelManager::hasChannels() const {
  MutexLock lock(mutex_);
  return !channels_.empty();
}

// Encoding and sliding share one hold of the lock. Otherwise a value could arrive between them and
// be missing from the text, although its bin had already been closed. The front bin in the text is
// the one just filled.
void ChannelManager::encodeAndSlide(std::string& out) {
  out.clear();
  AllChannels all(*this);
  appendChannelListJson(out, channels_);
  SlideWindows();
}

// The task's first read stands for startThread's: it is done here so that a slow external Redis
// holds up the checker and not the listener that started it.
void ChannelManager::checkAlerts(const std::stop_token& stop) {
  const Result<std::int64_t> first = readAlertTime();
  // If the first read fails, the current time is used, so the first publication is due as soon as
  // a channel exists.
  checkTime_ = first ? *first : options_.now();
  while (!hasChannels()) {
    if (!options_.pause(stop)) return;
  }
  std::string published;
  for (;;) {
    // The clock is read again after each pause; an alert time of 0 or in the past skips the wait.
    for (std::int64_t now = options_.now(); now < checkTime_; now = options_.now()) {
      printLine(text::joinPieces(console::kSecondsToPublication, checkTime_ - now));
      if (!options_.pause(stop)) return;
    }
    printLine("");
    printLine(console::kPublishing);
    encodeAndSlide(published);
    published += '\n';
    options_.print(published);
    // The line end is for the console only and must be gone before the text is published.
    published.pop_back();
    // A failed publication is not reported; the bins have slid all the same.
    (void)safe_redis::Publish(kChannelStatisticsChannel, published, safe_redis::Custom_encrypt, rGlobal_);
    if (published.capacity() > kRetainedBufferLimit) std::string().swap(published);

    // Each new value of the key triggers one publication: wait until it differs from the last.
    for (;;) {
      // A failed read counts as 0 here. If the last time was 1700000000 and the key still holds
      // it, the loop pauses; once it holds 1700003600, the outer loop counts down to that time.
      const std::int64_t next = readAlertTime().valueOr(0);
      if (next != checkTime_) {
        checkTime_ = next;
        break;
      }
      printLine(console::kWaitingOnNewAlarmTime);
      if (!options_.pause(stop)) return;
    }
  }
}

Result<std::int64_t> ChannelManager::readAlertTime() {
  Result<std::string> value = safe_redis::Get(kAlertTimeKey, safe_redis::Custom_decrypt, rGlobal_);
  if (!value) return std::move(value).error();
  // Text that is not a number becomes 0 and not an error, so callers can tell it from a failed
  // read.
  return text::parseInt64(*value).value_or(0);
}

void ChannelManager::printLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  options_.print(line);
}

} // namespace vantrel::apmfeed
