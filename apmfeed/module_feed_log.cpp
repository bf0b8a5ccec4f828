/*
 * Passes each line of the module's feed log to the shared logger of the same level: info, warning
 * or error.
 */
#include "Logging_Core/logger.h"
#include "feed_log.h"

namespace vantrel::apmfeed {

void ModuleFeedLog::info(std::string_view line) {
  logging::InfoLogger.write(line);
}
void ModuleFeedLog::warning(std::string_view line) {
  logging::WarningLogger.write(line);
}
void ModuleFeedLog::error(std::string_view line) {
  logging::ErrorLogger.write(line);
}

} // namespace vantrel::apmfeed
