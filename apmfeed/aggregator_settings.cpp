/*
 * Reads the flush interval from the given lookup, or from the process environment when the lookup
 * is empty. Each failed check goes through one fallback that logs the reason and returns the
 * default, so a bad setting never stops the start-up.
 */
#include "aggregator_settings.h"

#include "constants.h"
#include "feedinfo/feed_info_client.h"
#include "util/text.h"

namespace vantrel::apmfeed {

std::int64_t initAggregator(logging::TaskLog& log, const EnvironmentLookup& environment) {
  const Result<std::string> value = environment ? environment(kAggregateIntervalVariable)
                                                : feedinfo::GetEnvAsString(kAggregateIntervalVariable);
  auto fallBack = [&](const std::string& error) {
    log.warning(text::joinPieces(texts::kAggregatorSettingWarning, error));
    return kDefaultAggregateMinutes;
  };
  if (!value) return fallBack(value.error().message());
  const std::optional<std::int64_t> minutes = text::parseInt64(*value);
  // The value is quoted so that an empty one is still visible in the warning.
  if (!minutes) return fallBack("not a whole decimal number: " + text::quote(*value));
  // A whole number of no minutes or fewer would flush without pause.
  if (*minutes <= 0) return fallBack("the interval must be a positive number of minutes: " + *value);
  return *minutes;
}

} // namespace vantrel::apmfeed
