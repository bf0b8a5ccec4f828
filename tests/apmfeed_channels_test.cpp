// apmfeed's channel statistics as a whole: the built program takes "Marrow_Output" from the local
// bus on the modules' fixed port 5005 and publishes "COData" on an external Redis (a second
// redis-server, in the database apm-config.json names), on the schedule of "AlertTime" there.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "SafeRedis_Core/safe_redis.h"
#include "platform/redis_client.h"
#include "shared_constants.h"
#include "support/bus_port_redis.h"
#include "support/occurrences.h"
#include "support/redis_server.h"
#include "support/secure_channel_recorder.h"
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

// Each case runs apmfeed between two Redis servers, once with an enciphered and once with a plain
// local bus. A message published through bus_ reaches the program, which sorts the readings into
// bins per channel, and recorder_ collects what it then publishes on the external server. The bus
// key is derived once for the suite; SetUp copies that state, sets the crypto mode and writes the
// run's configuration. Redis drops a publication that has no subscriber, so the recorder is built
// before the program starts, and SetUp returns only when the program has subscribed.
const std::string kApiKey = "chan0123456789abcdef0123456789ab";
// Any number but 0 would do: database 0 gets an AlertTime of its own in SetUp, so a program that
// ignored the configured database would follow the wrong schedule.
constexpr int kExternalDb = 2;

enum class Bus { kEnciphered, kPlain };

// Gives the cases readable suffixes, such as
// PublishesTheBinsOnEachNewAlertTimeOfItsDatabase/Plain; GoogleTest needs them unique and free of
// spaces.
std::string busName(const ::testing::TestParamInfo<Bus>& info) {
  return info.param == Bus::kEnciphered ? "Enciphered" : "Plain";
}

platform::RedisClientOptions externalRedis(int port, std::int64_t db) {
  platform::RedisClientOptions options;
  options.port = port;
  options.db = db;
  return options;
}

class ApmfeedChannelsTest : public ::testing::TestWithParam<Bus> {
 protected:
  static void SetUpTestSuite() {
    // The test speaks the secure bus as the module's peers do: same config.json, same host,
    // hence the same bus key.
    home_ = new testing::TempDir();
    auto config = nlohmann::json::parse(readFile(testing::sourceDir() / "packaging/config/config.json"));
    config["General"]["APIkey"] = kApiKey;
    home_->write("config/config.json", config.dump(2));
    // The working directory is the temporary home while Intialization runs, so that the key comes
    // from the config.json written just above.
    testing::ScopedWorkingDir inHome(home_->path());
    auto started = safe_redis::Intialization();
    ASSERT_TRUE(started.ok()) << started.error().message();
    // SetUp overwrites the global bus state for each case, so the state with crypto on is kept
    // here as the starting point.
    encipheredBus_ = new safe_redis::BusState(safe_redis::busState());
  }
  static void TearDownTestSuite() {
    delete home_;
    delete encipheredBus_;
  }

  void SetUp() override {
    safe_redis::BusState bus = *encipheredBus_;
    bus.cryptoOff = GetParam() == Bus::kPlain;
    safe_redis::setBusStateForTest(bus);

    auto apmConfig =
        nlohmann::json::parse(readFile(testing::sourceDir() / "packaging/config/apm-config.json"));
    // The external server's port is known only at run time, so this file is written anew for each
    // case. The port goes in as text, the database as a number.
    apmConfig["redis"]["port"] = std::to_string(external_.port());
    apmConfig["redis"]["db"] = kExternalDb;
    apmConfig["alert"]["wait_time"] = 2;
    home_->write("config/apm-config.json", apmConfig.dump(2));

    // A schedule in the wrong database, which a module reading database 0 would follow.
    ASSERT_TRUE(safe_redis::Set("AlertTime", "5", 0ms, safe_redis::Custom_encrypt, database0_).ok());
    recorder_ = std::make_unique<testing::SecureChannelRecorder>("COData", externalClient_);

    std::vector<std::string> args;
    // The program's flag has to agree with cryptoOff in the test's own state, or the two sides
    // would use different channel names and payloads.
    if (GetParam() == Bus::kPlain) args.push_back("-crypto=" + std::string(kCryptoOffValue));
    program_ =
        std::make_unique<testing::SpawnedProgram>(testing::builtProgram("apmfeed"), args, home_->path());
    // Channel names are enciphered too, so the subscriber count has to be asked for under the name
    // that is really on the wire.
    const std::string wire = GetParam() == Bus::kPlain ? std::string(REDIS_MARROW_OUTPUT_TOPIC)
                                                       : safe_redis::Custom_encrypt(
                                                             safe_redis::busKey(), REDIS_MARROW_OUTPUT_TOPIC);
    ASSERT_TRUE(testing::waitUntil(
        [&] {
          auto reply = bus_.command({"PUBSUB", "NUMSUB", wire});
          // NUMSUB answers with a name followed by its count, hence two elements for one channel.
          return reply && reply->elements.size() == 2 && reply->elements[1].integer == 1;
        },
        20s))
        << program_->output() << program_->errors();
  }
  void TearDown() override {
    program_.reset();
    recorder_.reset();
  }

