#include "warden_link.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "child_process.h"
#include "launcher_testbed.h"
#include "supervision.h"
#include "support/spawned_program.h"
#include "support/wait_until.h"

namespace vantrel::launcher {
namespace {

using vantrel::testing::waitUntil;

constexpr Edition kMachineIntelligence{.APM = true};

// A machine-intelligence installation with idle stand-ins for the Warden and two modules.
class WardenOrdersTest : public ::testing::Test {
 protected:
  WardenOrdersTest() {
    std::filesystem::create_directories("lib");
    for (const char* name : {"Warden", "Ferry", "Osric2"}) {
      std::filesystem::copy_file(vantrel::testing::builtProgram("module_standin"),
                                 std::filesystem::path("lib") / name);
    }
    ctx_.edition = kMachineIntelligence;
    ctx_.Param.General.APIkey = "KEY";
    ctx_.bus.publish = [this](std::string_view channel, std::string_view message) {
      std::lock_guard lock(mutex_);
      published_.push_back(std::string(channel) + " " + std::string(message));
      return success();
    };
    for (const char* path : {"lib/Warden", "lib/Ferry", "lib/Osric2"})
      state_.pidMap.set(path, *startProcess(ctx_, path));
  }
  ~WardenOrdersTest() override {
    state_.keep_alive.store(false);
    for (const auto& [path, pid] : state_.pidMap.entries()) (void)killProcessId(pid);
    (void)killProcessId(warden_);
    killAllChildren();
  }
  std::string log() const { return bed_.log(); }
  std::vector<std::string> published() {
    std::lock_guard lock(mutex_);
    return published_;
  }
  static bool alive(int pid) { return probeProcess(pid).ok(); }

  testing::LauncherTestbed bed_;
  RunState& state_ = bed_.state;
  LauncherContext& ctx_ = bed_.ctx;
  std::mutex mutex_;
  std::vector<std::string> published_;
  int warden_ = 0;
};

TEST_F(WardenOrdersTest, ModulePathOfTheTableStartsAgainAndIsReported) {
  const int ferry = *state_.pidMap.find("lib/Ferry");
  ASSERT_TRUE(obeyWarden(ctx_, "lib/Ferry"));
  const int restarted = *state_.pidMap.find("lib/Ferry");
  EXPECT_NE(restarted, ferry);
  EXPECT_TRUE(alive(restarted));
  EXPECT_TRUE(waitUntil([&] { return !alive(ferry); })); // the running one does not stay beside it
  EXPECT_NE(log().find("[-] Restarting module: lib/Ferry\n"), std::string::npos);
  ASSERT_EQ(published().size(), 1u);
  EXPECT_EQ(published()[0], "module_status " + wardenReport("update", state_.pidMap.entries()));
  EXPECT_NE(published()[0].find("\"lib/Ferry\":" + std::to_string(restarted)), std::string::npos);
}

TEST_F(WardenOrdersTest, OrdersThatNameNoModuleOfTheTableStartNothing) {
  const auto before = state_.pidMap.entries();
  const std::string huge(1 << 20, 'x');
  for (const std::string order :
       {"lib/Kelp1", "../lib/Ferry", "lib/Ferry/../Ferry", "/bin/sh", "lib/Ferry\n", "", huge.c_str()}) {
    ASSERT_TRUE(obeyWarden(ctx_, order));
  }
  EXPECT_EQ(state_.pidMap.entries(), before);
  EXPECT_TRUE(published().empty());
  EXPECT_TRUE(state_.keep_alive.load());
  const std::string logged = log();
  EXPECT_NE(logged.find("[-] Warden order ignored, no module of the process table: \"../lib/Ferry\"\n"),
            std::string::npos);
  EXPECT_NE(logged.find("no module of the process table: \"lib/Ferry\\n\"\n"), std::string::npos);
  EXPECT_NE(logged.find(" (1048576 bytes)\n"), std::string::npos);
  EXPECT_LT(logged.size(), 4096u);
}

TEST_F(WardenOrdersTest, UpdateTerminateEndsTheLauncherButLeavesTheWardenRunning) {
  warden_ = *state_.pidMap.find("lib/Warden");
  ASSERT_TRUE(obeyWarden(ctx_, "update_terminate"));
  EXPECT_FALSE(state_.keep_alive.load());
  EXPECT_FALSE(state_.pidMap.contains("lib/Warden"));
  EXPECT_NE(log().find("[-] Ending due to package update\n"), std::string::npos);
  EXPECT_EQ(childState(warden_), ChildState::Released);
  // What the shutdown sequence kills.
  killProcess(ctx_, state_.pidMap);
  killAllChildren();
  for (const auto& [path, pid] : state_.pidMap.entries())
    EXPECT_TRUE(waitUntil([&, pid = pid] { return !alive(pid); })) << path;
  EXPECT_TRUE(alive(warden_));
  EXPECT_EQ(childState(warden_), ChildState::Released); // not reaped: nothing killed it
}

TEST_F(WardenOrdersTest, ListenerGoesOnAfterReceiveErrorsAndEndsOnTerminate) {
  ctx_.pacing.redisStart = std::chrono::milliseconds(1);
  std::deque<Result<std::string>> orders = {Error("connection lost"), std::string("lib/Osric2"),
                                            std::string("nonsense"), std::string("terminate"),
                                            std::string("lib/Ferry")};
  recieveWarden(ctx_, [&]() -> Result<std::string> {
    auto next = orders.front();
    orders.pop_front();
    return next;
  });
  EXPECT_EQ(orders.size(), 1u); // nothing taken after "terminate"
  EXPECT_FALSE(state_.keep_alive.load());
  const std::string logged = log();
  EXPECT_NE(logged.find("[!] connection lost recieveWarden\n"), std::string::npos);
  EXPECT_NE(logged.find("[-] Restarting module: lib/Osric2\n"), std::string::npos);
  EXPECT_NE(logged.find("[!] Ending due to modules continuously terminatinig\n"), std::string::npos);
  EXPECT_EQ(published().size(), 1u);
}

} // namespace
} // namespace vantrel::launcher
