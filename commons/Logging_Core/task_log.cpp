/*
 * Carries log lines from a task to its destination. TaskLog replays a batch line by line through
 * its level calls, ModuleTaskLog hands a batch over whole, and MessageLog stores copies until
 * flush() passes them to its target as one batch.
 */
#include "Logging_Core/task_log.h"

#include "Logging_Core/logger.h"

namespace vantrel::logging {

void TaskLog::writeLines(std::span<const Line> lines) {
  for (const Line& line : lines) {
    switch (line.level) {
      case Level::kInfo:
        info(line.text);
        break;
      case Level::kWarning:
        warning(line.text);
        break;
      case Level::kError:
        error(line.text);
        break;
    }
  }
}

void ModuleTaskLog::info(std::string_view line) {
  InfoLogger.write(line);
}
void ModuleTaskLog::warning(std::string_view line) {
  WarningLogger.write(line);
}
void ModuleTaskLog::error(std::string_view line) {
  ErrorLogger.write(line);
}
void ModuleTaskLog::writeLines(std::span<const Line> lines) {
  writeLoggedLines(lines);
}

void MessageLog::keep(Level level, std::string_view text) {
  if (kept_ == lines_.size()) lines_.emplace_back();
  // The slot may still hold a line from before the last flush, so every field is overwritten.
  Line& line = lines_[kept_++];
  line.level = level;
  line.time = std::chrono::system_clock::now();
  line.text.assign(text);
}

void MessageLog::writeLines(std::span<const Line> lines) {
  for (const Line& line : lines) {
    if (kept_ == lines_.size()) lines_.emplace_back();
    // Copies the whole line with its original time, where keep() would stamp the current one.
    lines_[kept_++] = line;
  }
}

void MessageLog::flush() {
  if (kept_ == 0) return;
  target_.writeLines(std::span<const Line>(lines_.data(), kept_));
  kept_ = 0;
}

} // namespace vantrel::logging
