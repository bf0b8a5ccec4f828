/*
 * Checks that start-up puts the feed-info cells back to their defaults and yields a usable
 * aggregate interval.
 */
#include "startup.h"

#include <gtest/gtest.h>

#include <thread>

#include "feedinfo/feed_info_cells.h"
#include "support/recording_log.h"
#include "support/wait_until.h"
#include "testing/bus_test_doubles.h"
#include "testing/feed_test_doubles.h"

namespace vantrel::apmfeed {
namespace {

TEST(StartupTest, GlobalValuesStartWithTheFeedInfoDefaults) {
  // The cells outlive a single test, so they are first given other values; otherwise the checks
  // could pass without anything being stored.
  feedinfo::API_CALLED.store(true);
  feedinfo::DEVICE_ID.store("old");
  vantrel::testing::RecordingLog log;
  testing::FixedFeedIdentity identity;
  FeedModule module(log, identity);
  InitailizeGlobalValues(module);
  EXPECT_EQ(feedinfo::API_CALLED.load(), false);
  EXPECT_EQ(feedinfo::API_TIMEOUT.load(), 5);
  EXPECT_EQ(feedinfo::API_BASE_URL.load(), "");
  EXPECT_EQ(feedinfo::DEVICE_ID.load(), "");
  EXPECT_GT(module.aggregateMinutes, 0);
}

} // namespace
} // namespace vantrel::apmfeed