  void publishMarrowOutput(const std::string& message) {
    ASSERT_TRUE(
        safe_redis::Publish(REDIS_MARROW_OUTPUT_TOPIC, message, safe_redis::Custom_encrypt, bus_).ok());
  }
  void setAlertTime(std::string_view value) {
    ASSERT_TRUE(safe_redis::Set("AlertTime", value, 0ms, safe_redis::Custom_encrypt, externalClient_).ok());
  }
  // Counts over everything printed since the program started, so times is a running total and not
  // the number of new lines.
  bool outputShows(std::string_view line, std::size_t times) {
    return testing::waitUntil([&] { return occurrences(program_->output(), line) >= times; }, 30s);
  }

  static inline testing::TempDir* home_ = nullptr;
  static inline safe_redis::BusState* encipheredBus_ = nullptr;

  testing::BusPortRedis busServer_;
  testing::RedisServer external_;
  platform::RedisClient bus_{platform::RedisClientOptions{}};
  // The initialiser calls external_.port(), so external_ must stay declared above both of its
  // clients.
  platform::RedisClient externalClient_{externalRedis(external_.port(), kExternalDb)};
  platform::RedisClient database0_{externalRedis(external_.port(), 0)};
  std::unique_ptr<testing::SecureChannelRecorder> recorder_;
  std::unique_ptr<testing::SpawnedProgram> program_;
};

// Channel A reads 5 within 0 to 10 and is not faulty; B reads 3 above its upper limit of 1, so one
// value out of one is faulty and FaultyPercent is 1, a share and not 100.
TEST_P(ApmfeedChannelsTest, PublishesTheBinsOnEachNewAlertTimeOfItsDatabase) {
  publishMarrowOutput(R"({"g":{"A":{"U":10,"R":5,"L":0},"B":{"U":1,"R":3,"L":0}}})");
  // "AlertTime" is unset in the module's database: it publishes at once, a second time at once,
  // and then waits.
  ASSERT_TRUE(outputShows("waiting on new alarm time", 1)) << program_->output() << program_->errors();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder_->count() == 2; }));
  const std::string bin5 = R"({"FaultyPercent":0,"Average":5,"Count":1,"totalNumberOfFaultyTransactions":0})";
  const std::string bin3 = R"({"FaultyPercent":1,"Average":3,"Count":1,"totalNumberOfFaultyTransactions":1})";
  const std::string empty =
      R"({"FaultyPercent":0,"Average":0,"Count":0,"totalNumberOfFaultyTransactions":0})";
  EXPECT_EQ(recorder_->messages()[0],
            R"([{"Name":"A","ChannelBins":[)" + bin5 + R"(]},{"Name":"B","ChannelBins":[)" + bin3 + "]}]");
  // A fresh bin goes in front at each publication, and B gets one even when no new value came for
  // it.
  EXPECT_EQ(recorder_->messages()[1], R"([{"Name":"A","ChannelBins":[)" + empty + "," + bin5 +
                                          R"(]},{"Name":"B","ChannelBins":[)" + empty + "," + bin3 + "]}]");

  publishMarrowOutput(R"({"g":{"A":{"U":10,"R":7,"L":0}}})");
  // Moving AlertTime before the listener has shown this message could trigger the third
  // publication without the 7 in it.
  ASSERT_TRUE(outputShows(R"(Marrow_Output {"g":{"A":{"U":10,"R":7,"L":0}}})", 1));
  setAlertTime("100");
  ASSERT_TRUE(testing::waitUntil([&] { return recorder_->count() == 3; }, 20s)) << program_->output();
  const std::string bin7 = R"({"FaultyPercent":0,"Average":7,"Count":1,"totalNumberOfFaultyTransactions":0})";
  // The list stays at two bins: the 7 fills the newest, the empty one moves back and the bin with
  // the 5 drops out.
  EXPECT_EQ(recorder_->messages()[2], R"([{"Name":"A","ChannelBins":[)" + bin7 + "," + empty +
                                          R"(]},{"Name":"B","ChannelBins":[)" + empty + "," + empty + "]}]");
  const std::string output = program_->output();
  EXPECT_EQ(occurrences(output, "\npublishing to alert\n"), 3u) << output;
  EXPECT_THAT(output, HasSubstr(recorder_->messages()[2] + "\n"));
}

