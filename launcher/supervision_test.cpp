/*
 * Tests supervision with real child processes: shell scripts take the place of the modules in a
 * temporary working directory, and the pauses are cut to milliseconds. The fixture installs the
 * scripts, each of which appends its command line to calls.log, and builds a launcher context
 * around them. A test starts a list, may run the supervision loop on its own thread, and then
 * looks at the process table, the logs and the pids. Scripts, reapers and loop run at their own
 * pace, so their effects are mostly polled for up to kLimit.
 */
#include "supervision.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "launcher_log.h"
#include "shifts.h"
#include "support/occurrences.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace vantrel::launcher {
namespace {

using testing::ScopedWorkingDir;
using testing::TempDir;
using testing::waitUntil;

// Module starts and restarts go through shell scripts, which a loaded machine runs slowly.
constexpr std::chrono::seconds kLimit(20);

// Runs the supervision loop on a task; ends it (even when an assertion returns early) by turning
// keep_alive off before joining.
class SupervisionLoop {
 public:
  explicit SupervisionLoop(LauncherContext& ctx)
      : ctx_(ctx), thread_([&ctx] { (void)monitorSubprocesses(ctx, {}); }) {}
  // The jthread member joins after this body has run. Were keep_alive still true then, the loop
  // would not return and the join would hang.
  ~SupervisionLoop() { ctx_.state.keep_alive.store(false); }

 private:
  LauncherContext& ctx_;
  std::jthread thread_;
};

// A working directory with fake modules: each records its command line in calls.log and idles.
class SupervisionTest : public ::testing::Test {
 protected:
  // The working directory is entered before the body runs, so the relative data/logs below lands
  // in the temporary folder.
  SupervisionTest()
      : cwd_(dir_.path()), console_(consoleText_, false), ctx_{.state = state_, .console = console_} {
    std::filesystem::create_directories("data/logs");
    // Six scripts serve seven starts, since the delivered list has lib/Marrow twice. exec makes
    // sleep take over the shell's pid, so killing the recorded pid leaves no sleep behind.
    for (const char* name : {"Warden", "Osric2_Alert", "Osric2_Output", "Marrow", "Kelp1", "Ferry"}) {
      install(name, "exec sleep 1000");
    }
    ctx_.edition = kDeliveredEdition;
    ctx_.pacing = Pacing{.moduleWait = std::chrono::milliseconds(1),
                         .betweenStarts = std::chrono::milliseconds(1),
                         .afterLiveProbe = std::chrono::milliseconds(20),
                         .redisStart = std::chrono::milliseconds(10),
                         .shiftSettle = std::chrono::milliseconds(1)};
    ctx_.Param.General.APIkey = "KEY";
    // Guarded by a mutex because a shift change publishes from the loop's thread.
    ctx_.bus.publish = [this](std::string_view channel, std::string_view message) {
      std::lock_guard lock(mutex_);
      published_.emplace_back(std::string(channel) + " " + std::string(message));
      return success();
    };
  }
  ~SupervisionTest() override {
    // Turned off first, so that reapers log the killed scripts as ending and not as errors. The
    // kill then lets their waits return.
    state_.keep_alive.store(false);
    killAllChildren();
  }

  void install(const std::string& name, const std::string& body) {
    // The call is recorded before the body runs, so a script that fails still leaves its line. "$0
    // $*" keeps a blank after the path when there are no arguments, hence "lib/Kelp1 " in the
    // expected lists.
    auto path = dir_.write("lib/" + name, "#!/bin/sh\necho \"$0 $*\" >> calls.log\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  std::vector<std::string> lines(const std::string& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::string log() {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator("data/logs")) {
      all += dir_.read("data/logs/" + entry.path().filename().string());
    }
    return all;
  }
  bool logHas(const std::string& text) { return log().find(text) != std::string::npos; }
  static bool alive(int pid) { return probeProcess(pid).ok(); }

