// The secure bus between processes: two bus_probe programs (module start-up, then publish or
// subscribe) over a real redis-server on a free port, with the test watching the raw bytes.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "platform/redis_client.h"
#include "shared_constants.h"
#include "support/redis_server.h"
#include "support/spawned_program.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::builtProgram;
using testing::RedisServer;
using testing::SpawnedProgram;
using testing::TempDir;
using testing::waitUntil;
using namespace std::chrono_literals;

// Each test gets its own Redis server and temporary directory, so channel names and subscriber
// counts never leak between tests. Redis keeps no published messages for later subscribers, so the
// tests poll the server until the expected subscriptions exist and only then publish.
class BusTest : public ::testing::Test {
 protected:
  BusTest() {
    // Written before any probe starts. Probes run with this directory as their working directory,
    // so publisher and subscriber read the same key and arrive at the same enciphered channel
    // name.
    install_.write("config/config.json", R"({"General": {"APIkey": "0123456789abcdef0123456789abcdef"}})");
  }

  platform::RedisClientOptions redisOptions() const {
    platform::RedisClientOptions options;
    options.port = redis_.port();
    options.connectTimeout = 2s;
    return options;
  }

  std::unique_ptr<SpawnedProgram> probe(std::vector<std::string> args) {
    args.push_back("-port=" + std::to_string(redis_.port()));
    return std::make_unique<SpawnedProgram>(builtProgram("bus_probe"), args, install_.path());
  }

  // Publishes through a probe and expects it to succeed.
  void publish(std::vector<std::string> args) {
    // Waiting for the exit also orders messages: a second publish() cannot start before the first
    // probe has ended.
    auto publisher = probe(std::move(args));
    EXPECT_EQ(publisher->waitForExit(20s), 0) << publisher->errors();
  }

