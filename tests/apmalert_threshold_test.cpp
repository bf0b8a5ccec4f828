// apmalert as a whole: the built program against a real redis-server on the modules' fixed port
// 5005, fed through the secure bus the way the AI engine and the thresholds writer feed it, and
// observed through its log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "SafeRedis_Core/safe_redis.h"
#include "platform/redis_client.h"
#include "support/bus_port_redis.h"
#include "support/occurrences.h"
#include "support/redis_server.h"
#include "support/spawned_program.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::occurrences;
using testing::readFile;

using testing::BusPortRedis;

const std::string kApiKey = "test0123456789abcdef0123456789ab";

// The installation the module runs in: config files, and the log the module writes.
class AlertModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The test talks over the secure bus as the module's peers do: same config.json, same host,
    // hence the same bus key.
    static testing::TempDir busHome;
    busHome.write("config/config.json", configJson());
    testing::ScopedWorkingDir inHome(busHome.path());
    auto started = safe_redis::Intialization();
    ASSERT_TRUE(started.ok()) << started.error().message();
  }

  static std::string configJson() {
    std::string config = readFile(testing::sourceDir() / "packaging/config/config.json");
    const std::string sample = "demo0123456789abcdef0123456789ab";
    config.replace(config.find(sample), sample.size(), kApiKey);
    return config;
  }

  void SetUp() override {
    home_.write("config/config.json", configJson());
    home_.write("config/apm-config.json",
                readFile(testing::sourceDir() / "packaging/config/apm-config.json"));
  }

  // Starts the module with the given settings in its environment (the rest unset).
  std::unique_ptr<testing::SpawnedProgram> startModule(std::map<std::string, std::string> environment = {}) {
    environment.emplace("VANTREL_AM_OBSERVATION_WINDOW_MINUTES", "10");
    environment.emplace("VANTREL_AM_ALERT_MODIFIER", "0");
    environment.emplace("VANTREL_AM_EMAIL_ALERT_LEVELS", "critical,high");
    std::vector<std::unique_ptr<testing::ScopedEnv>> settings;
    for (const auto& [name, value] : environment) {
      settings.push_back(std::make_unique<testing::ScopedEnv>(name, value.c_str()));
    }
    testing::ScopedEnv noIcons("VANTREL_AM_EMAIL_ICONS_BASE_URL", nullptr);
    testing::ScopedEnv noApiKey("api_key", nullptr);
    return std::make_unique<testing::SpawnedProgram>(testing::builtProgram("apmalert"),
                                                     std::vector<std::string>{}, home_.path());
  }

  std::string log() const { return readFile(home_.path() / "data/logs/vantrel_apmalert.log"); }

  // Waits until the log holds `part` (`count` times); the log on failure.
  ::testing::AssertionResult logShows(const std::string& part, std::size_t count = 1) const {
    if (testing::waitUntil([&] { return occurrences(log(), part) >= count; }, 20s))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the log never showed \"" << part << "\" " << count << " time(s); it reads:\n"
           << log();
  }

  // Number of subscribers of the AI engine's channel under its wire name.
  static long long marrowSubscribers(platform::RedisClient& client) {
    const std::string wire = safe_redis::Custom_encrypt(safe_redis::busKey(), "Marrow_Output");
    auto reply = client.command({"PUBSUB", "NUMSUB", wire});
    if (!reply || reply->elements.size() != 2) return -1;
    return reply->elements[1].integer;
  }

  testing::TempDir home_;
};

// Writes a key through the secure bus, as the thresholds writer outside the system does.
void setKey(platform::RedisClient& client, std::string_view key, std::string_view value) {
  auto set = safe_redis::Set(key, value, 0ms, safe_redis::Custom_encrypt, client);
  ASSERT_TRUE(set.ok()) << set.error().message();
}

