/*
 * Checks that a flag change ends a wait early, that an unchanged flag lets it run out, and that
 * table copies are independent.
 */
#include "run_state.h"

#include <gtest/gtest.h>

#include <thread>

namespace vantrel::launcher {
namespace {

TEST(RunFlagTest, WaitEndsWhenTheFlagTurnsFalse) {
  RunFlag flag(true);
  // The store may come before or during the wait; both must return false. The thread is joined
  // before flag is destroyed.
  std::jthread stopper([&] { flag.store(false); });
  // Would take an hour if the store did not wake the waiter.
  EXPECT_FALSE(flag.waitFor(std::chrono::hours(1)));
}

TEST(RunFlagTest, WaitRunsOutWhileTheFlagStaysTrue) {
  RunFlag flag(true);
  EXPECT_TRUE(flag.waitFor(std::chrono::milliseconds(1)));
}

TEST(ProcessTableTest, EntriesOverwriteAndCompanionsStayApart) {
  ProcessTable table;
  table.set("lib/Marrow", 10);
  table.set("lib/Marrow", 11);
  table.addCompanion(10);
  table.set("lib/Ferry", 12);
  EXPECT_EQ(table.entries(), (std::map<std::string, int>{{"lib/Ferry", 12}, {"lib/Marrow", 11}}));
  EXPECT_EQ(table.companions(), std::vector<int>{10});
  ProcessTable copy;
  copy = table;
  // Erasing from the copy must leave the source with both entries.
  copy.erase("lib/Ferry");
  EXPECT_EQ(copy.size(), 1u);
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(copy.companions(), std::vector<int>{10});
}

} // namespace
} // namespace vantrel::launcher
