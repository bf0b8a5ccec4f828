// The launcher as an operator meets it, in the installed tree: starts that cannot work end at once
// with a message that says what to do and their exit status; a second launcher in the same
// installation refuses while the first goes on; bin/status tells a healthy agent from one whose
// module was killed or whose launcher stopped.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/redis_client.h"
#include "support/installed_tree.h"
#include "support/spawned_program.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// A TCP listener on 127.0.0.1:port that is not a Redis server: it accepts and says nothing.
class SilentListener {
 public:
  explicit SilentListener(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0)
      throw std::runtime_error("cannot listen on port " + std::to_string(port));
  }
  ~SilentListener() { ::close(fd_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

 private:
  int fd_;
};

std::string programName() {
  std::string name = testing::readFile("/proc/self/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

struct RefusalCase {
  std::string name;
  std::function<void(testing::InstalledTree&)> prepare;
  int exitStatus;
  std::function<std::string(const testing::InstalledTree&)> message; // expected in standard error
};

// Each case starts the launcher of a fresh tree and expects it to stop before it changes anything.
TEST(LauncherStartRefusalTest, SaysWhatToDoAndExitsNonZero) {
  const auto config = [](const testing::InstalledTree& tree) { return (tree.path() / "config").string(); };
  std::unique_ptr<SilentListener> listener;
  const std::vector<RefusalCase> cases = {
      {"config.json missing",
       [](testing::InstalledTree& tree) { std::filesystem::remove(tree.path() / "config/config.json"); }, 3,
       [&](const testing::InstalledTree& tree) {
         return "launcher: cannot read the configuration file " + config(tree) +
                "/config.json: no such file or directory.";
       }},
      {"config.json malformed",
       [](testing::InstalledTree& tree) {
         tree.write("config/config.json", "{\n  \"General\": {\n    \"APIkey\" \"x\"\n");
       },
       3,
       [&](const testing::InstalledTree& tree) {
         return "launcher: the configuration file " + config(tree) +
                "/config.json is not valid JSON at line 3, column 16: syntax error while parsing object "
                "separator - unexpected string literal; expected ':'.";
       }},
      {"apm-config.json not an object",
       [](testing::InstalledTree& tree) { tree.write("config/apm-config.json", "[]"); }, 3,
       [&](const testing::InstalledTree& tree) {
         return "the configuration file " + config(tree) + "/apm-config.json holds array where a JSON object";
       }},
      {"no API key",
       [](testing::InstalledTree& tree) {
         auto document = nlohmann::json::parse(tree.read("config/config.json"));
         document["General"]["APIkey"] = "";
         tree.write("config/config.json", document.dump(2));
       },
       3,
       [](const testing::InstalledTree&) {
         return "launcher: no API key is set, and the agent cannot run without one. Set it in one of three "
                "places: "
                "\"General\"/\"APIkey\" in config/config.json, the option -VANX_API_KEY=<key>, or the "
                "environment "
                "variable VANX_API_KEY";
       }},
      {"log folder not writable",
       [](testing::InstalledTree& tree) {
         std::filesystem::create_directories(tree.path() / "data");
         tree.write("data/logs", "a file where the log folder belongs");
       },
       4,
       [](const testing::InstalledTree& tree) {
         return "launcher: cannot write to the folder " + (tree.path() / "data/logs").string() + ": ";
       }},
      {"bus port held by another program",
       [&listener](testing::InstalledTree&) { listener = std::make_unique<SilentListener>(5005); }, 6,
       [](const testing::InstalledTree&) {
         return "launcher: port 5005 of the agent's private Redis server is held by " + programName() +
                " (pid " + std::to_string(::getpid()) +
                "), which does not answer as a Redis server. Stop that program";
       }},
  };
  const testing::ScopedEnv enabled("VANTREL_AM_ENABLE_AGENT", "true");
  const testing::ScopedEnv noKey("VANX_API_KEY", nullptr);
  const testing::ScopedEnv noModuleKey("api_key", nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::InstalledTree tree;
    c.prepare(tree);
    const std::string configBefore =
        std::filesystem::exists(tree.path() / "config/config.json") ? tree.read("config/config.json") : "";
    testing::SpawnedProgram launcher(tree.path() / "bin/launcher", {}, tree.path());
    const auto status = launcher.waitForExit(30s);
    ASSERT_TRUE(status.has_value()) << launcher.output();
    EXPECT_EQ(*status, c.exitStatus) << launcher.errors();
    EXPECT_THAT(launcher.errors(), HasSubstr(c.message(tree)));
    // Nothing was started or rewritten.
    EXPECT_THAT(launcher.output(), ::testing::Not(HasSubstr("Starting redis server")));
    // (The bus port is probed after the environment's settings were written, just before Redis.)
    if (!configBefore.empty() && c.exitStatus != 6) {
      EXPECT_EQ(tree.read("config/config.json"), configBefore);
    }
    listener.reset();
  }
}

class RunningAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    launcher_ = start();
    // Every module of the list started and a supervision pass went by.
    ASSERT_TRUE(testing::waitUntil(
        [&] {
          if (!std::filesystem::exists(tree_.path() / "data/status.json")) return false;
          const auto file = nlohmann::json::parse(tree_.read("data/status.json"), nullptr, false);
          return file.is_object() && file["phase"] == "running";
        },
        90s))
        << launcher_->output() << tree_.launcherLog();
  }
  void TearDown() override {
    if (launcher_) launcher_->stop(30s);
  }
  std::unique_ptr<testing::SpawnedProgram> start() {
    const testing::ScopedEnv enabled("VANTREL_AM_ENABLE_AGENT", "true");
    return std::make_unique<testing::SpawnedProgram>(tree_.path() / "bin/launcher",
                                                     std::vector<std::string>{}, tree_.path(),
                                                     testing::SpawnOptions{.errorsToOutput = true});
  }
  struct StatusRun {
    int status = -1;
    std::string output;
  };
  StatusRun status() {
    testing::SpawnedProgram command(tree_.path() / "bin/status", {}, tree_.path(),
                                    testing::SpawnOptions{.errorsToOutput = true});
    const auto exit = command.waitForExit(20s);
    return {exit.value_or(-1), command.output()};
  }
  nlohmann::json moduleStatus(const std::string& path) {
    const auto file = nlohmann::json::parse(tree_.read("data/status.json"));
    for (const auto& module : file["modules"]) {
      if (module["path"] == path) return module;
    }
    return {};
  }

  testing::InstalledTree tree_;
  std::unique_ptr<testing::SpawnedProgram> launcher_;
};

TEST_F(RunningAgentTest, ASecondLauncherRefusesAndTheFirstKeepsItsRedis) {
  const std::string configBefore = tree_.read("config/config.json");
  const auto second = start();
  const auto exit = second->waitForExit(30s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(*exit, 5);
  EXPECT_THAT(second->output(),
              HasSubstr("launcher: the launcher with pid " + std::to_string(launcher_->pid()) +
                        " already runs in this installation (" + tree_.path().string() + ")"));
  EXPECT_EQ(tree_.read("config/config.json"), configBefore);
  // The first one and its Redis go on.
  EXPECT_FALSE(launcher_->waitForExit(0ms).has_value());
  platform::RedisClient client(platform::RedisClientOptions{});
  EXPECT_TRUE(client.ping());
  EXPECT_EQ(status().status, 0);
}

TEST_F(RunningAgentTest, StatusTellsAKilledModuleAndAStoppedLauncher) {
  const auto healthy = status();
  EXPECT_THAT(healthy.output, HasSubstr("Redis 127.0.0.1:5005: answers"));
  EXPECT_THAT(healthy.output, HasSubstr("Healthy: every module is up and Redis answers."));
  for (const char* path :
       {"lib/Warden", "lib/Osric2_Alert", "lib/Osric2_Output", "lib/Marrow", "lib/Kelp1", "lib/Ferry"})
    EXPECT_THAT(healthy.output, HasSubstr(path));

  const auto before = moduleStatus("lib/Osric2_Output");
  const int pid = before["pid"].get<int>();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // Supervision starts it again; the status keeps why its last process ended.
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        const auto now = moduleStatus("lib/Osric2_Output");
        return now["restarts"] == 1 && now["running"] == true && now["pid"] != pid;
      },
      60s))
      << tree_.read("data/status.json");
  const auto after = moduleStatus("lib/Osric2_Output");
  EXPECT_EQ(after["last_exit"], "signal: killed");
  EXPECT_THAT(tree_.launcherLog(), HasSubstr("[!] lib/Osric2_Output (pid " + std::to_string(pid) +
                                             ") ended with signal: killed after 0 restarts"));
  const auto restarted = status();
  EXPECT_EQ(restarted.status, 0) << restarted.output;
  EXPECT_THAT(restarted.output,
              ::testing::ContainsRegex("lib/Osric2_Output +[0-9]+  up .* 1  signal: killed at "));

  // A stopped launcher leaves a status that says so.
  launcher_->stop(30s);
  launcher_.reset();
  const auto stopped = status();
  EXPECT_EQ(stopped.status, 1) << stopped.output;
  EXPECT_THAT(stopped.output, HasSubstr("NOT HEALTHY:"));
  EXPECT_THAT(stopped.output, ::testing::ContainsRegex("the launcher \\(pid [0-9]+\\) is not running"));
}

} // namespace
} // namespace vantrel