TEST_F(AlertModuleTest, TurnsTheAiOutputIntoNotificationsPerChannel) {
  BusPortRedis redis;
  platform::RedisClient client(platform::RedisClientOptions{}); // the bus port
  setKey(client, "svc_a", R"({"ct": 50, "ft": 100})");
  setKey(client, "svc_b", R"({"ct": 50, "ft": 100})");
  setKey(client, "svc_bad", R"({"ct": 100, "ft": 50})");

  auto module = startModule();
  ASSERT_TRUE(logShows("Application started successfully"));
  ASSERT_TRUE(testing::waitUntil([&] { return marrowSubscribers(client) == 1; }, 20s));
  auto publish = [&](const std::string& message) {
    ASSERT_TRUE(safe_redis::Publish("Marrow_Output", message, safe_redis::Custom_encrypt, client).ok());
  };

  // No "metadata" yet: both notifications of a first value above hard fail on it, and the state
  // still goes to Hard.
  publish(R"({"group": {"svc_a": {"L": 1, "R": 150, "U": 3}}})");
  ASSERT_TRUE(logShows("Error sending soft threshold notification: redis: nil"));
  ASSERT_TRUE(logShows("Channel Name -  svc_a \n")); // the state entry follows the notifications
  std::string text = log();
  EXPECT_THAT(text, HasSubstr("[WARNING]: Error while getting metadata. Error - redis: nil"));
  EXPECT_THAT(text, HasSubstr("Error sending hard threshold notification: redis: nil"));
  EXPECT_THAT(text,
              HasSubstr("Channel Name -  svc_a \nCurrent Avg -  150 \nThresholds -  50  ,  100 \nState -  "
                        "{Identifier: svc_a, isActive: true, lastNotification: "));

  // With metadata the soft notice goes out without an error; bad records are logged and skipped.
  setKey(client, "metadata", R"({"service": {"name": "shop"}, "system": {"hostname": "web01"}})");
  publish(R"({"group": {"svc_b": {"R": 70}, "svc_none": {"R": 1}, "svc_bad": {"R": 2}}})");
  ASSERT_TRUE(logShows("Error processing data for {svc_none 1}"));
  ASSERT_TRUE(logShows("Error processing data for {svc_bad 2}"));
  ASSERT_TRUE(
      logShows("{Identifier: svc_b, isActive: false, lastNotification: 0001-01-01 00:00:00 +0000 UTC, "
               "softThresholdSent: true}"));
  // svc_b's soft notice found the metadata: the only failed notices are svc_a's two.
  EXPECT_EQ(occurrences(log(), "Error sending "), 2u);

  publish("not json");
  publish(R"({"group": {"svc_b": {"R": "70"}}})");
  publish("");
  ASSERT_TRUE(logShows("[Data Ingestion] Error while parsing data from Marrow. Error -  ", 3));
  EXPECT_THAT(log(), HasSubstr("Error -   Empty data"));

  // The second value of svc_a: the window now averages 150 and 10 -> 80, between the thresholds.
  publish(R"({"group": {"svc_a": {"R": 10}}})");
  ASSERT_TRUE(logShows("Data svc_a transitioned to inactive state (average: 80.00)"));
  EXPECT_FALSE(module->waitForExit(0ms).has_value());
}

TEST_F(AlertModuleTest, WaitsForRedisAndRecoversWhenItComesUp) {
  auto module = startModule();
  ASSERT_TRUE(logShows("Redis subscriber error -  ", 2));

  BusPortRedis redis;
  platform::RedisClient client(platform::RedisClientOptions{}); // the bus port
  setKey(client, "svc_late", R"({"ct": 5, "ft": 10})");
  ASSERT_TRUE(testing::waitUntil([&] { return marrowSubscribers(client) == 1; }, 20s));
  ASSERT_TRUE(safe_redis::Publish("Marrow_Output", R"({"g": {"svc_late": {"R": 7}}})",
                                  safe_redis::Custom_encrypt, client)
                  .ok());
  ASSERT_TRUE(logShows("{Identifier: svc_late, isActive: false"));
  EXPECT_FALSE(module->waitForExit(0ms).has_value());
}

TEST_F(AlertModuleTest, UnreadableApmConfigKeepsTheModuleWaitingOffTheBus) {
  std::filesystem::remove(home_.path() / "config/apm-config.json");
  BusPortRedis redis;
  platform::RedisClient client(platform::RedisClientOptions{}); // the bus port
  auto module = startModule();
  ASSERT_TRUE(logShows("[WARNING]: Error while reading apm-config.json file. Error - "));
  EXPECT_FALSE(module->waitForExit(0ms).has_value());
  EXPECT_EQ(marrowSubscribers(client), 0);
  EXPECT_THAT(log(), ::testing::Not(HasSubstr("Starting application...")));
}

TEST_F(AlertModuleTest, SettingsFallBackWithWarnings) {
  BusPortRedis redis;
  auto module =
      startModule({{"VANTREL_AM_OBSERVATION_WINDOW_MINUTES", "abc"}, {"VANTREL_AM_ALERT_MODIFIER", "1.5"}});
  ASSERT_TRUE(logShows("Application started successfully"));
  std::string text = log();
  EXPECT_THAT(text, HasSubstr("Error -  invalid integer \"abc\" for VANTREL_AM_OBSERVATION_WINDOW_MINUTES  "
                              "falling back to 10 minutes"));
  EXPECT_THAT(text,
              HasSubstr("Intialized alert module with following values: alert modifier (1.5) , observation "
                        "window (10) , alert level ([critical high]) , reminder (5)"));
}

} // namespace
} // namespace vantrel
