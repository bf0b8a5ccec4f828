/*
 * Turns epoch counts into UTC texts with integer arithmetic alone. Each time is first floored to
 * whole seconds, then split into a day number, which becomes a calendar date, and a second of the
 * day. assignRowTimes goes through a small per-thread cache, so it needs no lock; the other text
 * functions format afresh on every call.
 */
#include "row_times.h"

#include <cmath>
#include <limits>

namespace vantrel::apmfeed {
namespace {

constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  // Integer division truncates toward zero, so a negative inexact quotient is moved down by one:
  // second -1 falls on day -1 (1969-12-31), not on day 0.
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil_from_days); exact for
// every day an int64 microsecond time can name.
struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

constexpr CivilDate civilFromDays(std::int64_t days) {
  // Counts from 0000-03-01, so that a leap day is the last day of its year. Day 0 becomes 719468:
  // era 4, doe 135080, yoe 369, doy 306, mp 10, which gives 1970-01-01; January and February
  // belong to the next calendar year.
  days += 719468;
  const std::int64_t era = floorDiv(days, 146097);
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

void appendTwo(std::string& out, unsigned value) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

void appendYear(std::string& out, std::int64_t year) {
  if (year < 0) {
    out += '-';
    year = -year;
  }
  const std::string digits = std::to_string(year);
  if (digits.size() < 4) out.append(4 - digits.size(), '0');
  out += digits;
}

void appendDate(std::string& out, std::int64_t days) {
  const CivilDate date = civilFromDays(days);
  appendYear(out, date.year);
  out += '-';
  appendTwo(out, date.month);
  out += '-';
  appendTwo(out, date.day);
}

std::string instantFromSeconds(std::int64_t seconds) {
  std::string out;
  out.reserve(20);
  appendDate(out, floorDiv(seconds, 86400));
  const auto secondOfDay = static_cast<unsigned>(seconds - floorDiv(seconds, 86400) * 86400);
  out += 'T';
  appendTwo(out, secondOfDay / 3600);
  out += ':';
  appendTwo(out, secondOfDay / 60 % 60);
  out += ':';
  appendTwo(out, secondOfDay % 60);
  out += 'Z';
  return out;
}

// The instant texts of the last two seconds asked for on this thread (a row's start and end).
const std::string& cachedInstant(std::int64_t seconds) {
  struct Slot {
    std::int64_t seconds = std::numeric_limits<std::int64_t>::min();
    std::string text;
  };
  thread_local Slot slots[2];
  thread_local unsigned next = 0;
  for (const Slot& slot : slots) {
    // The text check keeps an unfilled slot from matching a request for the minimum value it
    // starts with.
    if (slot.seconds == seconds && !slot.text.empty()) return slot.text;
  }
  Slot& slot = slots[next];
  next ^= 1u;
  slot.seconds = seconds;
  slot.text = instantFromSeconds(seconds);
  return slot.text;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    // Two addends overflow only when their signs agree, so the sign of b tells which end was
    // passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

} // namespace

std::string toDate(std::int64_t micros) {
  std::string out;
  out.reserve(10);
  appendDate(out, floorDiv(floorDiv(micros, 1'000'000), 86400));
  return out;
}

std::string toInstant(std::int64_t micros) {
  return instantFromSeconds(floorDiv(micros, 1'000'000));
}

std::string toInstantPlusDuration(std::int64_t micros, std::int64_t durationMs) {
  // Whole milliseconds are taken before adding: 1,999,999 us plus 1 ms is 1999 + 1 = 2000 ms, the
  // start of second 2.
  const std::int64_t millis = saturatingAdd(floorDiv(micros, 1000), durationMs);
  return instantFromSeconds(floorDiv(millis, 1000));
}

void assignRowTimes(std::string& date, std::string& start, std::string* end, std::int64_t micros,
                    std::int64_t durationMs) {
  // This refers into the cache, and the lookup for the end may overwrite that very slot, so start
  // and date must be copied out first.
  const std::string& startText = cachedInstant(floorDiv(micros, 1'000'000));
  start = startText;
  date.assign(startText, 0, startText.find('T')); // the instant's date is the day of its second
  if (end != nullptr) {
    const std::int64_t millis = saturatingAdd(floorDiv(micros, 1000), durationMs);
    *end = cachedInstant(floorDiv(millis, 1000));
  }
}

std::string_view getTransactionType(std::string_view type) {
  return type.substr(0, type.find('.'));
}

std::int64_t truncateToInt64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
  // The comparison is strict because -2^63 itself fits; both infinities are caught by these two
  // checks.
  if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

} // namespace vantrel::apmfeed
