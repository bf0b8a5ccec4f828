#pragma once
// A module's log as its tasks see it: three levels, one finished line per call. Tasks get a
// TaskLog passed in, so that a test can read back exactly what a step wrote; the module's own log
// (data/logs and the console) is behind ModuleTaskLog.
//
// A task that logs several lines about each message it takes keeps them in a MessageLog and
// writes them together before it takes the next message: one write to the file and one to the
// console per message rather than one per line. A crash can then lose the lines about the message
// in hand, which is lost with it anyway; nothing of earlier messages.

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::logging {

class TaskLog {
 public:
  enum class Level { kInfo, kWarning, kError };
  // A line logged earlier, with the time it was logged.
  struct Line {
    Level level = Level::kInfo;
    std::chrono::system_clock::time_point time;
    std::string text;
  };

  virtual ~TaskLog() = default;
  // Each call writes one line. Safe from any thread; never fails towards the caller.
  virtual void info(std::string_view line) = 0;
  virtual void warning(std::string_view line) = 0;
  virtual void error(std::string_view line) = 0;
  // Writes lines logged earlier, in their order. The module's log writes them with their own times
  // and one write per destination; other logs take them one by one.
  virtual void writeLines(std::span<const Line> lines);
};

// Writes through the module's shared level loggers (InfoLogger, WarningLogger, ErrorLogger).
class ModuleTaskLog final : public TaskLog {
 public:
  void info(std::string_view line) override;
  void warning(std::string_view line) override;
  void error(std::string_view line) override;
  void writeLines(std::span<const Line> lines) override;
};

// The lines one task logs about one message, kept until flush() (the task calls it before it
// takes its next message) or the end of the object, and then written to `target` together.
// Belongs to the one thread of its task.
class MessageLog final : public TaskLog {
 public:
  explicit MessageLog(TaskLog& target) : target_(target) {}
  ~MessageLog() override { flush(); }
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  void info(std::string_view line) override { keep(Level::kInfo, line); }
  void warning(std::string_view line) override { keep(Level::kWarning, line); }
  void error(std::string_view line) override { keep(Level::kError, line); }
  void writeLines(std::span<const Line> lines) override;

  void flush();

 private:
  void keep(Level level, std::string_view text);

  TaskLog& target_;
  std::vector<Line> lines_; // the first kept_ are waiting; the rest keep their storage
  std::size_t kept_ = 0;
};

} // namespace vantrel::logging
