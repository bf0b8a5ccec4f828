#pragma once
// A task log that drops every line, for benchmarks that measure the work around the log.

#include <benchmark/benchmark.h>

#include <string_view>

#include "Logging_Core/task_log.h"

namespace vantrel::bench {

class NullLog final : public logging::TaskLog {
 public:
  // Keeps the formatted line alive so the compiler cannot drop the work that made it.
  void info(std::string_view line) override { benchmark::DoNotOptimize(line.data()); }
  void warning(std::string_view line) override { benchmark::DoNotOptimize(line.data()); }
  void error(std::string_view line) override { benchmark::DoNotOptimize(line.data()); }
};

} // namespace vantrel::bench
