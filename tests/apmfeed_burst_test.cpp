// A burst through the agent as it runs: the launcher starts its private Redis and the data module
// (the other modules are idle stand-ins), and a burst of raw messages larger than Redis's default
// pub/sub output limit is published on "RawAMData" as fast as a pipelined client can. Every
// transaction must arrive as a row on "am_monitor_data": Redis must neither drop the module's
// subscription nor the exporter's. Release builds only: under the sanitizers the module is several
// times slower and the burst would measure that.

#include <gtest/gtest.h>
#include <simdjson.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/redis_client.h"
#include "shared_constants.h"
#include "support/channel_reader.h"
#include "support/redis_server.h"
#include "support/spawned_program.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// 1,000 messages of 50 transactions, about 64 KiB each: twice the 32 MiB that Redis lets a
// subscriber fall behind by default.
constexpr int kMessages = 1000;
constexpr int kTransactionsPerMessage = 50;
const char* const kIdleModules[] = {"Warden", "Osric2_Alert", "Marrow", "Kelp1", "Ferry"};

long long subscribers(platform::RedisClient& client, const std::string& channel) {
  auto reply = client.command({"PUBSUB", "NUMSUB", channel});
  return reply && reply->elements.size() == 2 ? reply->elements[1].integer : 0;
}

// Counts the rows of the feed messages on "am_monitor_data" as the exporter would receive them.
class RowCounter {
 public:
  RowCounter()
      : reader_(platform::RedisClientOptions{}, {"am_monitor_data"}, [this](platform::RedisMessage&& message) {
          simdjson::dom::array rows;
          if (parser_.parse(message.payload).at_key("feed").get(rows) == simdjson::SUCCESS)
            rows_ += static_cast<long long>(rows.size());
        }) {}
  long long rows() const { return rows_; }

 private:
  simdjson::dom::parser parser_; // used on the reader's thread only
  std::atomic<long long> rows_{0};
  testing::ChannelReader reader_;
};

TEST(ApmfeedBurstTest, ABurstAboveTheDefaultLimitArrivesCompleteThroughTheLaunchersRedis) {
  if (kSanitized) GTEST_SKIP() << "the burst needs the speed of the Release build";
  namespace fs = std::filesystem;
  ASSERT_FALSE(testing::redisAnswersPing(kBusPort, 200ms)) << "the bus port is taken";

  // The installed tree: the launcher, the data module, idle stand-ins for the other modules, the
  // system's redis-server and the sample configuration.
  testing::TempDir tree;
  const fs::path build = testing::buildDir();
  fs::create_directories(tree.path() / "bin");
  fs::create_directories(tree.path() / "lib/redis/src");
  fs::create_directories(tree.path() / "config");
  fs::copy_file(build / "bin/launcher", tree.path() / "bin/launcher");
  fs::copy_file(build / "bin/apmfeed", tree.path() / "lib/Osric2_Output");
  fs::create_symlink("/usr/bin/redis-server", tree.path() / "lib/redis/src/redis-server");
  for (const char* config : {"config.json", "apm-config.json"})
    fs::copy_file(testing::sourceDir() / "packaging/config" / config, tree.path() / "config" / config);
  for (const char* name : kIdleModules) {
    const fs::path idle = tree.write(std::string("lib/") + name, "#!/bin/sh\nexec sleep 1000\n");
    fs::permissions(idle, fs::perms::owner_all);
  }

  std::unique_ptr<testing::SpawnedProgram> launcher;
  {
    testing::ScopedEnv enable("VANTREL_AM_ENABLE_AGENT", "yes");
    testing::ScopedEnv feedInfo("VANTREL_AM_FEED_INFO_BASE_URL", "http://127.0.0.1:9"); // refused at once
    launcher = std::make_unique<testing::SpawnedProgram>(
        tree.path() / "bin/launcher", std::vector<std::string>{"-crypto=OPENBUS_482"}, tree.path(),
        testing::SpawnOptions{.errorsToOutput = true});
  }
  platform::RedisClient client{platform::RedisClientOptions{}};
  // The launcher shuts its Redis down when it ends; should it not, the server goes too.
  struct ShutDown {
    platform::RedisClient& client;
    std::unique_ptr<testing::SpawnedProgram>& launcher;
    ~ShutDown() {
      launcher->stop(30s);
      (void)client.command({"SHUTDOWN", "NOSAVE"});
    }
  } shutDown{client, launcher};

  ASSERT_TRUE(testing::waitUntil([&] { return subscribers(client, "RawAMData") == 1; }, 90s))
      << launcher->output();
  RowCounter counter;
  ASSERT_TRUE(testing::waitUntil([&] { return subscribers(client, "am_monitor_data") == 1; }, 20s));

  testing::SpawnedProgram publisher(
      build / "bin/apm-loadgen",
      {"-mode=publish", "-port=" + std::to_string(kBusPort), "-channel=RawAMData",
       "-count=" + std::to_string(kMessages), "-batch=" + std::to_string(kTransactionsPerMessage), "-rate=0",
       "-pool=64", "-pipeline=16", "-crypto=OPENBUS_482"},
      tree.path());
  const auto published = publisher.waitForExit(120s);
  ASSERT_TRUE(published && *published == 0) << publisher.output() << publisher.errors();

  // Rows keep coming while the module drains the burst; the wait ends once they stop for a while.
  const long long expected = static_cast<long long>(kMessages) * kTransactionsPerMessage;
  for (long long seen = counter.rows(); seen < expected; seen = counter.rows()) {
    if (!testing::waitUntil([&] { return counter.rows() > seen; }, 20s)) break;
  }
  const bool complete = counter.rows() >= expected;
  const std::string moduleLog = tree.read("data/logs/vantrel_apmfeed.log");
  EXPECT_TRUE(complete) << counter.rows() << " of " << expected << " rows arrived; "
                        << (moduleLog.find("Redis subscriber error") != std::string::npos
                                ? "Redis dropped the module's subscription"
                                : "the module kept its subscription");
  EXPECT_EQ(counter.rows(), expected);
}

} // namespace
} // namespace vantrel
