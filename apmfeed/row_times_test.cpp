/*
 * Checks the conversion of microsecond timestamps and millisecond durations into UTC text, the
 * kind taken from a dotted type, and the narrowing of floating-point durations to integers. The
 * functions that return one text are compared with fixed results, and assignRowTimes, which fills
 * three texts in one call, must agree with them. Inputs reach both ends of the 64-bit range, where
 * an overflow would show.
 */
#include "row_times.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantrel::apmfeed {
namespace {

// The start is in microseconds but the duration is in milliseconds, and it may be negative, which
// puts `end` before `start`.
struct TimeCase {
  std::int64_t micros;
  std::int64_t durationMs;
  const char* date;
  const char* start;
  const char* end;
};

TEST(RowTimesTest, DatesAndInstantsInUtc) {
  const TimeCase cases[] = {
      // 20.123 s + 250 ms stays within the second; 900 ms crosses it.
      {1700000000123456, 250, "2023-11-14", "2023-11-14T22:13:20Z", "2023-11-14T22:13:20Z"},
      {1700000000123456, 900, "2023-11-14", "2023-11-14T22:13:20Z", "2023-11-14T22:13:21Z"},
      {0, 0, "1970-01-01", "1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z"},
      // Before the epoch the instant is floored, not rounded toward zero.
      {-1, 0, "1969-12-31", "1969-12-31T23:59:59Z", "1969-12-31T23:59:59Z"},
      {1709164799999999, 1, "2024-02-28", "2024-02-28T23:59:59Z", "2024-02-29T00:00:00Z"},
      {1735689599000000, 1000, "2024-12-31", "2024-12-31T23:59:59Z", "2025-01-01T00:00:00Z"},
      {1700000000000000, -2000, "2023-11-14", "2023-11-14T22:13:20Z", "2023-11-14T22:13:18Z"},
  };
  // The row's texts, written into strings that held others, twice over (the second time from the
  // texts kept for the seconds just seen).
  std::string date = "earlier date";
  // These 35 characters are longer than the 20 that replace them, so a write that kept the old
  // length would leave a visible tail.
  std::string start = "an earlier start time that was long";
  std::string end;
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.micros);
      EXPECT_EQ(toDate(c.micros), c.date);
      EXPECT_EQ(toInstant(c.micros), c.start);
      EXPECT_EQ(toInstantPlusDuration(c.micros, c.durationMs), c.end);
      assignRowTimes(date, start, &end, c.micros, c.durationMs);
      EXPECT_EQ(date, c.date);
      EXPECT_EQ(start, c.start);
      EXPECT_EQ(end, c.end);
    }
  }
}

TEST(RowTimesTest, ExtremeTimesAndDurationsStayWellDefined) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(toInstant(kMax), "294247-01-10T04:00:54Z");
  // The sum saturates at the largest millisecond instead of wrapping around.
  EXPECT_EQ(toInstantPlusDuration(kMax, kMax), "292278994-08-17T07:12:55Z");
  // The sum is -9223372036854775.808 s, floored to ...776, hence second 04 and not 05; the year
  // keeps its minus sign.
  EXPECT_EQ(toInstantPlusDuration(0, kMin), "-292275055-05-16T16:47:04Z");
  // The last value is one microsecond before year 0 begins, so flooring must take the date back
  // into year -1.
  for (const std::int64_t micros : {kMax, kMin, std::int64_t{-62167219200000001}}) {
    std::string date;
    std::string start;
    std::string end;
    assignRowTimes(date, start, &end, micros, kMax);
    EXPECT_EQ(date, toDate(micros));
    EXPECT_EQ(start, toInstant(micros));
    EXPECT_EQ(end, toInstantPlusDuration(micros, kMax));
  }
}

TEST(RowTimesTest, KindIsThePartBeforeTheFirstDot) {
  EXPECT_EQ(getTransactionType("db.mysql.query"), "db");
  EXPECT_EQ(getTransactionType("request"), "request");
  EXPECT_EQ(getTransactionType(".x"), "");
  EXPECT_EQ(getTransactionType(""), "");
}

TEST(RowTimesTest, DurationsTruncateTowardZeroAndSaturate) {
  EXPECT_EQ(truncateToInt64(250.9), 250);
  EXPECT_EQ(truncateToInt64(-1.9), -1);
  // NaN and values beyond the range need defined answers of their own, since a plain cast of them
  // to an integer is undefined in C++.
  EXPECT_EQ(truncateToInt64(std::nan("")), 0);
  EXPECT_EQ(truncateToInt64(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(truncateToInt64(-1e300), std::numeric_limits<std::int64_t>::min());
}

} // namespace
} // namespace vantrel::apmfeed
