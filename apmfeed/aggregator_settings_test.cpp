#include "aggregator_settings.h"

#include <gtest/gtest.h>

#include "testing/feed_test_doubles.h"

namespace vantrel::apmfeed {
namespace {

TEST(AggregatorSettingsTest, IntervalFromTheEnvironmentOrAnHourWithOneWarning) {
  struct Case {
    std::optional<std::string> value;
    std::int64_t minutes;
    const char* warningEnd; // nullptr: no warning
  };
  const Case cases[] = {
      {std::nullopt, 60, "Error -  environment variable not found: VANTREL_AM_SEND_AGGREGATE_EVERY_N_MIN"},
      {"abc", 60, "Error -  not a whole decimal number: \"abc\""},
      {"", 60, "Error -  not a whole decimal number: \"\""},
      {"0", 60, "Error -  the interval must be a positive number of minutes: 0"},
      {"15", 15, nullptr},
  };
  for (const Case& c : cases) {
    testing::RecordingFeedLog log;
    const std::int64_t minutes = initAggregator(log, [&](const std::string& name) {
      EXPECT_EQ(name, "VANTREL_AM_SEND_AGGREGATE_EVERY_N_MIN");
      return c.value;
    });
    EXPECT_EQ(minutes, c.minutes);
    const auto lines = log.lines();
    if (c.warningEnd == nullptr) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              std::string("WARNING Error while trying to get Aggregator configuration. Falling back to "
                          "default every hour. ") +
                  c.warningEnd);
  }
}

} // namespace
} // namespace vantrel::apmfeed
