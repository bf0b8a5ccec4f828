#pragma once
// The data module's log as its tasks see it: three levels, one finished line per call. Tasks get
// a FeedLog passed in so that a test can read back exactly what a step wrote; the module's own
// log (data/logs and the console) is behind ModuleFeedLog.

#include <string_view>

#include "util/value_text.h"

namespace vantrel::apmfeed {

class FeedLog {
 public:
  virtual ~FeedLog() = default;
  // Each call writes one line. Safe from any thread; never fails towards the caller.
  virtual void info(std::string_view line) = 0;
  virtual void warning(std::string_view line) = 0;
  virtual void error(std::string_view line) = 0;
};

// Writes through the module's shared level loggers.
class ModuleFeedLog final : public FeedLog {
 public:
  void info(std::string_view line) override;
  void warning(std::string_view line) override;
  void error(std::string_view line) override;
};

// A line made of several pieces: their text forms joined by single blanks.
template <typename... Pieces>
std::string logLine(const Pieces&... pieces) {
  return text::joinPieces(pieces...);
}

} // namespace vantrel::apmfeed
