#pragma once
// The alert module's log as its tasks see it: three levels, one finished line per call. Tasks get
// an AlertLog passed in, so tests can read back exactly what a step wrote; the module's own log
// (data/logs) is behind ModuleAlertLog.

#include <string_view>

namespace vantrel::apmalert {

class AlertLog {
 public:
  virtual ~AlertLog() = default;
  // Each call writes one entry. Safe from any thread; never fails towards the caller.
  virtual void info(std::string_view message) = 0;
  virtual void warning(std::string_view message) = 0;
  virtual void error(std::string_view message) = 0;
};

// Writes to the module log and the console through the shared level loggers.
class ModuleAlertLog final : public AlertLog {
 public:
  void info(std::string_view message) override;
  void warning(std::string_view message) override;
  void error(std::string_view message) override;
};

} // namespace vantrel::apmalert
