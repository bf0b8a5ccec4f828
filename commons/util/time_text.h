#pragma once
// The time forms used in logs, rows and e-mails, and Unix timestamps.

#include <chrono>
#include <cstdint>
#include <string>

namespace vantrel::text {

using Clock = std::chrono::system_clock;

// "2006-01-02 15:04:05.999999999 -0700 MST" in the local zone (fraction trimmed of trailing
// zeros, left out when zero).
std::string localTimeString(Clock::time_point time);
// "2006-01-02 15:04:05.999999999 +0000 UTC".
std::string utcTimeString(Clock::time_point time);
// RFC 3339 in UTC with the given number of fractional digits (0 = none): "2023-11-14T22:13:20Z".
std::string rfc3339Utc(Clock::time_point time, int fractionDigits = 0);
// The local clock hour as ten digits, year to hour with nothing between: "2026121314".
std::string localHourKey(Clock::time_point time);
// RFC 3339 in the local zone, whole seconds: "2023-11-15T03:43:20+05:30", or "...Z" when the
// local zone is UTC.
std::string rfc3339Local(Clock::time_point time);
// A duration in hours, minutes and seconds as log lines print it: "2m0s", "1h30m0s", "0s",
// "1.5s"; the seconds keep their fraction without trailing zeros. Negative durations give "0s".
std::string durationText(std::chrono::nanoseconds duration);
// Microseconds since the epoch.
std::int64_t toUnixMicros(Clock::time_point time);
Clock::time_point fromUnixMicros(std::int64_t micros);
// Whole seconds since the epoch.
std::int64_t toUnixSeconds(Clock::time_point time);
// The current time in whole seconds since the epoch.
std::int64_t unixSecondsNow();

} // namespace vantrel::text
