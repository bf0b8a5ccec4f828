#include "leader_election.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <thread>

#include "launcher_constants.h"
#include "launcher_testbed.h"
#include "support/wait_until.h"
#include "support/zookeeper_server.h"
#include "zookeeper_session.h"

namespace vantrel::launcher {
namespace {

using namespace std::chrono_literals;
using Roles = std::vector<std::string>;
using vantrel::testing::waitUntil;
using vantrel::testing::ZooKeeperServer;

constexpr auto kLimit = 30s;

// One installation's election on a task of its own, with the roles it stored in order.
class Candidate {
 public:
  explicit Candidate(const std::string& endpoint)
      : console_(printed_, false), ctx_{.state = state_, .console = console_} {
    ctx_.edition = Edition{.APM = true, .AppPM = true};
    ctx_.bus.set = [this](std::string_view key, std::string_view value) {
      std::lock_guard lock(mutex_);
      if (key == kLeaderStatusKey) roles_.emplace_back(value);
      return success();
    };
    settings_ =
        ElectionSettings{.endpoint = endpoint, .settle = 100ms, .firstRetry = 50ms, .lastRetry = 400ms};
    thread_ = std::jthread([this] { zookeeper(ctx_, settings_); });
  }
  ~Candidate() { stop(); }

  void stop() {
    state_.keep_alive.store(false);
    if (thread_.joinable()) thread_.join();
  }
  Roles roles() {
    std::lock_guard lock(mutex_);
    return roles_;
  }
  std::string role() {
    auto all = roles();
    return all.empty() ? "" : all.back();
  }
  std::string printed() const { return printed_.str(); }

 private:
  RunState state_;
  std::ostringstream printed_;
  Console console_;
  LauncherContext ctx_;
  ElectionSettings settings_;
  std::mutex mutex_;
  Roles roles_;
  std::jthread thread_;
};

TEST(LeaderElectionTest, OneLeaderAndTheFollowerTakesOverWhenItStops) {
  testing::LauncherTestbed bed;
  ZooKeeperServer zk;
  auto first = std::make_unique<Candidate>(zk.endpoint());
  ASSERT_TRUE(waitUntil([&] { return first->role() == "master"; }, kLimit));
  Candidate second(zk.endpoint());
  ASSERT_TRUE(waitUntil([&] { return second.role() == "slave"; }, kLimit));
  EXPECT_EQ(first->printed(), "I am the leader\n");
  EXPECT_EQ(second.printed(), "Not the leader\n");

  // The node as other installations expect it.
  auto inspector = ZooKeeperSession::open(zk.endpoint(), 5s);
  ASSERT_TRUE(inspector);
  ASSERT_TRUE(waitUntil([&] { return (*inspector)->connected(); }, kLimit));
  ZooNode node;
  ASSERT_EQ((*inspector)->describe("/myapp_leader", node), 0);
  ASSERT_TRUE(node.exists);
  EXPECT_EQ(node.data, "data");
  EXPECT_NE(node.ephemeralOwner, 0);
  ASSERT_EQ(node.acl.size(), 1u);
  EXPECT_EQ(node.acl[0].scheme, "world");
  EXPECT_EQ(node.acl[0].id, "anyone");
  EXPECT_EQ(node.acl[0].perms, 31);

  first->stop(); // closes its session: the node goes at once
  ASSERT_TRUE(waitUntil([&] { return second.role() == "master"; }, kLimit));
  EXPECT_EQ(second.roles(), (Roles{"slave", "master"}));
  EXPECT_EQ(second.printed(),
            "Not the leader\nLeader has changed, retrying for leadership\nI am the leader\n");
  EXPECT_EQ(first->roles(), (Roles{"master", "slave"}));
}

// A leader that loses its server is "slave" at once, and runs again once the server is back.
TEST(LeaderElectionTest, LostServerStepsDownAtOnceAndTheElectionComesBack) {
  testing::LauncherTestbed bed;
  ZooKeeperServer zk;
  Candidate candidate(zk.endpoint());
  ASSERT_TRUE(waitUntil([&] { return candidate.role() == "master"; }, kLimit));
  zk.stop();
  ASSERT_TRUE(waitUntil([&] { return candidate.role() == "slave"; }, kLimit));
  EXPECT_TRUE(bed.logHas("[-] Leader election: no longer the leader, ")) << bed.log();
  zk.start();
  ASSERT_TRUE(waitUntil([&] { return candidate.role() == "master"; }, kLimit));
  EXPECT_EQ(candidate.roles(), (Roles{"master", "slave", "master"}));
}

TEST(LeaderElectionTest, UnusableOrUnreachableEndpointsAreLoggedAndRetried) {
  testing::LauncherTestbed bed;
  for (std::string endpoint : {"", "no such host:2181", "127.0.0.1:notaport"}) {
    Candidate candidate(endpoint);
    EXPECT_TRUE(waitUntil([&] { return bed.logHas("; leader election retries\n"); }, kLimit)) << endpoint;
    candidate.stop();
    EXPECT_TRUE(candidate.roles().empty()) << endpoint;
    std::filesystem::remove_all("data/logs");
    std::filesystem::create_directories("data/logs");
  }
  EXPECT_EQ(bed.log(), "");

  ZooKeeperServer zk;
  zk.stop();
  Candidate candidate(zk.endpoint());
  ASSERT_TRUE(waitUntil(
      [&] {
        return bed.logHas("[!] ZooKeeper at " + zk.endpoint() +
                          " is not reachable; leader election retries\n");
      },
      kLimit));
  EXPECT_TRUE(candidate.roles().empty());
  zk.start();
  ASSERT_TRUE(waitUntil([&] { return candidate.role() == "master"; }, kLimit));
  EXPECT_TRUE(bed.logHas("[-] Connected to ZooKeeper at " + zk.endpoint() + "\n"));
}

} // namespace
} // namespace vantrel::launcher
