#include "redis_setup.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/redis_client.h"
#include "support/occurrences.h"
#include "support/redis_server.h"
#include "support/temp_dir.h"

namespace vantrel::launcher {
namespace {

using testing::ScopedWorkingDir;
using testing::TempDir;

// Tests set ctx_.options.redis before they call setupRedis, and set started_ once it has launched
// a real server.
class RedisSetupTest : public ::testing::Test {
 protected:
  RedisSetupTest()
      : cwd_(dir_.path()), console_(consoleText_, false), ctx_{.state = state_, .console = console_} {
    // Relative paths work here because cwd_ is already constructed when the body runs.
    std::filesystem::create_directories("data/logs");
    std::filesystem::create_directories("lib/redis/src");
    ctx_.edition = kDeliveredEdition;
    // How long setupRedis waits between a start and the ping that follows. Tests raise it to 1000
    // ms for a real server and lower it to 20 ms where each start is meant to fail.
    ctx_.pacing.redisStart = std::chrono::milliseconds(300);
  }
  ~RedisSetupTest() override {
    // The daemonised server would outlive the test process, so it is told to stop, without a
    // snapshot. This body runs before the members are destroyed, so the client and the folder
    // still exist.
    if (started_) (void)ctx_.redis->command({"SHUTDOWN", "NOSAVE"});
  }
  std::string log() {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator("data/logs")) {
      all += dir_.read("data/logs/" + entry.path().filename().string());
    }
    return all;
  }

