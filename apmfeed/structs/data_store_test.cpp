#include "structs/data_store.h"

#include <gtest/gtest.h>

#include <string>

#include "support/wait_until.h"
#include "testing/feed_test_doubles.h"

namespace vantrel::apmfeed {
namespace {

using std::chrono::seconds;

class DataStoreTest : public ::testing::Test {
 protected:
  DataStore::Options options(std::size_t ceiling = SIZE_MAX) {
    DataStore::Options o;
    o.now = clock_.function();
    o.ceiling = ceiling;
    return o;
  }
  testing::ManualClock clock_;
};

TEST_F(DataStoreTest, NameLivesForItsLifetimeFromTheLastWrite) {
  DataStore store(1000, seconds(300), options());
  store.Set("tx-1", "GET /users");
  clock_.advance(seconds(300));
  EXPECT_EQ(store.Get("tx-1"), "GET /users"); // at the expiration instant it is still found
  clock_.advance(std::chrono::nanoseconds(1));
  EXPECT_EQ(store.Get("tx-1"), std::nullopt); // after it, not, although no sweep has run
  EXPECT_EQ(store.size(), 1u);

  store.Set("tx-1", "GET /orders"); // a fresh write replaces and lives again
  clock_.advance(seconds(299));
  EXPECT_EQ(store.Get("tx-1"), "GET /orders");
  EXPECT_EQ(store.Get("unknown"), std::nullopt);
}

TEST_F(DataStoreTest, ThresholdSweepsOnlyExpiredEntries) {
  DataStore store(1000, seconds(300), options());
  for (int i = 0; i < 1000; ++i) store.Set("old-" + std::to_string(i), "n");
  store.Set("new-0", "n"); // nothing has expired: the 1001st entry keeps all
  EXPECT_EQ(store.size(), 1001u);

  clock_.advance(seconds(200));
  store.Set("new-1", "n");
  clock_.advance(seconds(101)); // the first 1001 have expired, new-1 has not
  store.Set("old-5", "again");  // the write at the threshold sweeps first
  EXPECT_EQ(store.size(), 2u);
  EXPECT_EQ(store.Get("new-1"), "n");
  EXPECT_EQ(store.Get("old-5"), "again");
}

TEST_F(DataStoreTest, RewrittenEntryIsNotSweptWithItsOldLifetime) {
  DataStore store(1, seconds(300), options());
  store.Set("a", "1");
  store.Set("b", "1");
  clock_.advance(seconds(200));
  store.Set("a", "2"); // a moves behind b in the expiry order
  clock_.advance(seconds(101));
  store.Set("c", "1");
  EXPECT_EQ(store.Get("a"), "2");
  EXPECT_EQ(store.Get("b"), std::nullopt);
  EXPECT_EQ(store.size(), 2u);
}

TEST_F(DataStoreTest, CeilingForgetsTheOldestName) {
  DataStore store(2, seconds(300), options(3));
  for (const char* key : {"a", "b", "c", "d"}) store.Set(key, key);
  EXPECT_EQ(store.size(), 3u);
  EXPECT_EQ(store.Get("a"), std::nullopt);
  EXPECT_EQ(store.Get("d"), "d");

  // The entry that goes at the ceiling carries the new one: longer texts, a refreshed key and the
  // expiry order all hold.
  store.Set("b", "b2"); // c is now the oldest
  const std::string longKey(40, 'k');
  store.Set(longKey, std::string(40, 'v'));
  EXPECT_EQ(store.size(), 3u);
  EXPECT_EQ(store.Get("c"), std::nullopt);
  EXPECT_EQ(store.Get("b"), "b2");
  EXPECT_EQ(store.Get("d"), "d");
  EXPECT_EQ(store.Get(longKey), std::string(40, 'v'));
  store.Set("e", "e"); // d goes
  EXPECT_EQ(store.Get("d"), std::nullopt);
  EXPECT_EQ(store.Get(longKey), std::string(40, 'v'));
}

TEST_F(DataStoreTest, CleanupSweepsExpiredEntriesOnItsSchedule) {
  DataStore::Options o = options();
  o.sweepInterval = std::chrono::milliseconds(5);
  DataStore store(1000, seconds(300), o);
  store.Set("a", "1");
  store.Set("b", "1");
  clock_.advance(seconds(301));
  EXPECT_TRUE(vantrel::testing::waitUntil([&] { return store.size() == 0; }));
}

} // namespace
} // namespace vantrel::apmfeed
