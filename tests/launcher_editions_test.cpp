// The launcher's other editions as whole programs: the machine-intelligence edition (training, the
// Warden's orders) and the security edition (the Java check and the local UI), each the built
// edition executable in a temporary installed tree with the module stand-ins, on a real
// redis-server (the launcher's redis option).
#include <signal.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SafeRedis_Core/safe_redis.h"
#include "platform/redis_client.h"
#include "support/launcher_tree.h"
#include "support/redis_server.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::callLine;
using testing::callPid;
using testing::LauncherTree;
using testing::ScopedEnv;
using testing::waitUntil;

constexpr const char* kApiKey = "edit0123456789abcdef0123456789ab";
constexpr auto kLimit = 90s;

bool alive(int pid) {
  return ::kill(pid, 0) == 0;
}

platform::RedisClientOptions redisAt(int port) {
  platform::RedisClientOptions address;
  address.port = port;
  return address;
}

// config.json of an installation that builds no model unless its files are missing.
std::string configWithRootCause(bool rootCause) {
  return std::string(R"({"General": {"APIkey": ")") + kApiKey +
         R"("}, "AI_general": {"IsBuildModel": false}, "Health_groups": [{"RootCause": {"Enabled": )" +
         (rootCause ? "true" : "false") + "}}]}";
}

// The launcher's side of the secure bus on a test's Redis server: its reports to the Warden, and
// orders to it as the Warden gives them.
class WardenPeer {
 public:
  explicit WardenPeer(int port)
      : key_(safe_redis::generate_key_1(kApiKey)),
        address_(redisAt(port)),
        client_(address_),
        reports_(address_, {safe_redis::Custom_encrypt(key_, "module_status")}),
        listener_([this](std::stop_token stop) {
          while (!stop.stop_requested()) {
            auto message = reports_.receive();
            if (!message) continue;
            std::lock_guard lock(mutex_);
            received_.push_back(safe_redis::Custom_decrypt(key_, message->payload));
          }
        }) {}
  ~WardenPeer() {
    listener_.request_stop();
    reports_.close();
  }

  std::vector<std::string> reports() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // Waits until the launcher listens for orders, then gives one.
  bool order(const std::string& text) {
    const std::string channel = safe_redis::Custom_encrypt(key_, "Restart_module");
    if (!waitUntil(
            [&] {
              auto reply = client_.command({"PUBSUB", "NUMSUB", channel});
              return reply && reply->elements.size() == 2 && reply->elements[1].integer > 0;
            },
            kLimit)) {
      return false;
    }
    return client_.publish(channel, safe_redis::Custom_encrypt(key_, text)).ok();
  }

 private:
  std::string key_;
  platform::RedisClientOptions address_;
  platform::RedisClient client_;
  platform::RedisSubscription reports_;
  std::mutex mutex_;
  std::vector<std::string> received_;
  std::jthread listener_;
};

// The machine-intelligence edition's tree: every module and training program is the stand-in.
LauncherTree machineIntelligenceTree() {
  return LauncherTree("launcher-machine-intelligence",
                      {"Marrow", "Tessel", "Osric2", "Ferry", "Kelp1", "Kelp2", "Warden"},
                      LauncherTree::Modules::StandIns);
}

std::vector<std::string> lines(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const auto& call : calls) out.push_back(callLine(call));
  return out;
}

