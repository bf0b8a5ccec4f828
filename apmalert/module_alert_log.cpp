/*
 * Passes each alert-log message unchanged to the logging core's logger for its severity, with no
 * filtering or formatting on the way.
 */
#include "alert_log.h"

#include "Logging_Core/logger.h"

namespace vantrel::apmalert {

void ModuleAlertLog::info(std::string_view message) {
  logging::InfoLogger.write(message);
}
void ModuleAlertLog::warning(std::string_view message) {
  logging::WarningLogger.write(message);
}
void ModuleAlertLog::error(std::string_view message) {
  logging::ErrorLogger.write(message);
}

} // namespace vantrel::apmalert
