/*
 * Turns a time, a prefix and a message into one text line and hands it to a sink's writeLine. Both
 * log calls split the time before the shared buffer is filled, and they hold the mutex from
 * clearing that buffer until writeLine returns, because the buffer and the cached date text are
 * shared by all callers. formatLogLine builds the same line without a sink, so it uses neither
 * lock nor cache.
 */
#include "Logging_Core/log_sink.h"

#include "Logging_Core/console.h"

#include <fmt/format.h>

#include <cstdio>
#include <ctime>

namespace vantrel::logging {

namespace {

std::string localDateTime(std::int64_t unixSeconds) {
  const auto seconds = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&seconds, &local);
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

// Splits a time into whole seconds and microseconds, rounding towards the past.
void splitMicros(LogClock::time_point time, std::int64_t& seconds, std::int64_t& micros) {
  const std::int64_t total =
      std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
  seconds = total / 1'000'000;
  micros = total % 1'000'000;
  // Division truncates towards zero, so a time before 1970 leaves a negative remainder: -1 gives 0
  // s and -1 µs, corrected here to -1 s and 999999 µs.
  if (micros < 0) {
    micros += 1'000'000;
    seconds -= 1;
  }
}

void appendLine(std::string& out, std::string_view dateTime, std::int64_t micros, bool microseconds,
                std::string_view prefix, std::string_view message) {
  out += dateTime;
  if (microseconds) fmt::format_to(std::back_inserter(out), ".{:06}", micros);
  out += ' ';
  out += prefix;
  out += message;
  out += '\n';
}

} // namespace

void formatLogLine(std::string& out, LogClock::time_point time, std::string_view prefix,
                   std::string_view message, bool microseconds) {
  std::int64_t seconds = 0;
  std::int64_t micros = 0;
  splitMicros(time, seconds, micros);
  appendLine(out, localDateTime(seconds), micros, microseconds, prefix, message);
}

bool LogSink::log(LogClock::time_point time, std::string_view prefix, std::string_view message) noexcept {
  try {
    std::int64_t seconds = 0;
    std::int64_t micros = 0;
    splitMicros(time, seconds, micros);
    MutexLock lock(mutex_);
    line_.clear();
    appendLine(line_, dateTimeOf(seconds), micros, microseconds_, prefix, message);
    return writeLine(line_);
  } catch (...) {
    return false; // logging never fails its caller
  }
}

// The batch goes out in a single writeLine call under one lock, so no other caller's line lands
// between its entries; an empty batch succeeds without writing.
bool LogSink::logAll(std::span<const Entry> entries) noexcept {
  try {
    MutexLock lock(mutex_);
    line_.clear();
    for (const Entry& entry : entries) {
      std::int64_t seconds = 0;
      std::int64_t micros = 0;
      splitMicros(entry.time, seconds, micros);
      appendLine(line_, dateTimeOf(seconds), micros, microseconds_, entry.prefix, entry.message);
    }
    return line_.empty() || writeLine(line_);
  } catch (...) {
    return false; // logging never fails its caller
  }
}

// The local date and time change once a second; converting them per line would cost more than the
// rest of the line.
std::string_view LogSink::dateTimeOf(std::int64_t seconds) {
  if (seconds != cachedSecond_) {
    // Converted before the second is recorded, so if this throws, the next call tries again. The
    // returned view lasts only until the next conversion, hence callers copy it at once under the
    // lock.
    cachedDateTime_ = localDateTime(seconds);
    cachedSecond_ = seconds;
  }
  return cachedDateTime_;
}

bool ConsoleSink::writeLine(std::string_view line) {
  return printToConsole(line);
}

} // namespace vantrel::logging