TEST_P(ApmfeedChannelsTest, BadMessagesAndAHugeOneNeitherStopTheListenerNorTheChecker) {
  publishMarrowOutput("not json");
  // Nothing here is a usable reading: "g" is no object, "A" is text, and 1e39 exceeds a float's
  // range of about 3.4e38. The 1e400 in the next message exceeds even a double's, about 1.8e308.
  publishMarrowOutput(R"({"g":[1,2],"h":{"A":"x","B":{"U":"1","R":1e39,"L":null}}})");
  publishMarrowOutput(R"({"g":{"A":{"R":1e400}}})");
  // The checker waits for the first channel, then publishes twice ("AlertTime" unset).
  ASSERT_TRUE(outputShows("waiting on new alarm time", 1)) << program_->output() << program_->errors();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder_->count() == 2; }));
  // A record without a usable reading still counts as one value of 0, and as not faulty.
  const std::string zero = R"({"FaultyPercent":0,"Average":0,"Count":1,"totalNumberOfFaultyTransactions":0})";
  EXPECT_EQ(recorder_->messages()[0],
            R"([{"Name":"A","ChannelBins":[)" + zero + R"(]},{"Name":"B","ChannelBins":[)" + zero + "]}]");

  std::string huge = R"({"g":{)";
  constexpr int kChannels = 100'000;
  for (int i = 0; i < kChannels; ++i) {
    if (i > 0) huge += ',';
    // With an upper limit of 1, even channels read 0.5 and pass while odd ones read 2 and are
    // faulty: 50,000 of 100,000. The message comes to about 3 MB.
    huge += "\"c" + std::to_string(i) + "\":{\"U\":1,\"R\":" + (i % 2 == 0 ? "0.5" : "2") + ",\"L\":0}";
  }
  huge += "}}";
  publishMarrowOutput(huge);
  publishMarrowOutput(R"({"g":{"A":{"U":10,"R":4,"L":0}}})");
  publishMarrowOutput(R"({"g":{"A":{"U":10,"R":6,"L":0}}})");
  // The listener takes one message after the other: once the last is shown, the others are in.
  ASSERT_TRUE(outputShows(R"(Marrow_Output {"g":{"A":{"U":10,"R":6,"L":0}}})", 1)) << program_->errors();
  setAlertTime("200");
  ASSERT_TRUE(testing::waitUntil([&] { return recorder_->count() == 3; }, 30s)) << program_->errors();

  const auto list = nlohmann::json::parse(recorder_->messages()[2]);
  ASSERT_EQ(list.size(), 2u + kChannels);
  EXPECT_EQ(list[0]["Name"], "A");
  EXPECT_EQ(list[0]["ChannelBins"][0]["Count"], 2);
  // The values 4 and 6 fell into the same bin: two values with a mean of 5.
  EXPECT_EQ(list[0]["ChannelBins"][0]["Average"], 5);
  std::int64_t values = 0;
  std::int64_t faulty = 0;
  // Starts behind A and B, so the sums cover just the channels of the huge message.
  for (std::size_t i = 2; i < list.size(); ++i) {
    values += list[i]["ChannelBins"][0]["Count"].get<std::int64_t>();
    faulty += list[i]["ChannelBins"][0]["totalNumberOfFaultyTransactions"].get<std::int64_t>();
  }
  EXPECT_EQ(values, kChannels);
  EXPECT_EQ(faulty, kChannels / 2);
  EXPECT_EQ(list.back()["Name"], "c99999");
  EXPECT_FALSE(program_->waitForExit(0ms));
}

INSTANTIATE_TEST_SUITE_P(Bus, ApmfeedChannelsTest, ::testing::Values(Bus::kEnciphered, Bus::kPlain), busName);

} // namespace
} // namespace vantrel