  // The order of these members matters: cwd_ needs dir_, console_ writes to consoleText_, and ctx_
  // refers to state_ and console_. Destruction runs backwards, so ctx_ with its reapers goes while
  // the state they read still exists.
  TempDir dir_;
  ScopedWorkingDir cwd_;
  RunState state_;
  std::ostringstream consoleText_;
  Console console_;
  LauncherContext ctx_;
  std::mutex mutex_;
  std::vector<std::string> published_;
};

TEST_F(SupervisionTest, DeliveredListStartsInOrderAndReportsSixEntries) {
  ASSERT_TRUE(startEverySubprocess(ctx_, getSubprocesses(ctx_), state_.pidMap));
  // startEverySubprocess returns once the processes are spawned, which may be before the scripts
  // have written their lines.
  ASSERT_TRUE(waitUntil([&] { return lines("calls.log").size() == 7; }, kLimit));
  auto calls = lines("calls.log"); // the scripts write in whatever order they get to run
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"lib/Ferry -VANX_API_KEY KEY", "lib/Kelp1 ",
                                             "lib/Marrow -dynamic", "lib/Marrow -dynamic -train",
                                             "lib/Osric2_Alert ", "lib/Osric2_Output ", "lib/Warden "}));
  // Seven starts leave six paths: the table has the later lib/Marrow pid, and the earlier one is
  // the only companion.
  auto table = state_.pidMap.entries();
  ASSERT_EQ(table.size(), 6u);
  ASSERT_EQ(state_.pidMap.companions().size(), 1u);
  int firstEngine = state_.pidMap.companions()[0];
  EXPECT_NE(firstEngine, table["lib/Marrow"]);
  for (const auto& [path, pid] : table) EXPECT_TRUE(alive(pid)) << path;
  // Read without the mutex, because no loop runs in this test and the message was published on
  // this thread.
  ASSERT_EQ(published_.size(), 1u);
  EXPECT_EQ(published_[0],
            fmt::format("module_status {{\"messageType\":\"update\",\"payload\":{{\"lib/Ferry\":{},"
                        "\"lib/Kelp1\":{},\"lib/Marrow\":{},\"lib/Osric2_Alert\":{},"
                        "\"lib/Osric2_Output\":{},\"lib/Warden\":{}}}}}",
                        table["lib/Ferry"], table["lib/Kelp1"], table["lib/Marrow"],
                        table["lib/Osric2_Alert"], table["lib/Osric2_Output"], table["lib/Warden"]));
  // The index counts from 0, so the seventh start logs 6.
  EXPECT_TRUE(logHas("[-] starting subprocess 6\n"));

  // Killing the table reaches the first engine start too.
  killProcess(ctx_, state_.pidMap);
  // A killed child keeps its pid until its reaper has waited for it, so its end is polled for.
  for (const auto& [path, pid] : table)
    EXPECT_TRUE(waitUntil([&, pid = pid] { return !alive(pid); }, kLimit)) << path;
  EXPECT_TRUE(waitUntil([&] { return !alive(firstEngine); }, kLimit));
}

TEST_F(SupervisionTest, KilledModuleIsRestartedWithinOnePass) {
  ASSERT_TRUE(startEverySubprocess(ctx_, {"lib/Kelp1", "lib/Ferry"}, state_.pidMap));
  SupervisionLoop loop(ctx_);
  int ferry = *state_.pidMap.find("lib/Ferry");
  ::kill(ferry, SIGKILL);
  // The pid must have changed as well: the old one may still look alive just after the kill.
  ASSERT_TRUE(waitUntil(
      [&] {
        auto now = state_.pidMap.find("lib/Ferry");
        return now && *now != ferry && alive(*now);
      },
      kLimit));
  // The loop puts the new pid into the table before it logs this line, so the line may come a
  // little later.
  EXPECT_TRUE(waitUntil([&] { return logHas("[-] Started process after failure lib/Ferry\n"); }, kLimit));
  EXPECT_TRUE(logHas("[!] An error occured for file lib/Ferry with error: \n"));
  // isAlive logs this before the restart, so it needs no wait of its own.
  EXPECT_TRUE(logHas("[!] process signal error: os: process already finished\n"));
}

