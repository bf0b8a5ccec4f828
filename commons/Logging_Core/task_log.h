#pragma once
// A module's log as its tasks see it: three levels, one finished line per call. Tasks get a
// TaskLog passed in, so that a test can read back exactly what a step wrote; the module's own log
// (data/logs and the console) is behind ModuleTaskLog.

#include <string_view>

namespace vantrel::logging {

class TaskLog {
 public:
  virtual ~TaskLog() = default;
  // Each call writes one line. Safe from any thread; never fails towards the caller.
  virtual void info(std::string_view line) = 0;
  virtual void warning(std::string_view line) = 0;
  virtual void error(std::string_view line) = 0;
};

// Writes through the module's shared level loggers (InfoLogger, WarningLogger, ErrorLogger).
class ModuleTaskLog final : public TaskLog {
 public:
  void info(std::string_view line) override;
  void warning(std::string_view line) override;
  void error(std::string_view line) override;
};

} // namespace vantrel::logging
