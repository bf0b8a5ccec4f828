#pragma once
// Module logging: one rotating log file per module under data/logs, written line by line (whole
// lines, from any thread, flushed at once), and six level loggers used by all module code.

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Logging_Core/task_log.h"
#include "util/error.h"
#include "util/value_text.h"

namespace vantrel::logging {

class LogSink;

// One level logger: a prefix and where it writes. Safe for concurrent use; errors while logging
// never reach the caller.
class Logger {
 public:
  Logger(std::string prefix, bool toConsole) : prefix_(std::move(prefix)), toConsole_(toConsole) {}

  // Writes one line: the pieces in their %v text form joined by single blanks.
  template <typename... Pieces>
  void println(const Pieces&... pieces) const {
    write(text::joinPieces(pieces...));
  }
  // Writes one line formatted with {fmt} syntax.
  template <typename... Args>
  void printf(fmt::format_string<Args...> format, Args&&... args) const {
    write(fmt::format(format, std::forward<Args>(args)...));
  }
  void write(std::string_view message) const;

  const std::string& prefix() const { return prefix_; }

 private:
  std::string prefix_;
  bool toConsole_;
};

// The six loggers; usable (console and file) once Intialization has run. Before that, lines go to
// the console only for the three console loggers.
extern const Logger InfoLogger;     // file, then standard output, "[INFO]: "
extern const Logger WarningLogger;  // "[WARNING]: "
extern const Logger ErrorLogger;    // "[ERROR]: "
extern const Logger InfoLogOnly;    // file only, "[INFO]"
extern const Logger WarningLogOnly; // "[Warning]"
extern const Logger ErrorLogOnly;   // "[ERROR]"

// Writes lines logged earlier with InfoLogger, WarningLogger or ErrorLogger by their level, each
// with its own time: one write to the file and one to the console for all of them.
void writeLoggedLines(std::span<const TaskLog::Line> lines);

// Opens data/logs/vantrel_<name> with the given size limit (MiB) and backup count after removing
// the previous run's files. Returns true. Called once on the main thread at start-up.
bool Intialization(std::string_view name, int maxSizeMb, int maxBackups);

// Removes every entry of `directory` whose name contains the stem of `fileName` or ends in ".gz".
Result<void> CleanUp(const std::string& directory, const std::string& fileName);

} // namespace vantrel::logging
