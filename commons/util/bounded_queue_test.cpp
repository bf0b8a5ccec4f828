/*
 * Checks tryPush on a full queue and on a closed one, using move-only items to show who owns them
 * afterwards.
 */
#include "util/bounded_queue.h"

#include <gtest/gtest.h>

#include <memory>

namespace vantrel {
namespace {

TEST(BoundedQueueTest, TryPushNeverWaitsAndKeepsTheItemItCouldNotTake) {
  BoundedQueue<std::unique_ptr<int>> queue(1);
  auto first = std::make_unique<int>(1);
  EXPECT_TRUE(queue.tryPush(std::move(first)));
  auto second = std::make_unique<int>(2);
  EXPECT_FALSE(queue.tryPush(std::move(second)));
  ASSERT_TRUE(second); // still the caller's
  EXPECT_EQ(*second, 2);
  EXPECT_FALSE(queue.closed());
  queue.close();
  EXPECT_TRUE(queue.closed());
  EXPECT_EQ(**queue.pop(), 1);
  // The pop emptied the queue, so this refusal comes from close() and not from a lack of room.
  EXPECT_FALSE(queue.tryPush(std::move(second)));
  EXPECT_TRUE(second);
}

} // namespace
} // namespace vantrel
