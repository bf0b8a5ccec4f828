/*
 * Pins the time texts at the edges: the limits between guessed units, values that give no time,
 * and the seconds on both sides of the epoch.
 */
#include "traces/trace_time.h"

#include <gtest/gtest.h>

namespace vantrel::apmalert {
namespace {

TEST(ConvertUnixToUTCTest, GuessesTheUnitFromTheSize) {
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {
      {1700000000, "2023-11-14 22:13:20 UTC"},           // seconds
      {1700000000000, "2023-11-14 22:13:20 UTC"},        // milliseconds
      {1700000000000000, "2023-11-14 22:13:20 UTC"},     // microseconds
      {1700000000123456, "2023-11-14 22:13:20 UTC"},     // fraction dropped
      {1000000000, "1970-01-01 00:00:01 UTC"},           // not above 10^9: nanoseconds
      {1000000001, "2001-09-09 01:46:41 UTC"},           // just above: seconds
      {1000000000000000000, "33658-09-27 01:46:40 UTC"}, // the largest value taken (microseconds)
      {1000000000000000001, ""},                         // beyond: no time
      {0, ""},
      {-5, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertUnixToUTC(c.value), c.text) << c.value;
}

TEST(UtcDateTimeTest, MicrosecondsBeforeAndAfterTheEpoch) {
  // The fraction is cut off, not rounded up to 22:13:21.
  EXPECT_EQ(utcDateTimeFromMicros(1700000000999999), "2023-11-14 22:13:20");
  EXPECT_EQ(utcDateTimeFromMicros(0), "1970-01-01 00:00:00");
  // Plain truncating division would put this time at 00:00:00 of 1970 instead of in the second
  // before.
  EXPECT_EQ(utcDateTimeFromMicros(-1), "1969-12-31 23:59:59");
}

} // namespace
} // namespace vantrel::apmalert