  // The order matters: cwd_ needs the path of dir_, console_ writes to consoleText_, and ctx_ is
  // built from state_ and console_.
  TempDir dir_;
  ScopedWorkingDir cwd_;
  RunState state_;
  std::ostringstream consoleText_;
  Console console_;
  LauncherContext ctx_;
  bool started_ = false;
};

TEST_F(RedisSetupTest, StartsThePrivateServerAndRecordsTheVersion) {
  std::filesystem::create_symlink("/usr/bin/redis-server", "lib/redis/src/redis-server");
  ctx_.options.redis = std::to_string(testing::freeLoopbackPort());
  ctx_.pacing.redisStart = std::chrono::milliseconds(1000);
  ASSERT_TRUE(setupRedis(ctx_, 0, 10)) << log();
  started_ = true;
  // Repeats `version` from run_state.h, as two later tests do, so all three change with it.
  EXPECT_EQ(ctx_.redis->get("agentVersion").valueOr(std::string()), "4.2.24");
  auto setting = ctx_.redis->command({"CONFIG", "GET", "stop-writes-on-bgsave-error"});
  ASSERT_TRUE(setting);
  // CONFIG GET answers with the name followed by the value, so the value is element 1.
  ASSERT_EQ(setting->elements.size(), 2u);
  EXPECT_EQ(setting->elements[1].str, "no");
  // Private: loopback only, protected mode, its snapshot under data/.
  const auto configured = [&](const char* name) {
    auto reply = ctx_.redis->command({"CONFIG", "GET", name});
    // "?" stands for a failed or oddly shaped reply, which makes the comparison fail instead of
    // reading past the end.
    return reply && reply->elements.size() == 2 ? reply->elements[1].str : std::string("?");
  };
  EXPECT_EQ(configured("bind"), "127.0.0.1 -::1");
  EXPECT_EQ(configured("protected-mode"), "yes");
  // The launcher passes the relative "data", but Redis reports its working directory as an
  // absolute path.
  EXPECT_EQ(configured("dir"), (std::filesystem::current_path() / "data").string());
  // Bulk pub/sub: the sizes follow the modules' largest message (64 MiB unless set).
  auto bulk = ctx_.redis->command({"CONFIG", "GET", "proto-max-bulk-len"});
  ASSERT_TRUE(bulk);
  // 128 MiB is twice the 64 MiB message limit; the pubsub limit below is four times it, 256 MiB.
  EXPECT_EQ(bulk->elements.at(1).str, std::to_string(128u << 20));
  auto buffers = ctx_.redis->command({"CONFIG", "GET", "client-output-buffer-limit"});
  ASSERT_TRUE(buffers);
  // The reply holds the limits of every client class in one string, hence the search for a part of
  // it.
  EXPECT_NE(buffers->elements.at(1).str.find("pubsub " + std::to_string(256u << 20) + " 0 0"),
            std::string::npos)
      << buffers->elements.at(1).str;
  // The server task prints from its own thread; it ends once the server has daemonized.
  ctx_.reapers.joinAll();
  // The order of the two lines is fixed: startServer prints the first before it adds the task that
  // prints the second.
  EXPECT_NE(consoleText_.str().find("Starting redis server\nApplication Monitoring redis started \n"),
            std::string::npos);
}

TEST_F(RedisSetupTest, UsesAServerThatAlreadyAnswers) {
  testing::RedisServer server;
  ctx_.options.redis = std::to_string(server.port());
  ctx_.options.debug = true;
  ASSERT_TRUE(setupRedis(ctx_, 0, 10));
  EXPECT_EQ(ctx_.redis->get("agentVersion").valueOr(std::string()), "4.2.24");
  // The exact match also shows that no start was tried, since startServer would have printed its
  // own line. The set-up passes with no files in lib/redis/src because this edition skips the
  // permission step.
  EXPECT_EQ(consoleText_.str(), "Redis already installed\n");
}

TEST_F(RedisSetupTest, GivesUpAfterTheLastAttempt) {
  // Records its arguments and fails, so no server ever listens. It begins with mode 0600 and
  // cannot be executed until setupRedis changes that.
  auto fake = dir_.write("lib/redis/src/redis-server", "#!/bin/sh\necho \"$*\" >> server.calls\nexit 1\n");
  std::filesystem::permissions(fake,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ctx_.options.redis = std::to_string(testing::freeLoopbackPort());
  ctx_.pacing.redisStart = std::chrono::milliseconds(20);
  auto result = setupRedis(ctx_, 0, 10);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "max retries reached. Unable to setup");
  std::string logged = log();
  // Passes 0 to 9 are logged as attempts 1 to 10.
  for (int i = 1; i <= 10; ++i) {
    EXPECT_NE(logged.find("[-] Redis not started, retrying... Attempt " + std::to_string(i) + "\n"),
              std::string::npos)
        << i;
  }
  // The second attempt made the (not executable) server executable; later attempts ran it.
  EXPECT_NE(logged.find("[-] Assign execute permission to redis-server\n"), std::string::npos);
  auto mode = std::filesystem::status(fake).permissions();
  // 0600 has become 0711: the owner may execute it, and others have gained no write access.
  EXPECT_NE(mode & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
  EXPECT_EQ(mode & std::filesystem::perms::others_write, std::filesystem::perms::none);
  // The scripts run on reaper tasks, so server.calls is complete only after the join.
  ctx_.reapers.joinAll();
  std::ifstream calls("server.calls");
  std::string first;
  std::getline(calls, first);
  // The script's "$*" joins the arguments with spaces, so this line cannot show where one ends and
  // the next begins; the PerEdition test checks that.
  EXPECT_EQ(first, "--port " + ctx_.options.redis +
                       " --daemonize yes --bind 127.0.0.1 -::1 --protected-mode yes --dir data");
}

// A server the launcher started and that died is started again by the next probe, with its
// settings; while it answers, probes log nothing.
TEST_F(RedisSetupTest, StartsItsOwnServerAgainWhenItStopsAnswering) {
  std::filesystem::create_symlink("/usr/bin/redis-server", "lib/redis/src/redis-server");
  ctx_.options.redis = std::to_string(testing::freeLoopbackPort());
  ctx_.pacing.redisStart = std::chrono::milliseconds(1000);
  ASSERT_TRUE(setupRedis(ctx_, 0, 10)) << log();
  started_ = true;
  // A pass over a healthy server, made before the log is captured.
  superviseRedis(ctx_);
  const std::string before = log();

  const int pid = testing::redisServerPid(ctx_.redis->options().port);
  ASSERT_GT(pid, 0);
  // SIGKILL gives the server no chance to shut down in an orderly way, as in a crash.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // Wait until the port is really silent; a probe that still got an answer would start nothing.
  ASSERT_TRUE(testing::waitUntil([&] { return !ctx_.redis->ping(); }));
  // One pass may end before the new server answers, so passes are repeated until a ping succeeds.
  ASSERT_TRUE(testing::waitUntil([&] {
    superviseRedis(ctx_);
    return ctx_.redis->ping().ok();
  }));
  const std::string logged = log().substr(before.size());
  EXPECT_NE(logged.find("[!] Redis server on port " + ctx_.options.redis + " does not answer ("),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("); starting it again\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find("[-] Redis server started again on port " + ctx_.options.redis + "\n"),
            std::string::npos)
      << logged;
  // A different process id proves that a new server answers, not the old one.
  EXPECT_NE(testing::redisServerPid(ctx_.redis->options().port), pid);
  EXPECT_EQ(ctx_.redis->get("agentVersion").valueOr(std::string()), "4.2.24");
  auto bulk = ctx_.redis->command({"CONFIG", "GET", "proto-max-bulk-len"});
  ASSERT_TRUE(bulk);
  // The new process has this value only because configureServer ran again after the restart.
  EXPECT_EQ(bulk->elements.at(1).str, std::to_string(128u << 20));
  const std::string settled = log();
  superviseRedis(ctx_);
  EXPECT_EQ(log(), settled);
  // The start tasks refer to ctx_, so they are joined while it exists.
  ctx_.reapers.joinAll();
}

// A server that was running before the launcher is probed and reported once per outage, never
// started by the launcher.
TEST_F(RedisSetupTest, ReportsAServerItFoundRunningWithoutRestartingIt) {
  auto fake = dir_.write("lib/redis/src/redis-server", "#!/bin/sh\necho started >> server.calls\n");
  // Executable on purpose: otherwise a wrong restart could not run the script, and the missing
  // server.calls would prove nothing.
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  testing::RedisServer server;
  ctx_.options.redis = std::to_string(server.port());
  ASSERT_TRUE(setupRedis(ctx_, 0, 10));
  server.stop();
  superviseRedis(ctx_);
  // The second probe of the same outage must add no message, which the count of 1 below confirms.
  superviseRedis(ctx_);
  EXPECT_EQ(testing::occurrences(log(), "does not answer"), 1) << log();
  EXPECT_NE(log().find("it was running before the launcher started, so the launcher does not restart it\n"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("server.calls"));
  // The same server comes back, and the next probe reports it once through the redisSilent flag.
  server.start();
  superviseRedis(ctx_);
  EXPECT_NE(log().find("[-] Redis server answers again on port " + ctx_.options.redis + "\n"),
            std::string::npos);
}

TEST(RedisServerArgumentsTest, PerEdition) {
  // Passing true for the configuration file shows that this edition ignores it.
  EXPECT_EQ(redisServerArguments(kDeliveredEdition, "5005", true),
            (std::vector<std::string>{"--port", "5005", "--daemonize yes", "--bind", "127.0.0.1", "-::1",
                                      "--protected-mode", "yes", "--dir", "data"}));
  EXPECT_EQ(redisServerArguments(Edition{.APM = true, .Glimmer = true}, "7", false),
            (std::vector<std::string>{"--logfile", "../app-data/Ostrum_Plus/data/logs/redis-server.log",
                                      "--port", "7", "--daemonize yes", "--save \"\"", "--appendonly no"}));
  // With the file present its path is the only argument, and the port "7" does not appear.
  EXPECT_EQ(redisServerArguments(Edition{.Security = true}, "7", true),
            (std::vector<std::string>{"lib/redis/src/redis.conf"}));
  EXPECT_EQ(redisServerArguments(Edition{.Security = true}, "7", false),
            (std::vector<std::string>{"--logfile", "data/logs/redis-server.log", "--port", "7", "--daemonize",
                                      "yes", "--maxmemory", "3000mb", "--maxmemory-policy", "noeviction"}));
}

} // namespace
} // namespace vantrel::launcher