// Entries of a /proc folder of this process (open descriptors, threads).
std::size_t entriesOf(const char* folder) {
  std::size_t count = 0;
  // Listing /proc/self/fd opens a descriptor that is counted too. It is in every reading, so
  // readings can be compared.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

// Children of this process that ended and were not reaped.
std::size_t zombieChildren() {
  std::size_t zombies = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // Entries without a readable stat file, and processes that end during the walk, are skipped.
    if (!std::getline(stat, line)) continue;
    // "<pid> (<name>) <state> <ppid> ...": the name may hold blanks, so read after its ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string state;
    std::string parent;
    rest >> state >> parent;
    // With this process as pid 7, "42 (sleep) Z 7" counts, while "42 (sleep) S 7" is a live child
    // and does not.
    if (state == "Z" && parent == self) ++zombies;
  }
  return zombies;
}

// A module SIGKILLed again and again is started again each time, and the launcher keeps no
// descriptor, thread or unreaped child of the processes that ended.
TEST_F(SupervisionTest, ModuleKilledInALoopLeavesNothingBehind) {
  ASSERT_TRUE(startEverySubprocess(ctx_, {"lib/Kelp1", "lib/Osric2_Output"}, state_.pidMap));
  SupervisionLoop loop(ctx_);
  const auto running = [&] {
    auto pid = state_.pidMap.find("lib/Osric2_Output");
    return pid && alive(*pid);
  };
  ASSERT_TRUE(waitUntil(running, kLimit));
  // Measured while the module runs, so its own pipe and reaper belong to the baseline.
  const std::size_t descriptors = entriesOf("/proc/self/fd");
  const std::size_t threads = entriesOf("/proc/self/task");
  constexpr int kKills = 30;
  for (int i = 0; i < kKills; ++i) {
    const int pid = *state_.pidMap.find("lib/Osric2_Output");
    // The pid was seen alive by the wait before this round, so the signal has to reach a process.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
          auto now = state_.pidMap.find("lib/Osric2_Output");
          return now && *now != pid && alive(*now);
        },
        kLimit))
        << "kill " << i;
  }
  // One line per kill, 30 in all. More would mean that a module was restarted without having been
  // killed.
  EXPECT_EQ(testing::occurrences(log(), "[-] Started process after failure lib/Osric2_Output\n"),
            static_cast<std::size_t>(kKills));
  // The last restart's reaper and pipe exist as before the loop; nothing else remains.
  EXPECT_TRUE(waitUntil([&] { return zombieChildren() == 0; }, kLimit));
  // At most, not equal, since something open at the first reading may have been closed by now.
  EXPECT_TRUE(waitUntil([&] { return entriesOf("/proc/self/fd") <= descriptors; }, kLimit))
      << entriesOf("/proc/self/fd") << " descriptors, " << descriptors << " before";
  EXPECT_LE(entriesOf("/proc/self/task"), threads + 1); // a finished reaper is joined when the next starts
}

TEST_F(SupervisionTest, ModuleThatCannotStartIsRetriedWithoutCrashing) {
  std::filesystem::remove("lib/Kelp1");
  ASSERT_TRUE(startEverySubprocess(ctx_, {"lib/Kelp1"}, state_.pidMap));
  // The entry must exist with pid 0; the loop walks the table, so a path missing from it would
  // never be retried.
  EXPECT_EQ(state_.pidMap.find("lib/Kelp1"), 0);
  SupervisionLoop loop(ctx_);
  // The line is logged even when the new attempt fails too, so it proves a retry and not a running
  // module. Only then is the script put back.
  ASSERT_TRUE(waitUntil([&] { return logHas("Started process after failure lib/Kelp1"); }, kLimit));
  install("Kelp1", "exec sleep 1000");
  ASSERT_TRUE(waitUntil(
      [&] {
        auto pid = state_.pidMap.find("lib/Kelp1");
        return pid && *pid > 0 && alive(*pid);
      },
      kLimit));
  EXPECT_TRUE(logHas("Unable to start lib/Kelp1: fork/exec lib/Kelp1: no such file or directory"));
}

