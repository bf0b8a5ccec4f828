// The launcher as a whole program: a copy of the built binary in a temporary installed tree, tiny
// fake modules that record their command lines and idle, and a real redis-server on a free port
// (the launcher's redis option).
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "SafeRedis_Core/safe_redis.h"
#include "platform/redis_client.h"
#include "support/launcher_tree.h"
#include "support/occurrences.h"
#include "support/redis_server.h"
#include "support/spawned_program.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace vantrel {
namespace {

using testing::waitUntil;
using namespace std::chrono_literals;

using testing::kSampleApiKey;
constexpr const char* kApiKey = kSampleApiKey;

using testing::alive;
using testing::kModules;

// The delivered edition's tree, with shell scripts as its modules.
class LauncherTree : public testing::LauncherTree {
 public:
  LauncherTree()
      : testing::LauncherTree("launcher", std::vector<std::string>(std::begin(kModules), std::end(kModules)),
                              Modules::Scripts) {}
};

TEST(LauncherProgramTest, AgentEnableCheckStopsBeforeTouchingAnything) {
  struct Case {
    const char* value;
    std::string printed;
  } cases[] = {
      {nullptr, "Stopping Vantrel AM Agent. Not Found VANTREL_AM_ENABLE_AGENT\n"},
      {"FALSE", "Stopping Vantrel AM Agent. Found VANTREL_AM_ENABLE_AGENT exists with value: (FALSE )\n"},
      {"false", "Stopping Vantrel AM Agent. Found VANTREL_AM_ENABLE_AGENT exists with value: (false )\n"},
  };
  for (const auto& c : cases) {
    LauncherTree tree;
    const std::string config = tree.read("config/config.json");
    tree.start({"-redis=1"}, c.value);
    auto status = tree.waitExit(30s);
    ASSERT_TRUE(status) << (c.value ? c.value : "unset");
    EXPECT_EQ(*status, 0) << tree.output();
    EXPECT_EQ(tree.output(), c.printed);
    EXPECT_EQ(tree.read("config/config.json"), config); // no override applied
    EXPECT_FALSE(std::filesystem::exists(tree.path() / "data"));
  }
}

TEST(LauncherProgramTest, UnknownOptionEndsWithStatusTwo) {
  LauncherTree tree;
  tree.start({"-nosuchoption"}, "true");
  auto status = tree.waitExit(30s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 2);
  EXPECT_NE(tree.output().find("-console.port"), std::string::npos);
}

// One run through the whole life of the delivered edition: start-up, reports, a restart, a shift
// change and the shutdown on SIGTERM (sent twice).
TEST(LauncherProgramTest, StartsSupervisesChangesShiftAndShutsDown) {
  testing::RedisServer redis;
  LauncherTree tree;
  tree.start({"-redis=" + std::to_string(redis.port())}, "yes");
  // A model set of shift 1 stored at rest, and one of shift 2.
  const auto models = tree.path() / "data/models";
  std::filesystem::create_directories(models / "1");
  std::filesystem::create_directories(models / "2");
  std::ofstream(models / "1/model_a") << "one";
  std::ofstream(models / "2/model_b") << "two";

  const std::string key = safe_redis::generate_key_1(kApiKey);
  platform::RedisClientOptions address;
  address.port = redis.port();
  platform::RedisSubscription reports(address, {safe_redis::Custom_encrypt(key, "module_status")});
  std::vector<std::string> received;
  std::jthread listener([&] {
    while (received.size() < 3) {
      auto message = reports.receive();
      if (!message) continue;
      received.push_back(safe_redis::Custom_decrypt(key, message->payload));
    }
  });

  ASSERT_TRUE(waitUntil([&] { return tree.logHas("[-] Everything started\n"); }, 90s)) << tree.output();
  listener.join();

  // Start order and command lines. Each fake module writes its line once it runs, which can be
  // just after the launcher has logged that everything started.
  ASSERT_TRUE(waitUntil([&] { return tree.calls().size() >= 7u; }, 30s));
  auto calls = tree.calls();
  ASSERT_EQ(calls.size(), 7u);
  std::map<std::string, int> pidOf;
  std::vector<std::string> lines;
  for (const auto& call : calls) {
    auto space = call.find(' ');
    lines.push_back(call.substr(space + 1));
    pidOf[call.substr(space + 1)] = std::stoi(call.substr(0, space));
  }
  EXPECT_EQ(lines,
            (std::vector<std::string>{"lib/Warden ", "lib/Osric2_Alert ", "lib/Osric2_Output ",
                                      "lib/Marrow -dynamic -train", "lib/Marrow -dynamic", "lib/Kelp1 ",
                                      std::string("lib/Ferry -VANX_API_KEY ") + kApiKey}));

  // The three reports, deciphered with the launcher's key.
  std::string table =
      "{\"lib/Ferry\":" + std::to_string(pidOf["lib/Ferry -VANX_API_KEY " + std::string(kApiKey)]) +
      ",\"lib/Kelp1\":" + std::to_string(pidOf["lib/Kelp1 "]) +
      ",\"lib/Marrow\":" + std::to_string(pidOf["lib/Marrow -dynamic"]) +
      ",\"lib/Osric2_Alert\":" + std::to_string(pidOf["lib/Osric2_Alert "]) +
      ",\"lib/Osric2_Output\":" + std::to_string(pidOf["lib/Osric2_Output "]) +
      ",\"lib/Warden\":" + std::to_string(pidOf["lib/Warden "]) + "}";
  EXPECT_EQ(received, (std::vector<std::string>{R"({"messageType":"update","payload":{}})",
                                                R"({"messageType":"update","payload":)" + table + "}",
                                                R"({"messageType":"update","payload":)" + table + "}"}));

  platform::RedisClient client(address);
  EXPECT_EQ(client.get("agentVersion").valueOr(std::string()), "4.2.24");
  auto leader = client.get(safe_redis::Custom_encrypt(key, "Leader_Status"));
  ASSERT_TRUE(leader);
  EXPECT_EQ(safe_redis::Custom_decrypt(key, *leader), "master");
  EXPECT_EQ(tree.read("data/models/model_a"), "one"); // shift 1 brought into place

  // A module killed from outside is started again.
  int ferry = pidOf["lib/Ferry -VANX_API_KEY " + std::string(kApiKey)];
  ASSERT_EQ(::kill(ferry, SIGKILL), 0);
  ASSERT_TRUE(waitUntil([&] { return tree.logHas("[-] Started process after failure lib/Ferry\n"); }, 60s));
  ASSERT_TRUE(waitUntil([&] { return tree.calls().size() == 8; }, 30s));
  EXPECT_EQ(tree.calls().back().substr(tree.calls().back().find(' ') + 1),
            std::string("lib/Ferry -VANX_API_KEY ") + kApiKey);

  // Shift 2 on "Operation": every module restarts and the model sets swap.
  ASSERT_TRUE(client.publish("Operation", "2"));
  ASSERT_TRUE(waitUntil([&] { return tree.logHas("[-] Shift Mode Changing: 2\n"); }, 30s));
  ASSERT_TRUE(waitUntil([&] { return tree.calls().size() == 15; }, 90s));
  ASSERT_TRUE(
      waitUntil([&] { return testing::occurrences(tree.log(), "[-] Everything started\n") == 2; }, 30s));
  for (const auto& [line, pid] : pidOf)
    EXPECT_TRUE(waitUntil([&, pid = pid] { return !alive(pid); }, 30s)) << line;
  EXPECT_EQ(tree.read("data/models/model_b"), "two");
  EXPECT_EQ(tree.read("data/models/1/model_a"), "one");
  ASSERT_TRUE(client.publish("Operation", "2"));
  ASSERT_TRUE(waitUntil([&] { return tree.logHas("[-] Same Shift: 2\n"); }, 30s));
  ASSERT_TRUE(client.publish("Operation", ".."));

  // SIGTERM twice: one shutdown sequence, everything gone, exit 0.
  auto running = tree.calls();
  ASSERT_EQ(::kill(tree.pid(), SIGTERM), 0);
  ::kill(tree.pid(), SIGTERM);
  auto status = tree.waitExit(60s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << tree.output();
  for (std::size_t i = 8; i < running.size(); ++i) {
    int pid = std::stoi(running[i].substr(0, running[i].find(' ')));
    EXPECT_TRUE(waitUntil([&] { return !alive(pid); }, 30s)) << running[i];
  }
  EXPECT_TRUE(waitUntil([&] { return !testing::redisAnswersPing(redis.port(), 200ms); }, 30s));
  std::string log = tree.log();
  auto terminating = log.find("[-] Terminating modules\n");
  ASSERT_NE(terminating, std::string::npos);
  EXPECT_EQ(log.find("[-] Terminating modules\n", terminating + 1), std::string::npos);
  EXPECT_NE(log.find("[*] Vantrel ended\n"), std::string::npos);
  EXPECT_NE(tree.output().find("[*] Vantrel ended\n"), std::string::npos);
  EXPECT_EQ(tree.read("data/models/2/model_b"), "two"); // active set packed into shift 2's folder
  EXPECT_FALSE(std::filesystem::exists(models / "model_b"));
  EXPECT_EQ(log.find(kApiKey), std::string::npos);
  EXPECT_EQ(tree.output().find(kApiKey), std::string::npos);
}

} // namespace
} // namespace vantrel