  // A failed command gives an empty list, so polling simply goes on while the server is down. The
  // names are sorted because Redis promises no order.
  std::vector<std::string> activeChannels() {
    auto reply = client_.command({"PUBSUB", "CHANNELS"});
    std::vector<std::string> names;
    if (reply) {
      for (const auto& element : reply->elements) names.push_back(element.str);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // NUMSUB answers with the channel name followed by its count. Any other reply becomes -1, which
  // matches no count a test waits for.
  long long subscribers(const std::string& channel) {
    auto reply = client_.command({"PUBSUB", "NUMSUB", channel});
    return reply && reply->elements.size() == 2 ? reply->elements[1].integer : -1;
  }

  // Receives one message of `channel` as raw bytes, beside the probe's subscription.
  struct RawListener {
    // Must stay declared before `next`: the asynchronous task uses the subscription as soon as it
    // starts.
    platform::RedisSubscription subscription;
    std::future<Result<platform::RedisMessage>> next;
    RawListener(const platform::RedisClientOptions& options, const std::string& channel)
        : subscription(options, {channel}),
          next(std::async(std::launch::async, [this] { return subscription.receive(); })) {}
    // Closing comes first so that a receive still waiting can end; waiting first could block
    // forever. After payload() has taken the result the future is no longer valid and must not be
    // waited on.
    ~RawListener() {
      subscription.close();
      if (next.valid()) next.wait();
    }
    // Call at most once, since get() empties the future. Timeouts and errors come back as marker
    // text, so the caller's comparison fails with a readable value.
    std::string payload() {
      if (next.wait_for(20s) != std::future_status::ready) return "<nothing>";
      auto message = next.get();
      return message ? message->payload : "<error " + message.error().message() + ">";
    }
  };

  // Must precede `client_`, whose initializer calls redisOptions() and so reads this server's
  // port.
  RedisServer redis_;
  TempDir install_;
  platform::RedisClient client_{redisOptions()};
};

TEST_F(BusTest, EncipheredPublishArrivesDecipheredAtAnotherProcess) {
  const std::string message = R"({"Marrow":{"c1":{"R":0.5}}})"; // 27 bytes
  auto subscriber = probe({"-mode=subscribe", "-channel=Marrow_Output"});
  ASSERT_TRUE(waitUntil([&] { return activeChannels().size() == 1; }, 20s)) << subscriber->errors();
  const std::string wireName = activeChannels().front();
  EXPECT_NE(wireName, "Marrow_Output");
  EXPECT_EQ(wireName.size(), 16u); // 13 bytes enciphered in whole blocks

  RawListener raw(redisOptions(), wireName);
  // Two subscribers are the probe and the raw listener; with fewer, one of them could miss the
  // message.
  ASSERT_TRUE(waitUntil([&] { return subscribers(wireName) == 2; }));
  publish({"-mode=publish", "-channel=Marrow_Output", "-message=" + message});

  EXPECT_EQ(subscriber->waitForExit(20s), 0) << subscriber->errors();
  EXPECT_EQ(subscriber->output(), message + "\n");
  const std::string onTheWire = raw.payload();
  // The 27 bytes fill two 16-byte blocks, 27 rounding up to 32.
  EXPECT_EQ(onTheWire.size(), 32u);
  EXPECT_EQ(onTheWire.find("Marrow"), std::string::npos);
}

TEST_F(BusTest, PlainWhenBothRunWithCryptoOff) {
  const std::string message = R"({"channel":"plain"})";
  auto subscriber =
      probe({"-crypto=" + std::string(kCryptoOffValue), "-mode=subscribe", "-channel=ReleaseData"});
  ASSERT_TRUE(waitUntil([&] { return subscribers("ReleaseData") == 1; }, 20s)) << subscriber->errors();
  RawListener raw(redisOptions(), "ReleaseData");
  ASSERT_TRUE(waitUntil([&] { return subscribers("ReleaseData") == 2; }));
  // Passes the value as a separate argument, where the subscriber used "-crypto=", so both
  // spellings are exercised.
  publish({"-crypto", std::string(kCryptoOffValue), "-mode=publish", "-channel=ReleaseData",
           "-message=" + message});

  EXPECT_EQ(subscriber->waitForExit(20s), 0) << subscriber->errors();
  EXPECT_EQ(subscriber->output(), message + "\n");
  EXPECT_EQ(raw.payload(), message);
  // The probe has ended, but `raw` still holds its subscription, so exactly the plain name remains
  // and no enciphered one.
  EXPECT_EQ(activeChannels(), std::vector<std::string>{"ReleaseData"});
}

TEST_F(BusTest, PublishUnSafeIsPlainWhateverTheSetting) {
  // The data module's subscription: "RawAMData" enciphered and plain on one connection.
  auto subscriber = probe({"-mode=subscribe", "-channel=RawAMData", "-plain=RawAMData", "-count=2"});
  ASSERT_TRUE(waitUntil([&] { return activeChannels().size() == 2; }, 20s)) << subscriber->errors();
  RawListener raw(redisOptions(), "RawAMData");
  // The probe's enciphered subscription counts under another name, so the plain channel has just
  // the probe and the listener.
  ASSERT_TRUE(waitUntil([&] { return subscribers("RawAMData") == 2; }));

  publish({"-mode=publish_unsafe", "-channel=RawAMData", "-message=released-record"});
  EXPECT_EQ(raw.payload(), "released-record");
  publish({"-mode=publish", "-channel=RawAMData", "-message=streamed-record"});

  EXPECT_EQ(subscriber->waitForExit(20s), 0) << subscriber->errors();
  EXPECT_EQ(subscriber->output(), "released-record\nstreamed-record\n");
}

TEST_F(BusTest, SubscriptionReceivesAgainAfterRedisRestart) {
  auto subscriber = probe({"-mode=subscribe", "-channel=heartbeat", "-count=2"});
  ASSERT_TRUE(waitUntil([&] { return activeChannels().size() == 1; }, 20s)) << subscriber->errors();
  publish({"-mode=publish", "-channel=heartbeat", "-message=before"});
  // The first message must be printed before the server stops, or it could be lost with the
  // connection. The probe flushes each line, so its output is visible while it still runs.
  ASSERT_TRUE(waitUntil([&] { return subscriber->output() == "before\n"; }, 20s));

  redis_.stop();
  // The running probe keeps the port it was given at its start, so the server has to come back on
  // that same port.
  redis_.start();
  // The probe notices the lost connection and subscribes again on its own.
  ASSERT_TRUE(waitUntil([&] { return activeChannels().size() == 1; }, 20s)) << subscriber->errors();
  // Sent only after the channel is listed again; an earlier message would reach nobody and the
  // probe would keep waiting for its second one.
  publish({"-mode=publish", "-channel=heartbeat", "-message=after"});

  EXPECT_EQ(subscriber->waitForExit(20s), 0) << subscriber->errors();
  EXPECT_EQ(subscriber->output(), "before\nafter\n");
  EXPECT_NE(subscriber->errors().find("receive failed"), std::string::npos);
}

TEST_F(BusTest, UnknownOptionEndsWithTheOptionList) {
  auto prober = probe({"-no_such_option"});
  // An unknown -mode also ends with 2, so the message checked below is what shows that the option
  // itself was refused.
  EXPECT_EQ(prober->waitForExit(20s), 2);
  const std::string usage = prober->errors();
  EXPECT_NE(usage.find("flag provided but not defined: -no_such_option"), std::string::npos);
  for (const char* option :
       {"-VANX_API_KEY", "-crypto string", "Used for internal cryptography (default \"None\")", "-security",
        "-cv", "-mode string"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

} // namespace
} // namespace vantrel
