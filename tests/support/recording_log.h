#pragma once
// A task log that keeps what it was given, for tests to read back. Header only, so that the
// benchmarks can use it too.

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Logging_Core/task_log.h"

namespace vantrel::testing {

struct LogEntry {
  std::string level; // "INFO", "WARNING" or "ERROR"
  std::string message;
  bool operator==(const LogEntry&) const = default;
};

// Lets test failures show the entries as text.
inline void PrintTo(const LogEntry& entry, std::ostream* out) {
  *out << entry.level << ": \"" << entry.message << '"';
}

class RecordingLog final : public logging::TaskLog {
 public:
  void info(std::string_view line) override { add("INFO", line); }
  void warning(std::string_view line) override { add("WARNING", line); }
  void error(std::string_view line) override { add("ERROR", line); }

  std::vector<LogEntry> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  // The entries as "LEVEL message", in the order written.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    lines.reserve(entries_.size());
    for (const auto& entry : entries_) lines.push_back(entry.level + " " + entry.message);
    return lines;
  }
  // How many entries read exactly `line` ("LEVEL message").
  std::size_t count(std::string_view line) const {
    std::size_t n = 0;
    for (const auto& written : lines()) n += written == line ? 1 : 0;
    return n;
  }
  // The messages that contain `part`.
  std::vector<std::string> matching(std::string_view part) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const auto& entry : entries_) {
      if (entry.message.find(part) != std::string::npos) found.push_back(entry.message);
    }
    return found;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 private:
  void add(std::string_view level, std::string_view line) {
    std::lock_guard lock(mutex_);
    entries_.push_back(LogEntry{std::string(level), std::string(line)});
  }
  mutable std::mutex mutex_;
  std::vector<LogEntry> entries_;
};

} // namespace vantrel::testing