TEST_F(SupervisionTest, ReaperLogsErrorOutputOrTheEndDuringShutdown) {
  install("Kelp1", "echo boom >&2\nexit 3");
  ASSERT_TRUE(startEverySubprocess(ctx_, {"lib/Kelp1"}, state_.pidMap));
  // No loop runs here, so the line can come only from the reaper.
  EXPECT_TRUE(waitUntil([&] { return logHas("[!] An error occured for file lib/Kelp1 with error: boom\n"); },
                        kLimit));
  // The same script and the same exit status 3 now give the "Ending" line, because keep_alive is
  // off. The start itself still works, as endApplicationCalled is not set.
  state_.keep_alive.store(false);
  ASSERT_TRUE(startEverySubprocess(ctx_, {"lib/Kelp1"}, state_.pidMap));
  EXPECT_TRUE(waitUntil([&] { return logHas("[-] Ending lib/Kelp1\n"); }, kLimit));
}

TEST_F(SupervisionTest, ShiftChangeRestartsModulesAndSwapsModelSets) {
  // The files directly in data/models are the set in use, and data/models/2 holds the set waiting
  // for shift 2. After the change the first has moved to data/models/1 and the second has taken
  // its place.
  dir_.write("data/models/model_1", "shift one");
  dir_.write("data/models/2/model_1", "shift two");
  ASSERT_TRUE(startEverySubprocess(ctx_, getSubprocesses(ctx_), state_.pidMap));
  ASSERT_TRUE(waitUntil([&] { return lines("calls.log").size() == 7; }, kLimit));
  auto before = state_.pidMap.entries();
  auto companion = state_.pidMap.companions();
  SupervisionLoop loop(ctx_);
  state_.Shift.store("2");
  // changeShift stores current_shift as its last state change, so once it reads "2" the model
  // files and the new table are in place.
  ASSERT_TRUE(waitUntil([&] { return state_.current_shift.loadOr() == "2"; }, kLimit));
  auto after = state_.pidMap.entries();
  ASSERT_EQ(after.size(), 6u);
  for (const auto& [path, pid] : before) {
    EXPECT_NE(after[path], pid) << path;
    EXPECT_TRUE(waitUntil([&, pid = pid] { return !alive(pid); }, kLimit)) << path;
  }
  EXPECT_TRUE(waitUntil([&] { return !alive(companion[0]); }, kLimit));
  EXPECT_EQ(dir_.read("data/models/model_1"), "shift two");
  EXPECT_EQ(dir_.read("data/models/1/model_1"), "shift one");
  EXPECT_FALSE(std::filesystem::exists("data/models/2/model_1"));
  // Later engine starts never train again.
  ASSERT_TRUE(waitUntil([&] { return lines("calls.log").size() >= 14; }, std::chrono::seconds(5)))
      << ::testing::PrintToString(lines("calls.log"));
  // Seven starts before the change and seven after make 14 lines. Four of them are lib/Marrow: one
  // with -train and three without.
  auto calls = lines("calls.log");
  EXPECT_EQ(calls.size(), 14u) << ::testing::PrintToString(calls);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "lib/Marrow -dynamic -train"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "lib/Marrow -dynamic"), 3);
  EXPECT_TRUE(logHas("[-] Shift Changed\n"));
}

TEST_F(SupervisionTest, DebugCommandLinesMaskTheApiKey) {
  ctx_.options.debug = true;
  ctx_.Param.General.APIkey = "s3cr3t";
  ASSERT_TRUE(startEverySubprocess(ctx_, {"lib/Ferry"}, state_.pidMap));
  // The console shows the arguments in brackets and the log shows them plain, so each form is
  // checked.
  EXPECT_NE(consoleText_.str().find("lib/Ferry [-VANX_API_KEY ********]"), std::string::npos)
      << consoleText_.str();
  EXPECT_TRUE(logHas("[-] lib/Ferry -VANX_API_KEY ********\n"));
  // Searching the whole text for the key also covers lines other than the command line.
  EXPECT_EQ(consoleText_.str().find("s3cr3t"), std::string::npos);
  EXPECT_FALSE(logHas("s3cr3t"));
}

} // namespace
} // namespace vantrel::launcher
