/*
 * Runs initAggregator against a table of environment values, then once against the real process
 * environment. Each case gets a fresh log, so the warnings counted belong to that case alone.
 */
#include "aggregator_settings.h"

#include <gtest/gtest.h>

#include "support/recording_log.h"
#include "support/temp_dir.h"
#include "testing/feed_test_doubles.h"

namespace vantrel::apmfeed {
namespace {

TEST(AggregatorSettingsTest, IntervalFromTheEnvironmentOrAnHourWithOneWarning) {
  struct Case {
    std::optional<std::string> value; // nothing: not set
    std::int64_t minutes;
    const char* warningEnd; // nullptr: no warning
  };
  // A variable that is set but empty fails as a malformed number, not as a missing variable, so
  // the two warnings differ.
  const Case cases[] = {
      {std::nullopt, 60, "Error -  environment variable not found: VANTREL_AM_SEND_AGGREGATE_EVERY_N_MIN"},
      {"abc", 60, "Error -  not a whole decimal number: \"abc\""},
      {"", 60, "Error -  not a whole decimal number: \"\""},
      {"0", 60, "Error -  the interval must be a positive number of minutes: 0"},
      {"15", 15, nullptr},
  };
  for (const Case& c : cases) {
    vantrel::testing::RecordingLog log;
    const std::int64_t minutes = initAggregator(log, [&](std::string_view name) -> Result<std::string> {
      // Checked inside the lookup, because this is where the requested name can be seen.
      EXPECT_EQ(name, "VANTREL_AM_SEND_AGGREGATE_EVERY_N_MIN");
      if (!c.value) return Error("environment variable not found: " + std::string(name));
      return *c.value;
    });
    EXPECT_EQ(minutes, c.minutes);
    const auto lines = log.lines();
    if (c.warningEnd == nullptr) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    // Exactly one warning per bad value; the count must hold before the first line is read.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              std::string("WARNING Error while trying to get Aggregator configuration. Falling back to "
                          "default every hour. ") +
                  c.warningEnd);
  }
}

TEST(AggregatorSettingsTest, ReadsTheProcessEnvironment) {
  vantrel::testing::ScopedEnv interval("VANTREL_AM_SEND_AGGREGATE_EVERY_N_MIN", "15");
  vantrel::testing::RecordingLog log;
  // With no lookup passed, the value comes from the variable that ScopedEnv has set.
  EXPECT_EQ(initAggregator(log), 15);
  EXPECT_TRUE(log.lines().empty());
}

} // namespace
} // namespace vantrel::apmfeed
