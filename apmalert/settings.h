#pragma once
// The alert module's settings from the environment: every variable has a fall-back, and every
// fall-back taken leaves a warning that names its cause. Nothing here stops start-up.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alert_constants.h"
#include "util/error.h"

namespace vantrel::apmalert {

// Looks up one environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
// The process environment.
std::optional<std::string> processEnvironment(std::string_view name);

// The value of a variable that is set and not empty, else the error
// `environment variable "NAME" not found or empty`.
Result<std::string> getEnvValue(std::string_view name, const EnvLookup& lookup = processEnvironment);

// "critical, High" -> {"critical", "High"}: split at every comma, blanks trimmed, case kept. The
// empty text gives one empty entry.
std::vector<std::string> parseAlertLevels(std::string_view text);

struct AlertSettings {
  double alertModifier = 0.0;
  std::int64_t observationWindowMinutes = 10;
  std::vector<std::string> alertLevels{""};
  std::int64_t reminderIntervalMinutes = 5;
  std::string emailIconsBaseUrl{kDefaultEmailIconsBaseUrl};
};

struct LoadedSettings {
  AlertSettings settings;
  std::vector<std::string> warnings; // in the order the variables are read
};

// Reads VANTREL_AM_OBSERVATION_WINDOW_MINUTES, VANTREL_AM_ALERT_MODIFIER,
// VANTREL_AM_EMAIL_ICONS_BASE_URL and VANTREL_AM_EMAIL_ALERT_LEVELS.
LoadedSettings loadAlertSettings(const EnvLookup& lookup = processEnvironment);

} // namespace vantrel::apmalert
