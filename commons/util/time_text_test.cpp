/*
 * Checks the time texts against fixed instants, among them one before 1970, and durations up to
 * the largest possible one. Tests of local forms set TZ through a guard object, which restores the
 * old value at the end of its scope.
 */
#include "util/time_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace vantrel::text {
namespace {

// Runs the test in a fixed local zone.
class ScopedTimeZone {
 public:
  // The old value is copied first, as setenv may invalidate what getenv returned. TZ is shared by
  // the whole process, so tests using this must not run in parallel threads.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Makes the C library take up the restored zone, so that later tests do not keep this one.
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  // No value means TZ was not set before, which differs from being set to an empty text.
  std::optional<std::string> old_;
};

TEST(TimeTextTest, TimeForms) {
  const auto t = fromUnixMicros(1'700'000'000'123'400);
  EXPECT_EQ(rfc3339Utc(t), "2023-11-14T22:13:20Z");
  EXPECT_EQ(rfc3339Utc(t, 3), "2023-11-14T22:13:20.123Z");
  EXPECT_EQ(utcTimeString(t), "2023-11-14 22:13:20.1234 +0000 UTC");
  EXPECT_EQ(utcTimeString(fromUnixMicros(0)), "1970-01-01 00:00:00 +0000 UTC");
  EXPECT_EQ(toUnixMicros(t), 1'700'000'000'123'400);
  // The local form carries the fraction, a numeric offset and a zone name.
  ScopedTimeZone zone("IST-5:30");
  EXPECT_EQ(localTimeString(t), "2023-11-15 03:43:20.1234 +0530 IST");
  // The hour key is of the local hour too: 22:13 UTC is 03:43 on the next day there.
  EXPECT_EQ(localHourKey(t), "2023111503");
}

TEST(TimeTextTest, Rfc3339InTheLocalZone) {
  const auto t = fromUnixMicros(1'700'000'000'123'400);
  {
    // The inner block ends this zone before the next one is set, so each guard saves and restores
    // the original setting.
    ScopedTimeZone zone("IST-5:30");
    EXPECT_EQ(rfc3339Local(t), "2023-11-15T03:43:20+05:30");
  }
  {
    // POSIX counts the TZ offset west of UTC, so EST5 is five hours behind: 22:13:20 becomes
    // 17:13:20 and prints -05:00.
    ScopedTimeZone zone("EST5");
    EXPECT_EQ(rfc3339Local(t), "2023-11-14T17:13:20-05:00");
  }
  // An offset of zero must give Z rather than +00:00.
  ScopedTimeZone zone("UTC0");
  EXPECT_EQ(rfc3339Local(t), "2023-11-14T22:13:20Z");
}

TEST(TimeTextTest, DurationText) {
  using namespace std::chrono_literals;
  // Covers zero minutes after hours, negative input and a fraction. The largest count,
  // 9223372036854775807 ns, shows that no step overflows.
  const struct {
    std::chrono::nanoseconds duration;
    const char* text;
  } cases[] = {
      {2min, "2m0s"},     {4min, "4m0s"}, {90s, "1m30s"},
      {90min, "1h30m0s"}, {0s, "0s"},     {-5s, "0s"},
      {1500ms, "1.5s"},   {10s, "10s"},   {std::chrono::nanoseconds::max(), "2562047h47m16.854775807s"}};
  for (const auto& c : cases) EXPECT_EQ(durationText(c.duration), c.text) << c.text;
}

TEST(TimeTextTest, BeforeTheEpochTheFractionCountsForward) {
  const auto t = fromUnixMicros(-1'500'000); // 1.5 s before 1970
  // -1.5 s is the second -2 plus half a second, hence :58.5 and not :59.5.
  EXPECT_EQ(utcTimeString(t), "1969-12-31 23:59:58.5 +0000 UTC");
  EXPECT_EQ(rfc3339Utc(t, 2), "1969-12-31T23:59:58.50Z");
}

} // namespace
} // namespace vantrel::text
