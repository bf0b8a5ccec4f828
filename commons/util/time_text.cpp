/*
 * Turns system clock times into log and RFC 3339 text and Unix counts, and durations into text.
 * The calendar forms all go through breakDown, which splits a time into fields in UTC or the local
 * zone, and then format those fields. durationText and the Unix conversions work on plain counts
 * without a calendar. Local forms follow the time zone of the process.
 */
#include "util/time_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace vantrel::text {
namespace {

// A time point as calendar fields and the nanoseconds past its second (never negative, also
// before 1970).
struct BrokenDownTime {
  std::tm tm{};
  long nanos = 0;
};

BrokenDownTime breakDown(Clock::time_point time, bool utc) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  auto seconds = static_cast<std::time_t>(nanos / 1'000'000'000);
  BrokenDownTime out;
  out.nanos = static_cast<long>(nanos % 1'000'000'000);
  // Integer division truncates toward zero, so a time before 1970 can leave a negative remainder.
  // Borrowing a second mends it: -0.25 s splits into 0 and -250000000, then becomes -1 and
  // 750000000.
  if (out.nanos < 0) {
    out.nanos += 1'000'000'000;
    --seconds;
  }
  // The _r variants fill the caller's struct, so concurrent calls share no static result buffer.
  if (utc) {
    gmtime_r(&seconds, &out.tm);
  } else {
    localtime_r(&seconds, &out.tm);
  }
  return out;
}

std::string timeString(Clock::time_point time, bool utc) {
  const BrokenDownTime t = breakDown(time, utc);
  const std::tm& tm = t.tm;
  std::string out = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (t.nanos != 0) {
    // Padding to nine digits keeps the leading zeros: 50000000 ns becomes "050000000", then "05".
    std::string digits = fmt::format("{:09}", t.nanos);
    digits.erase(digits.find_last_not_of('0') + 1);
    out += '.';
    out += digits;
  }
  // Seconds east of UTC; the sign is split off before dividing, so -12600 prints as "-0330".
  const long offset = utc ? 0 : tm.tm_gmtoff;
  const long absOffset = std::labs(offset);
  out += fmt::format(" {}{:02}{:02} {}", offset < 0 ? '-' : '+', absOffset / 3600, (absOffset % 3600) / 60,
                     utc ? "UTC" : (tm.tm_zone != nullptr ? tm.tm_zone : ""));
  return out;
}

} // namespace

std::string localTimeString(Clock::time_point time) {
  return timeString(time, false);
}
std::string utcTimeString(Clock::time_point time) {
  return timeString(time, true);
}

std::string rfc3339Utc(Clock::time_point time, int fractionDigits) {
  const BrokenDownTime t = breakDown(time, true);
  const std::tm& tm = t.tm;
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (fractionDigits > 0) {
    out += '.';
    // Digits are cut, not rounded, so the seconds never need a carry: 999999999 ns with 3 digits
    // gives "999". Above 9 digits the count stays at 9.
    out += fmt::format("{:09}", t.nanos).substr(0, static_cast<std::size_t>(std::min(fractionDigits, 9)));
  }
  out += 'Z';
  return out;
}

std::string localHourKey(Clock::time_point time) {
  const std::tm tm = breakDown(time, false).tm;
  return fmt::format("{:04}{:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour);
}

std::string rfc3339Local(Clock::time_point time) {
  const BrokenDownTime t = breakDown(time, false);
  const std::tm& tm = t.tm;
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  const long offset = tm.tm_gmtoff;
  // The test is on the offset, not the zone's name, so London time in winter also ends in "Z".
  if (offset == 0) return out + 'Z';
  const long absOffset = std::labs(offset);
  out += fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', absOffset / 3600, (absOffset % 3600) / 60);
  return out;
}

std::string durationText(std::chrono::nanoseconds duration) {
  if (duration.count() <= 0) return "0s";
  std::string out;
  const auto total = static_cast<std::uint64_t>(duration.count());
  const std::uint64_t hours = total / 3'600'000'000'000ULL;
  // Minutes and seconds wrap at 60 but hours do not: 90000 s gives "25h0m0s".
  const std::uint64_t minutes = total / 60'000'000'000ULL % 60;
  const std::uint64_t seconds = total / 1'000'000'000ULL % 60;
  const std::uint64_t fraction = total % 1'000'000'000ULL;
  if (hours > 0) out += fmt::format("{}h", hours);
  // Zero minutes are kept once hours are printed: 3605 s gives "1h0m5s".
  if (hours > 0 || minutes > 0) out += fmt::format("{}m", minutes);
  out += std::to_string(seconds);
  if (fraction > 0) {
    std::string digits = fmt::format("{:09d}", fraction);
    digits.erase(digits.find_last_not_of('0') + 1);
    out += '.' + digits;
  }
  out += 's';
  return out;
}

std::int64_t toUnixMicros(Clock::time_point time) {
  // Truncates toward zero, dropping anything finer than a microsecond.
  return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

Clock::time_point fromUnixMicros(std::int64_t micros) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(micros)));
}

std::int64_t toUnixSeconds(Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::int64_t unixSecondsNow() {
  return toUnixSeconds(Clock::now());
}

} // namespace vantrel::text
