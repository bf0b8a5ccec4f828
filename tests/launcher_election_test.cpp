// Leader election as whole programs: two launchers of the clustered edition (AppPM without
// LOCAL_ONLY) against one real ZooKeeper server, each with its own Redis server, where each stores
// its role under "Leader_Status" through the secure bus.
#include <signal.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SafeRedis_Core/safe_redis.h"
#include "platform/redis_client.h"
#include "support/launcher_tree.h"
#include "support/redis_server.h"
#include "support/wait_until.h"
#include "support/zookeeper_server.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::LauncherTree;
using testing::waitUntil;

constexpr const char* kApiKey = "demo0123456789abcdef0123456789ab"; // the sample config's key
constexpr auto kLimit = 60s;

// One installation: its tree (script modules), its Redis server, pointed at the ensemble.
class Installation {
 public:
  explicit Installation(const std::string& zookeeper)
      : tree_("launcher-cluster", {"Warden", "Osric2_Alert", "Osric2_Output", "Marrow", "Culvert", "Kelp1"},
              LauncherTree::Modules::Scripts) {
    std::filesystem::create_directories(tree_.path() / "data/logs"); // this edition creates none
    tree_.write("config/apm-config.json", R"({"zookeeper": {"endpoint": ")" + zookeeper + R"("}})");
  }
  void start() { tree_.start({"-redis=" + std::to_string(redis_.port())}, "true"); }
  int pid() const { return tree_.pid(); }
  int redisPort() const { return redis_.port(); }
  LauncherTree& tree() { return tree_; }
  bool printed(const std::string& line) const {
    return tree_.output().find(line + "\n") != std::string::npos;
  }

 private:
  testing::RedisServer redis_;
  LauncherTree tree_;
};

// Reads both installations' "Leader_Status" every few milliseconds and keeps every change, so that
// a test can tell the order of the changes and whether both were ever master at once.
class RoleWatch {
 public:
  struct Change {
    int installation;
    std::string role;
  };

  RoleWatch(int firstPort, int secondPort)
      : key_(safe_redis::generate_key_1(kApiKey)),
        thread_([this, firstPort, secondPort](std::stop_token stop) {
          platform::RedisClient first(address(firstPort));
          platform::RedisClient second(address(secondPort));
          platform::RedisClient* clients[] = {&first, &second};
          std::string current[2];
          while (!stop.stop_requested()) {
            for (int i = 0; i < 2; ++i) {
              auto value = clients[i]->get(safe_redis::Custom_encrypt(key_, "Leader_Status"));
              std::string role = value ? safe_redis::Custom_decrypt(key_, *value) : "";
              std::lock_guard lock(mutex_);
              if (role != current[i]) {
                current[i] = role;
                changes_.push_back({i, role});
              }
              now_[i] = role;
              if (now_[0] == "master" && now_[1] == "master") twoMasters_ = true;
            }
            std::this_thread::sleep_for(2ms); // sampling interval, not a wait for an event
          }
        }) {}

  std::string role(int installation) {
    std::lock_guard lock(mutex_);
    return now_[installation];
  }
  std::vector<Change> changes() {
    std::lock_guard lock(mutex_);
    return changes_;
  }
  bool sawTwoMasters() {
    std::lock_guard lock(mutex_);
    return twoMasters_;
  }

 private:
  static platform::RedisClientOptions address(int port) {
    platform::RedisClientOptions options;
    options.port = port;
    return options;
  }

  std::string key_;
  std::mutex mutex_;
  std::vector<Change> changes_;
  std::string now_[2];
  bool twoMasters_ = false;
  std::jthread thread_;
};

// The leader's session expires while it is paused past the session time: when it runs again it is
// slave before the other installation stores master, and at no moment are both master. Then the
// new leader stops, and the first becomes master again.
TEST(LauncherElectionTest, PausedLeaderStepsDownBeforeTheOtherTakesOverAndNeverTwoMasters) {
  testing::ZooKeeperServer zookeeper;
  Installation first(zookeeper.endpoint());
  Installation second(zookeeper.endpoint());
  RoleWatch roles(first.redisPort(), second.redisPort());

  first.start();
  ASSERT_TRUE(waitUntil([&] { return roles.role(0) == "master"; }, kLimit)) << first.tree().output();
  EXPECT_TRUE(first.printed("I am the leader"));
  second.start();
  ASSERT_TRUE(waitUntil([&] { return roles.role(1) == "slave"; }, kLimit)) << second.tree().output();
  EXPECT_TRUE(second.printed("Not the leader"));

  // Paused past its session time: ZooKeeper expires its session and removes its node.
  ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);
  const bool takenOver =
      waitUntil([&] { return second.printed("Leader has changed, retrying for leadership"); }, kLimit);
  ASSERT_EQ(::kill(first.pid(), SIGCONT), 0);
  ASSERT_TRUE(takenOver) << second.tree().output();
  ASSERT_TRUE(waitUntil([&] { return roles.role(0) == "slave" && roles.role(1) == "master"; }, kLimit))
      << first.tree().output() << second.tree().output();
  auto changes = roles.changes();
  std::size_t firstSlave = 0, secondMaster = 0;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (changes[i].installation == 0 && changes[i].role == "slave" && firstSlave == 0) firstSlave = i;
    if (changes[i].installation == 1 && changes[i].role == "master" && secondMaster == 0) secondMaster = i;
  }
  EXPECT_LT(firstSlave, secondMaster);
  EXPECT_FALSE(roles.sawTwoMasters());
  EXPECT_TRUE(first.tree().logHas("[-] Leader election: no longer the leader, "));

  // The paused one came back as a follower; when the leader stops, it takes over.
  ASSERT_TRUE(waitUntil([&] { return first.printed("Not the leader"); }, kLimit)) << first.tree().output();
  ASSERT_EQ(::kill(second.pid(), SIGTERM), 0);
  ASSERT_TRUE(second.tree().waitExit(kLimit));
  ASSERT_TRUE(waitUntil([&] { return roles.role(0) == "master"; }, kLimit)) << first.tree().output();
  EXPECT_TRUE(first.printed("Leader has changed, retrying for leadership")) << first.tree().output();
  EXPECT_FALSE(roles.sawTwoMasters());
  EXPECT_EQ(first.tree().output().find(kApiKey), std::string::npos);
}

} // namespace
} // namespace vantrel
