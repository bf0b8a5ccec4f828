#include "util/task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/recording_log.h"
#include "util/bounded_queue.h"

namespace vantrel {
namespace {

using ::testing::ElementsAre;

// A consumer loop whose body throws on two messages: the task logs each fault with its name and
// the error, takes the next message, and shows its name to the system.
TEST(TaskTest, FaultyMessageIsLoggedAndTheLoopGoesOnUnderTheTaskName) {
  BoundedQueue<std::string> messages(8);
  BoundedQueue<std::string> handled(8);
  testing::RecordingLog log;
  std::jthread task = startTask("messageConsumerTask", log, [&] {
    while (auto message = messages.pop()) {
      if (*message == "bad") throw std::runtime_error("cannot read bad");
      if (*message == "odd") throw 42;
      (void)handled.push(std::move(*message));
    }
  });
  for (const char* message : {"first", "bad", "second", "odd", "third"}) ASSERT_TRUE(messages.push(message));
  std::vector<std::string> taken;
  while (taken.size() < 3) {
    auto next = handled.popFor(std::chrono::seconds(10));
    ASSERT_TRUE(next.has_value()) << "only " << taken.size() << " messages were handled";
    taken.push_back(std::move(*next));
  }

  char name[16] = {};
  ASSERT_EQ(pthread_getname_np(task.native_handle(), name, sizeof name), 0);
  EXPECT_STREQ(name, "messageConsumer"); // cut to the 15 characters the system keeps
  messages.close();
  task.join();

  EXPECT_THAT(taken, ElementsAre("first", "second", "third"));
  EXPECT_THAT(log.lines(),
              ElementsAre("ERROR Task messageConsumerTask failed: cannot read bad; it runs again",
                          "ERROR Task messageConsumerTask failed: unknown exception; it runs again"));
}

} // namespace
} // namespace vantrel