// Without its model the edition trains first (the engine and, with root cause on, the analytics),
// then runs its list; a dead module stays dead until the Warden orders its restart, and the
// update order ends the launcher but not the Warden.
TEST(LauncherEditionsTest, MachineIntelligenceTrainsThenObeysTheWarden) {
  testing::RedisServer redis;
  LauncherTree tree = machineIntelligenceTree();
  tree.write("config/config.json", configWithRootCause(true));
  std::filesystem::create_directories(tree.path() / "data/logs"); // this edition creates none
  WardenPeer warden(redis.port());
  ScopedEnv trainingTime("VANTREL_STANDIN_TRAIN_MS", "300");
  const std::string port = std::to_string(redis.port());
  tree.start({"-redis=" + port}, "true");

  ASSERT_TRUE(waitUntil([&] { return tree.logHas("[-] Everything started\n"); }, kLimit)) << tree.output();
  ASSERT_TRUE(waitUntil([&] { return tree.calls().size() == 9u; }, kLimit));
  auto calls = tree.calls();
  auto started = lines(calls);
  // Kelp1, Kelp2 and the Warden start first, each on its own; the two training runs run beside them.
  std::multiset<std::string> first(started.begin(), started.begin() + 5);
  EXPECT_EQ(first,
            (std::multiset<std::string>{
                "lib/Kelp1", "lib/Kelp2 -VANX_API_KEY " + std::string(kApiKey) + " -train", "lib/Warden",
                "lib/Tessel -train -redis=localhost:" + port, "lib/Marrow -train -redis=localhost:" + port}));
  EXPECT_EQ(std::vector<std::string>(started.begin() + 5, started.end()),
            (std::vector<std::string>{"lib/Marrow", "lib/Tessel", "lib/Osric2",
                                      "lib/Ferry -VANX_API_KEY " + std::string(kApiKey)}));
  EXPECT_TRUE(std::filesystem::exists(tree.path() / "data/models/model_1"));
  EXPECT_TRUE(std::filesystem::exists(tree.path() / "data/roots/1/types/Normal/signature.csv"));
  const std::string log = tree.log();
  for (const char* line :
       {"[-] Model files missing. Setting to Training mode.\n", "[-] Training Mode set\n",
        "[-] Root Cause Enabled\n", "[-] Root Cause training complete\n", "[-] Training complete!\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  EXPECT_NE(tree.output().find("Marrow stand-in: model written to data/models/model_1\n"), std::string::npos);
  EXPECT_NE(tree.output().find("Training complete!\n\n"), std::string::npos);

  std::map<std::string, int> pid;
  for (const auto& call : calls) pid[callLine(call).substr(0, callLine(call).find(' '))] = callPid(call);
  ASSERT_TRUE(waitUntil([&] { return warden.reports().size() >= 3u; }, kLimit));
  EXPECT_EQ(warden.reports()[0],
            "{\"messageType\":\"update\",\"payload\":{\"lib/Kelp1\":" + std::to_string(pid["lib/Kelp1"]) +
                ",\"lib/Kelp2\":" + std::to_string(pid["lib/Kelp2"]) +
                ",\"lib/Warden\":" + std::to_string(pid["lib/Warden"]) + "}}");

  // A module that ends stays dead in this edition until the Warden asks.
  ASSERT_EQ(::kill(pid["lib/Ferry"], SIGKILL), 0);
  ASSERT_TRUE(waitUntil([&] { return tree.logHas("[!] Failed subprocess lib/Ferry\n"); }, kLimit));
  EXPECT_EQ(tree.calls().size(), 9u);
  const std::size_t reportsBefore = warden.reports().size();
  ASSERT_TRUE(warden.order("lib/Ferry"));
  ASSERT_TRUE(waitUntil([&] { return tree.calls().size() == 10u; }, kLimit));
  const std::string restarted = tree.calls().back();
  EXPECT_EQ(callLine(restarted), "lib/Ferry -VANX_API_KEY " + std::string(kApiKey));
  ASSERT_TRUE(waitUntil([&] { return warden.reports().size() > reportsBefore; }, kLimit));
  EXPECT_NE(warden.reports().back().find("\"lib/Ferry\":" + std::to_string(callPid(restarted)) + ","),
            std::string::npos);
  EXPECT_TRUE(tree.logHas("[-] Restarting module: lib/Ferry\n"));

  ASSERT_TRUE(warden.order("../lib/Ferry"));
  ASSERT_TRUE(
      waitUntil([&] { return tree.logHas("no module of the process table: \"../lib/Ferry\"\n"); }, kLimit));
  ASSERT_TRUE(warden.order("update_terminate"));
  auto status = tree.waitExit(kLimit);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << tree.output();
  EXPECT_TRUE(tree.logHas("[-] Ending due to package update\n"));
  EXPECT_EQ(tree.calls().size(), 10u);
  for (const char* module : {"lib/Kelp1", "lib/Kelp2", "lib/Marrow", "lib/Osric2"})
    EXPECT_TRUE(waitUntil([&] { return !alive(pid[module]); }, kLimit)) << module;
  EXPECT_TRUE(waitUntil([&] { return !alive(callPid(restarted)); }, kLimit));
  EXPECT_TRUE(alive(pid["lib/Warden"]));
  EXPECT_EQ(tree.log().find(kApiKey), std::string::npos);
}

// With its model in place and no root cause, the edition executes at once: no training program.
TEST(LauncherEditionsTest, MachineIntelligenceWithItsModelExecutesWithoutTraining) {
  testing::RedisServer redis;
  LauncherTree tree = machineIntelligenceTree();
  tree.write("config/config.json", configWithRootCause(false));
  tree.write("data/models/1/model_1", "trained earlier"); // at rest, in the folder of shift 1
  std::filesystem::create_directories(tree.path() / "data/logs");
  WardenPeer warden(redis.port());
  tree.start({"-redis=" + std::to_string(redis.port())}, "true");

  ASSERT_TRUE(waitUntil([&] { return !warden.reports().empty(); }, kLimit)) << tree.output();
  ASSERT_TRUE(waitUntil([&] { return tree.calls().size() >= 3u; }, kLimit));
  auto calls = tree.calls();
  std::multiset<std::string> started;
  for (const auto& call : calls) started.insert(callLine(call));
  EXPECT_EQ(started,
            (std::multiset<std::string>{
                "lib/Kelp1", "lib/Kelp2 -VANX_API_KEY " + std::string(kApiKey) + " -train", "lib/Warden"}));
  EXPECT_NE(warden.reports()[0].find("\"lib/Kelp1\":"), std::string::npos);
  EXPECT_NE(warden.reports()[0].find("\"lib/Kelp2\":"), std::string::npos);
  EXPECT_NE(warden.reports()[0].find("\"lib/Warden\":"), std::string::npos);
  EXPECT_TRUE(tree.logHas("[-] Execute Mode set\n"));
  EXPECT_FALSE(tree.logHas("Training"));
  EXPECT_EQ(tree.read("data/models/model_1"), "trained earlier");

  ASSERT_EQ(::kill(tree.pid(), SIGTERM), 0);
  auto status = tree.waitExit(kLimit);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << tree.output();
  EXPECT_EQ(tree.read("data/models/1/model_1"), "trained earlier"); // packed again at shutdown
}

// A training run that fails ends the launcher after its log line; one that hangs is ended with it.
TEST(LauncherEditionsTest, TrainingThatFailsOrHangsEndsTheLauncher) {
  for (bool hangs : {false, true}) {
    SCOPED_TRACE(hangs ? "hangs" : "fails");
    testing::RedisServer redis;
    LauncherTree tree = machineIntelligenceTree();
    tree.write("config/config.json", configWithRootCause(false));
    std::filesystem::create_directories(tree.path() / "data/logs");
    ScopedEnv trainingTime("VANTREL_STANDIN_TRAIN_MS", hangs ? "600000" : "1");
    ScopedEnv fail("VANTREL_STANDIN_FAIL", hangs ? "" : "Marrow");
    tree.start({"-redis=" + std::to_string(redis.port())}, "true");
    if (hangs) {
      ASSERT_TRUE(waitUntil(
          [&] { return tree.output().find("Marrow stand-in: training\n") != std::string::npos; }, kLimit));
      ASSERT_EQ(::kill(tree.pid(), SIGTERM), 0);
    }
    auto status = tree.waitExit(kLimit);
    ASSERT_TRUE(status) << tree.output();
    EXPECT_EQ(*status, 0) << tree.output();
    for (const auto& call : tree.calls())
      EXPECT_TRUE(waitUntil([&] { return !alive(callPid(call)); })) << call;
    if (!hangs) {
      EXPECT_TRUE(tree.logHas("[!] Training error!exit status 3\n"));
      EXPECT_TRUE(tree.logHas("[!] Unexpected error detected, system shutting down\n"));
      EXPECT_NE(tree.output().find("Training error! exit status 3\n"), std::string::npos);
    }
    EXPECT_TRUE(tree.logHas("[*] Vantrel ended\n"));
    EXPECT_FALSE(std::filesystem::exists(tree.path() / "data/models/model_1"));
  }
}

// The security edition with the console option: the Java check refuses a runtime older than 17
// before anything starts, and with Java 17 the UI runs on the console port with the API key, which
// no log line or output shows.
TEST(LauncherEditionsTest, SecurityEditionChecksJavaAndRunsTheLocalUi) {
  struct Case {
    const char* name;
    const char* version; // the stand-in's -version text; nullptr: no Java at that path
    const char* printed;
  } cases[] = {
      {"Java 11", "openjdk version \"11.0.2\" 2019-01-15",
       "Java version found: \"11.0.2\". Please ensure that you install minimum Java version 17 or a later "
       "version\n"},
      {"no Java", nullptr,
       "Java not installed! Please ensure that you install minimum Java version 17 or a later version\n"},
      {"Java 17", "openjdk version \"17.0.2\" 2022-01-18", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RedisServer redis;
    LauncherTree tree(
        "launcher-security",
        {"Kelp-code", "Warden", "Brindle", "Marrow", "Tessel", "Osric-code", "Lattice", "Ferry"},
        LauncherTree::Modules::StandIns);
    tree.write("config/config.json", configWithRootCause(false));
    tree.write("data/models/model_1", "trained earlier");
    std::filesystem::create_directories(tree.path() / "data/logs");
    const auto java = tree.path() / "jdk/bin/java";
    if (c.version != nullptr) {
      std::filesystem::create_directories(java.parent_path());
      std::filesystem::copy_file(testing::sourceDir() / "tools/standins/java.sh", java);
    }
    ScopedEnv version("VANTREL_STANDIN_JAVA_VERSION", c.version);
    tree.start({"-redis=" + std::to_string(redis.port()), "-console", "-console.port=9090", "-debug",
                "-javapath=" + java.string()},
               "true");

    platform::RedisClient client(redisAt(redis.port()));
    if (c.printed != nullptr) {
      auto status = tree.waitExit(kLimit);
      ASSERT_TRUE(status) << tree.output();
      EXPECT_EQ(*status, 0) << tree.output();
      EXPECT_NE(tree.output().find(c.printed), std::string::npos) << tree.output();
      EXPECT_TRUE(tree.logHas(std::string("[!] ") + c.printed));
      EXPECT_FALSE(client.get("agentVersion")); // it stopped before setting up Redis
      EXPECT_TRUE(tree.calls().empty());
      continue;
    }
    ASSERT_TRUE(waitUntil(
        [&] {
          for (const auto& call : tree.calls())
            if (call.find(" -jar ") != std::string::npos) return true;
          return false;
        },
        kLimit))
        << tree.output();
    std::string ui;
    for (const auto& call : tree.calls())
      if (call.find(" -jar ") != std::string::npos) ui = call;
    EXPECT_EQ(callLine(ui), java.string() +
                                " -jar -Dserver.port=9090 lib/pikel.jar pikel-view --vanx-api-key=" +
                                std::string(kApiKey) + " &");
    EXPECT_TRUE(tree.logHas("[-] Launching UI on localhost:8989\n"));
    EXPECT_TRUE(tree.logHas(" --vanx-api-key=******** &\n"));
    ASSERT_EQ(::kill(tree.pid(), SIGTERM), 0);
    auto status = tree.waitExit(kLimit);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << tree.output();
    EXPECT_TRUE(tree.logHas("[-] Killing UI on localhost:8989\n"));
    EXPECT_TRUE(waitUntil([&] { return !alive(callPid(ui)); }, kLimit));
    EXPECT_EQ(tree.log().find(kApiKey), std::string::npos);
    EXPECT_EQ(tree.output().find(kApiKey), std::string::npos);
  }
}

} // namespace
} // namespace vantrel
