// The stand-ins that the installed tree runs in place of the outside programs: the exporter
// stand-in writes what would leave the host, the Warden stand-in logs the launcher's reports.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SafeRedis_Core/safe_redis.h"
#include "platform/redis_client.h"
#include "shared_constants.h"
#include "support/redis_server.h"
#include "support/spawned_program.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// Runs a built stand-in in `dir`, on the bus of the Redis server at `port`, until the object goes
// away.
std::unique_ptr<testing::SpawnedProgram> standIn(const std::string& name,
                                                 const std::vector<std::string>& args,
                                                 const std::filesystem::path& dir, int port) {
  // The child takes its environment when it is spawned, so the variable has to be set before the
  // program object is built.
  testing::ScopedEnv redis("VANTREL_STANDIN_REDIS_PORT", std::to_string(port).c_str());
  return std::make_unique<testing::SpawnedProgram>(testing::builtProgram(name), args, dir);
}

// PUBSUB NUMSUB answers with the channel name followed by its count, so element 1 is the number. A
// failed or oddly shaped reply counts as 0, which lets the polling callers simply try again.
long long subscribers(platform::RedisClient& client, const std::string& channel) {
  auto reply = client.command({"PUBSUB", "NUMSUB", channel});
  return reply && reply->elements.size() == 2 ? reply->elements[1].integer : 0;
}

TEST(StandInTest, ExporterWritesEveryOutgoingMessageAsOneLine) {
  testing::RedisServer redis;
  testing::TempDir dir;
  // Declared after the server and the directory, so it is destroyed before them and the program
  // never outlives what it works on.
  const auto ferry = standIn("ferry_standin", {"-VANX_API_KEY", "k", "-crypto", std::string(kCryptoOffValue)},
                             dir.path(), redis.port());
  platform::RedisClientOptions address;
  address.port = redis.port();
  platform::RedisClient client(address);
  // Redis drops a message that has no subscriber at that moment, so nothing may be published until
  // the exporter is listening.
  ASSERT_TRUE(
      testing::waitUntil([&] { return subscribers(client, "APPLICATION_MONITORING_METRICS_JSON") == 1; }));
  ASSERT_TRUE(client.publish("am_metrics_data", R"({"m":1})"));
  // The line break inside this JSON must come out as a space, or one message would fill two lines
  // of the file.
  ASSERT_TRUE(client.publish("am_monitor_data", "{\"t\":\n1}"));
  ASSERT_TRUE(client.publish("am_monitor_data", R"({"t":2})"));
  ASSERT_TRUE(client.publish("APPLICATION_MONITORING_METRICS_JSON", R"({"alert":"<a>"})"));
  ASSERT_TRUE(testing::waitUntil(
      [&] { return dir.read("data/export/APPLICATION_MONITORING_METRICS_JSON.jsonl").size() > 0; }));
  // Both messages are in when the file holds 17 bytes: 9 for {"t": 1} and its newline, 8 for
  // {"t":2} and its newline.
  ASSERT_TRUE(testing::waitUntil([&] { return dir.read("data/export/am_monitor_data.jsonl").size() == 17; }));
  EXPECT_EQ(dir.read("data/export/am_metrics_data.jsonl"), "{\"m\":1}\n");
  EXPECT_EQ(dir.read("data/export/am_monitor_data.jsonl"), "{\"t\": 1}\n{\"t\":2}\n");
  EXPECT_EQ(dir.read("data/export/APPLICATION_MONITORING_METRICS_JSON.jsonl"), "{\"alert\":\"<a>\"}\n");
}

TEST(StandInTest, WardenLogsReportsDecipheredWithTheLaunchersKey) {
  const std::string apiKey = "0123456789abcdef0123456789abcdef";
  testing::RedisServer redis;
  testing::TempDir dir;
  dir.write("config/config.json", R"({"General": {"APIkey": ")" + apiKey + R"("}})");
  const auto warden = standIn("warden_standin", {}, dir.path(), redis.port());
  const std::string key = safe_redis::generate_key_1(apiKey);
  // The channel name is enciphered too. Both sides must get the same text from the same key, or
  // they would meet on different channels.
  const std::string wireChannel = safe_redis::Custom_encrypt(key, "module_status");
  platform::RedisClientOptions address;
  address.port = redis.port();
  platform::RedisClient client(address);
  ASSERT_TRUE(testing::waitUntil([&] { return subscribers(client, wireChannel) == 1; }));
  const std::string report = R"({"messageType":"update","payload":{"lib/Ferry":42}})";
  ASSERT_TRUE(client.publish(wireChannel, safe_redis::Custom_encrypt(key, report)));
  // A full line is the 51 characters of the report plus 21: 19 of date and time, a space and a
  // newline. Waiting for more than 51 also keeps substr(19) within the text.
  ASSERT_TRUE(
      testing::waitUntil([&] { return dir.read("data/logs/warden-reports.log").size() > report.size(); }));
  std::string logged = dir.read("data/logs/warden-reports.log");
  EXPECT_EQ(logged.substr(19), " " + report + "\n"); // after the date and time
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data/models/temp_enc_dec.csv")); // no migration run
}

// The training programs: a run records its command line, writes the model the launcher's next start
// looks for, or fails as told.
TEST(StandInTest, TrainingRunsWriteTheirModelOrFailAsTold) {
  struct Case {
    const char* module;
    std::vector<std::string> args;
    const char* fail;
    const char* crash;
    int status;
    const char* model; // written on success
  } cases[] = {
      {"Marrow", {"-train", "-redis=localhost:6000"}, "", "", 0, "data/models/model_1"},
      {"Marrow", {"-train", "-rhosk", "-redis=localhost:6000"}, "Tessel", "", 0, "data/models/model_1"},
      {"Tessel",
       {"-train", "-glimmer", "-crypto=OPENBUS_482", "-redis=localhost:1"},
       "",
       "",
       0,
       "data/roots/1/types/Normal/signature.csv"},
      {"Marrow", {"-train", "-security", "-network"}, "Tessel,Marrow", "", 3, nullptr},
      {"Tessel", {"-train"}, "", "Tessel", -1, nullptr},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir.path() / "lib");
    std::filesystem::copy_file(testing::builtProgram("module_standin"), dir.path() / "lib" / c.module);
    testing::ScopedEnv calls("VANTREL_STANDIN_CALLS", (dir.path() / "calls.log").c_str());
    testing::ScopedEnv quick("VANTREL_STANDIN_TRAIN_MS", "1");
    testing::ScopedEnv fail("VANTREL_STANDIN_FAIL", c.fail);
    testing::ScopedEnv crash("VANTREL_STANDIN_CRASH", c.crash);
    testing::SpawnedProgram run(dir.path() / "lib" / c.module, c.args, dir.path());
    auto status = run.waitForExit(20s);
    ASSERT_TRUE(status) << c.module;
    EXPECT_EQ(*status, c.status) << c.module << " " << c.fail;
    std::string line = dir.read("calls.log");
    std::string expected = (dir.path() / "lib" / c.module).string();
    for (const auto& arg : c.args) expected += " " + arg;
    EXPECT_EQ(line.substr(line.find(' ') + 1), expected + "\n");
    if (c.model != nullptr) {
      EXPECT_EQ(dir.read(c.model), std::string("model trained by the ") + c.module + " stand-in\n");
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir.path() / "data"));
    }
  }
}

} // namespace
} // namespace vantrel
