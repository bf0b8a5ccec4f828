#include "aggregator_settings.h"

#include <cstdlib>

#include "constants.h"
#include "util/text.h"

namespace vantrel::apmfeed {

std::optional<std::string> processEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::int64_t initAggregator(FeedLog& log, const EnvironmentLookup& environment) {
  const std::string name(kAggregateIntervalVariable);
  const std::optional<std::string> value = environment(name);
  auto fallBack = [&](const std::string& error) {
    log.warning(logLine(texts::kAggregatorSettingWarning, error));
    return kDefaultAggregateMinutes;
  };
  if (!value) return fallBack("environment variable not found: " + name);
  const std::optional<std::int64_t> minutes = text::parseInt64(*value);
  if (!minutes) return fallBack("not a whole decimal number: " + text::quote(*value));
  // A whole number of no minutes or fewer would flush without pause.
  if (*minutes <= 0) return fallBack("the interval must be a positive number of minutes: " + *value);
  return *minutes;
}

} // namespace vantrel::apmfeed
