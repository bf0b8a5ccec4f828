/*
 * Each level hands the finished line unchanged to the shared logger of that level and keeps no
 * state.
 */
#include "Logging_Core/task_log.h"

#include "Logging_Core/logger.h"

namespace vantrel::logging {

void ModuleTaskLog::info(std::string_view line) {
  InfoLogger.write(line);
}
void ModuleTaskLog::warning(std::string_view line) {
  WarningLogger.write(line);
}
void ModuleTaskLog::error(std::string_view line) {
  ErrorLogger.write(line);
}

} // namespace vantrel::logging
