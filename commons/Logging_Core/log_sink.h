#pragma once
// Log sinks: where formatted log lines go. The base class owns the lock and the line format, so a
// concrete sink only writes one finished line; lines from many threads never interleave.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/mutex.h"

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
  bool log(LogClock::time_point time, std::string_view prefix, std::string_view message) noexcept
      EXCLUDES(mutex_);

  struct Entry {
    LogClock::time_point time;
    std::string_view prefix;
    std::string_view message;
  };
  // Formats several lines and writes them with one write, whole and in order. The same contract
  // as log().
  bool logAll(std::span<const Entry> entries) noexcept EXCLUDES(mutex_);

 protected:
  // Writes finished lines (each ends in '\n'), all at once.
  virtual bool writeLine(std::string_view line) REQUIRES(mutex_) = 0;

  // Orders the lines; a concrete sink's own state is guarded by it too.
  Mutex mutex_;

 private:
  const bool microseconds_;
  // The date and time of a line, from the cache of the last second written.
  std::string_view dateTimeOf(std::int64_t seconds) REQUIRES(mutex_);

  std::string line_ GUARDED_BY(mutex_); // reused so a line costs no allocation
  std::int64_t cachedSecond_ GUARDED_BY(mutex_) = -1;
  std::string cachedDateTime_ GUARDED_BY(mutex_); // "YYYY/MM/DD hh:mm:ss" of cachedSecond_
};

// Standard output. Each line is written and flushed at once, so an operator watching the console
// (or a supervisor reading a pipe) sees it as it happens.
class ConsoleSink final : public LogSink {
 public:
  using LogSink::LogSink;

 protected:
  bool writeLine(std::string_view line) REQUIRES(mutex_) override;
};

} // namespace vantrel::logging
