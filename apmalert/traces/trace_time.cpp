/*
 * Turns integer times into UTC texts. Both public functions reduce their value to whole seconds
 * and share one formatter; only the microsecond one accepts times before the epoch.
 */
#include "traces/trace_time.h"

#include <fmt/format.h>

#include <ctime>

namespace vantrel::apmalert {
namespace {

// Floor division, so that times before the epoch still fall into the right second.
std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) {
  std::int64_t quotient = value / divisor;
  // Integer division truncates towards zero: -1 / 1'000'000 is 0 with a remainder, so it is
  // lowered to -1, the last second of 1969.
  if (value % divisor != 0 && value < 0) --quotient;
  return quotient;
}

std::string utcDateTimeFromSeconds(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (gmtime_r(&time, &tm) == nullptr) return {};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

} // namespace

std::string utcDateTimeFromMicros(std::int64_t micros) {
  return utcDateTimeFromSeconds(floorDiv(micros, 1'000'000));
}

std::string ConvertUnixToUTC(std::int64_t value) {
  if (value <= 0 || value > 1'000'000'000'000'000'000) return {};
  std::int64_t seconds = 0;
  // The limits are tested from the largest down, and each is exclusive: exactly 10^9 falls through
  // to nanoseconds and gives second 1.
  if (value > 1'000'000'000'000'000) {
    seconds = value / 1'000'000;
  } else if (value > 1'000'000'000'000) {
    seconds = value / 1'000;
  } else if (value > 1'000'000'000) {
    seconds = value;
  } else {
    seconds = value / 1'000'000'000;
  }
  return utcDateTimeFromSeconds(seconds) + " UTC";
}

} // namespace vantrel::apmalert
