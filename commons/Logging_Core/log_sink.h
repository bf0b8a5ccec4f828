#pragma once
// Log sinks: where formatted log lines go. The base class owns the lock and the line format, so a
// concrete sink only writes one finished line; lines from many threads never interleave.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace vantrel::logging {

using LogClock = std::chrono::system_clock;

// Appends "YYYY/MM/DD hh:mm:ss.uuuuuu " (local time; without ".uuuuuu" when `microseconds` is
// false), the prefix, the message and a line end.
void formatLogLine(std::string& out, LogClock::time_point time, std::string_view prefix,
                   std::string_view message, bool microseconds);

class LogSink {
 public:
  explicit LogSink(bool microseconds = true) : microseconds_(microseconds) {}
  virtual ~LogSink() = default;
  LogSink(const LogSink&) = delete;
  LogSink& operator=(const LogSink&) = delete;

  // Formats one line and writes it whole. Returns false when the line did not reach the sink's
  // destination. Never throws. Safe to call from any thread.
  bool log(LogClock::time_point time, std::string_view prefix, std::string_view message) noexcept;

 protected:
  // Writes one finished line (it ends in '\n'); called with the sink's lock held.
  virtual bool writeLine(std::string_view line) = 0;

 private:
  const bool microseconds_;
  std::mutex mutex_;
  std::string line_;               // GUARDED_BY(mutex_); reused so a line costs no allocation
  std::int64_t cachedSecond_ = -1; // GUARDED_BY(mutex_)
  std::string cachedDateTime_;     // GUARDED_BY(mutex_); "YYYY/MM/DD hh:mm:ss" of cachedSecond_
};

// Standard output. Each line is written and flushed at once, so an operator watching the console
// (or a supervisor reading a pipe) sees it as it happens.
class ConsoleSink final : public LogSink {
 public:
  using LogSink::LogSink;

 protected:
  bool writeLine(std::string_view line) override;
};

} // namespace vantrel::logging
