#include "channel_learner.h"

#include <gtest/gtest.h>

#include <limits>

namespace vantrel::tools {
namespace {

using namespace std::chrono_literals;
using Clock = ChannelLearner::Clock;

LearnerSettings settings(std::chrono::seconds learning, std::size_t maxChannels = 10,
                         std::size_t values = 1) {
  LearnerSettings s;
  s.learning = learning;
  s.learningValues = values;
  s.maxChannels = maxChannels;
  return s;
}

TEST(ChannelLearnerTest, LearnsTheLevelThenReportsEachIntervalAgainstIt) {
  ChannelLearner learner(settings(10s));
  const auto start = Clock::now();
  // Two learning intervals: means 100 and 140 (learnt mean 120, deviation 20).
  learner.add("a", 80, start);
  learner.add("a", 120, start + 1s);
  EXPECT_TRUE(learner.closeInterval(start + 5s).empty());
  learner.add("a", 140, start + 6s);
  auto learnt = learner.closeInterval(start + 10s);
  ASSERT_EQ(learnt.size(), 1u);
  EXPECT_EQ(learnt[0].name, "a");
  EXPECT_DOUBLE_EQ(learnt[0].value, 140);
  EXPECT_DOUBLE_EQ(learnt[0].lower, 60);
  EXPECT_DOUBLE_EQ(learnt[0].upper, 180);
  EXPECT_DOUBLE_EQ(learnt[0].soft, 300);
  EXPECT_DOUBLE_EQ(learnt[0].hard, 480);
  EXPECT_TRUE(learnt[0].thresholdsNew);

  // A slow interval is reported against the learnt level; thresholds are stored only once.
  learner.add("a", 700, start + 11s);
  learner.add("a", 900, start + 12s);
  auto slow = learner.closeInterval(start + 15s);
  ASSERT_EQ(slow.size(), 1u);
  EXPECT_DOUBLE_EQ(slow[0].value, 800);
  EXPECT_DOUBLE_EQ(slow[0].hard, 480);
  EXPECT_FALSE(slow[0].thresholdsNew);
  // An interval without values reports nothing.
  EXPECT_TRUE(learner.closeInterval(start + 20s).empty());
}

// A channel seen rarely keeps learning past the learning time until it has enough values.
TEST(ChannelLearnerTest, LearnsOnlyFromEnoughValues) {
  ChannelLearner learner(settings(1s, 10, 3));
  const auto start = Clock::now();
  learner.add("rare", 10, start);
  EXPECT_TRUE(learner.closeInterval(start + 5s).empty());
  learner.add("rare", 20, start + 6s);
  EXPECT_TRUE(learner.closeInterval(start + 10s).empty());
  learner.add("rare", 30, start + 11s);
  const auto reports = learner.closeInterval(start + 15s);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_DOUBLE_EQ(reports[0].soft, 2.5 * 20);
}

TEST(ChannelLearnerTest, IgnoresValuesBeyondTheChannelLimitAndNonNumbers) {
  ChannelLearner learner(settings(0s, 2));
  const auto now = Clock::now();
  learner.add("a", 1, now);
  learner.add("b", 2, now);
  learner.add("c", 3, now);
  learner.add("a", std::numeric_limits<double>::quiet_NaN(), now);
  EXPECT_EQ(learner.channelCount(), 2u);
  const auto reports = learner.closeInterval(now);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_DOUBLE_EQ(reports[0].value, 1);
}

TEST(ChannelLearnerTest, ChannelNamesFollowTheMarkerGrammar) {
  EXPECT_EQ(transactionChannel("production", "shop", "GET /cart", ""),
            "_env_production_servicename_shop_transactionname_GET /cart_transactionregion_");
  EXPECT_EQ(metricChannel("production", "shop", "system.cpu.total.norm.pct"),
            "_env_production_servicename_shop_metricschannel_system.cpu.total.norm.pct");
}

} // namespace
} // namespace vantrel::tools
