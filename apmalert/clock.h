#pragma once
// The one source of time of the alert module's decisions: window edges, reminder intervals, the
// pause after a failed receive, the retry schedule and its back-off, and the times in alert mails
// and records. Tests drive a fake clock instead of waiting.

#include <chrono>
#include <stop_token>

namespace vantrel::apmalert {

class Clock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  using Duration = std::chrono::system_clock::duration;

  virtual ~Clock() = default;
  // Wall-clock time. Safe from any thread.
  virtual TimePoint now() const = 0;
  // Blocks the calling thread for `duration` (a fake clock just moves on).
  virtual void sleepFor(Duration duration) const = 0;
  // Like sleepFor, but ends early when `stop` is triggered; true when it slept the whole time.
  virtual bool sleepUnlessStopped(Duration duration, const std::stop_token& stop) const = 0;
};

class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::system_clock::now(); }
  void sleepFor(Duration duration) const override;
  bool sleepUnlessStopped(Duration duration, const std::stop_token& stop) const override;
};

} // namespace vantrel::apmalert
