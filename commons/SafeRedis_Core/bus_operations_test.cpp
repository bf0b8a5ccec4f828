/*
 * Runs the bus operations through a real client against the RedisServer that the fixture holds.
 * The fixture sets the shared bus state to an encrypting bus with a fixed key, and some tests then
 * switch to a plain bus or an empty key. Tests that expect messages run Subscriber on a second
 * thread and publish only once the server counts the subscription, because Redis does not keep
 * published messages for subscribers that come later.
 */
#include "SafeRedis_Core/bus_operations.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>

#include "SafeRedis_Core/bus_state.h"
#include "SafeRedis_Core/message_limit.h"
#include "support/redis_server.h"

namespace vantrel::safe_redis {
namespace {

using vantrel::testing::RedisServer;
using vantrel::testing::waitUntil;
using namespace std::chrono_literals;

// 56 characters, the longest key the cipher accepts; with one more, Custom_encrypt would return an
// empty string.
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef0123456789abcdef01234567";

platform::RedisClientOptions optionsFor(int port) {
  platform::RedisClientOptions options;
  options.port = port;
  options.connectTimeout = 2s;
  return options;
}

// The reply to NUMSUB for one channel is the name followed by its count, hence two elements and
// the number at index 1. A failed command or another shape gives -1, which matches no count a test
// waits for.
long long subscriberCount(platform::RedisClient& client, const std::string& channel) {
  auto reply = client.command({"PUBSUB", "NUMSUB", channel});
  if (!reply || reply->elements.size() != 2) return -1;
  return reply->elements[1].integer;
}

// Closes a subscription when the test leaves its scope, so that a failed assertion never leaves a
// receiving thread blocked.
struct CloseOnExit {
  BusSubscription& subscription;
  ~CloseOnExit() { subscription.close(); }
};

class BusOperationsTest : public ::testing::Test {
 protected:
  BusOperationsTest() { useBus(false); }
  // The bus state outlives the fixture, so a default one is put back to keep this test's key and
  // mode out of the next test.
  ~BusOperationsTest() override { setBusStateForTest({}); }

  static void useBus(bool cryptoOff, std::string key = std::string(kKey)) {
    BusState state;
    state.cryptoOff = cryptoOff;
    state.Secret_key = std::move(key);
    setBusStateForTest(state);
  }

  // Must stay declared before client_: members are built in this order and the client needs the
  // port. Destruction runs the other way, so the client goes before its server.
  RedisServer server_;
  platform::RedisClient client_{optionsFor(server_.port())};
};

TEST_F(BusOperationsTest, SetAndGetEncipherNameAndValue) {
  ASSERT_TRUE(Set("device_id", "aa:bb:cc", 0ms, Custom_encrypt, client_));
  // On the wire: the 9-byte name is 16 bytes of cipher text, the value 8.
  const std::string wireName = Custom_encrypt(kKey, "device_id");
  ASSERT_EQ(wireName.size(), 16u);
  auto raw = client_.get(wireName);
  ASSERT_TRUE(raw);
  EXPECT_EQ(*raw, Custom_encrypt(kKey, "aa:bb:cc"));
  // Nothing may exist under the readable name, which shows that the name was enciphered as well as
  // the value.
  EXPECT_FALSE(client_.get("device_id"));
  // Redis answers -1 for a key that has no expiry, so an expiry of 0ms must have set none.
  EXPECT_EQ(client_.command({"PTTL", wireName})->integer, -1);

  EXPECT_EQ(Get("device_id", Custom_decrypt, client_).valueOr(std::string("?")), "aa:bb:cc");
  auto missing = Get("no_such_key", Custom_decrypt, client_);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(platform::isRedisNil(missing.error()));

  ASSERT_TRUE(Set("lasting", "v", 60s, Custom_encrypt, client_));
  EXPECT_GT(client_.command({"PTTL", Custom_encrypt(kKey, "lasting")})->integer, 0);
}

TEST_F(BusOperationsTest, PlainBusUsesNamesAsTheyAre) {
  // The empty key shows that a plain bus works without one. The ciphers passed below must have no
  // effect.
  useBus(true, "");
  ASSERT_TRUE(Set("Leader_Status", "master", 0ms, Custom_encrypt, client_));
  EXPECT_EQ(client_.get("Leader_Status").valueOr(std::string("?")), "master");
  EXPECT_EQ(Get("Leader_Status", Custom_decrypt, client_).valueOr(std::string("?")), "master");
}

// The data module's case: one subscription receives "RawAMData" both enciphered (Publish) and
// plain (Publish_UnSafe); only the enciphered one is deciphered.
TEST_F(BusOperationsTest, OneSubscriptionOverEncipheredAndPlainNames) {
  BusSubscription subscription;
  Subscribe("RawAMData", client_, subscription);
  subscription.addPlainChannel("RawAMData", client_);
  ASSERT_EQ(subscription.wireChannels().size(), 2u);
  const std::string wireName = Custom_encrypt(kKey, "RawAMData");

  // The connection is made inside the first Subscriber call, which then blocks, so it needs its
  // own thread before the server can see any subscriber.
  auto received = std::async(std::launch::async, [&] {
    std::vector<std::string> payloads;
    for (int i = 0; i < 3; ++i)
      payloads.push_back(Subscriber(Custom_decrypt, subscription).valueOr(std::string("<error>")));
    return payloads;
  });
  // Declared after the future so that it is destroyed first. The future's destructor waits for its
  // thread, and would hang on a blocked Subscriber if the subscription were not closed by then.
  CloseOnExit closer{subscription};
  ASSERT_TRUE(waitUntil(
      [&] { return subscriberCount(client_, wireName) == 1 && subscriberCount(client_, "RawAMData") == 1; }));
  ASSERT_TRUE(Publish("RawAMData", R"({"Topic":"enciphered"})", Custom_encrypt, client_));
  ASSERT_TRUE(Publish_UnSafe(client_, "RawAMData", R"({"Topic":"plain"})"));
  ASSERT_TRUE(Publish("RawAMData", "", Custom_encrypt, client_)); // empty stays empty
  EXPECT_EQ(received.get(),
            (std::vector<std::string>{R"({"Topic":"enciphered"})", R"({"Topic":"plain"})", ""}));
}

TEST_F(BusOperationsTest, PlainBusSubscribesOneNameOnce) {
  useBus(true, "");
  BusSubscription subscription;
  Subscribe("RawAMData", client_, subscription);
  // On a plain bus both calls lead to the same wire name, and the second must not add it again.
  subscription.addPlainChannel("RawAMData", client_);
  EXPECT_EQ(subscription.wireChannels(), std::vector<std::string>{"RawAMData"});
}

TEST_F(BusOperationsTest, WithoutAKeyNothingIsSent) {
  useBus(false, "");
  auto published = Publish("ReleaseData", "secret", Custom_encrypt, client_);
  ASSERT_FALSE(published);
  EXPECT_EQ(published.error().message(), "secure bus: no bus key (Intialization has not run)");
  EXPECT_FALSE(Set("k", "secret", 0ms, Custom_encrypt, client_));
  // An empty database shows that Set stored nothing under any name, readable or enciphered.
  EXPECT_EQ(client_.command({"DBSIZE"})->integer, 0);
  BusSubscription subscription;
  Subscribe("ReleaseData", client_, subscription);
  // Without a key Subscribe added no channel, so this call has to return an error instead of
  // waiting for a message.
  EXPECT_FALSE(Subscriber(Custom_decrypt, subscription));
}

TEST_F(BusOperationsTest, CloseEndsABlockedSubscriber) {
  BusSubscription subscription;
  Subscribe("Marrow_Output", client_, subscription);
  auto received =
      std::async(std::launch::async, [&] { return Subscriber(Custom_decrypt, subscription).ok(); });
  // Once the server counts the subscription, the other thread is inside Subscriber with nothing to
  // receive, so close() meets a receive in progress.
  ASSERT_TRUE(
      waitUntil([&] { return subscriberCount(client_, Custom_encrypt(kKey, "Marrow_Output")) == 1; }));
  subscription.close();
  EXPECT_FALSE(received.get());
  // Closing is final: a later call fails too rather than connecting again.
  EXPECT_FALSE(Subscriber(Custom_decrypt, subscription));
}

// GetEach reads many keys in one round trip per slice, each result what Get would give: values
// deciphered, a missing key's not-found error, a key of another type its error reply.
TEST_F(BusOperationsTest, GetEachGivesWhatGetGivesForEveryKey) {
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain bus" : "enciphered bus");
    useBus(plain, plain ? "" : std::string(kKey));
    // Both passes use the same server, so the second one starts without the keys of the first.
    ASSERT_TRUE(client_.command({"FLUSHALL"}));
    std::vector<std::string> names;
    // With the list key added below there are 2501 keys, which GetEach has to split into slices of
    // 1000, 1000 and 501.
    for (int i = 0; i < 2500; ++i) names.push_back("channel-" + std::to_string(i));
    // Only even numbers are stored, so found and missing keys alternate and a result in the wrong
    // position would show.
    for (int i = 0; i < 2500; i += 2) {
      ASSERT_TRUE(Set(names[i], "value-" + std::to_string(i), 0ms, Custom_encrypt, client_));
    }
    // The list is pushed directly through the client, so its name has to be enciphered here for
    // GetEach to find it.
    const std::string listKey = plain ? "a list" : Custom_encrypt(kKey, "a list");
    ASSERT_TRUE(client_.command({"RPUSH", listKey, "x"}));
    names.push_back("a list");
    // Built only after the last push_back, since growing the vector could move the strings and
    // leave these views dangling.
    const std::vector<std::string_view> keys(names.begin(), names.end());

    const std::vector<Result<std::string>> values = GetEach(keys, Custom_decrypt, client_);
    ASSERT_EQ(values.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const Result<std::string> one = Get(keys[i], Custom_decrypt, client_);
      ASSERT_EQ(values[i].ok(), one.ok()) << keys[i];
      if (one.ok()) {
        EXPECT_EQ(*values[i], *one);
      } else {
        EXPECT_EQ(values[i].error().message(), one.error().message());
      }
    }
    // Fixed expectations in addition to the comparison, which would also pass if Get and GetEach
    // were wrong in the same way.
    EXPECT_EQ(*values[2], "value-2");
    EXPECT_EQ(values[3].error().message(), "redis: nil");
    EXPECT_NE(values.back().error().message().find("WRONGTYPE"), std::string::npos);
  }
}

// A message above the limit is skipped before it is deciphered, reported once with the channel's
// readable name and its size on the wire, and the subscription goes on with the next message on
// the same connection; one exactly at the limit passes.
TEST_F(BusOperationsTest, MessagesAboveTheLimitAreRefusedWithALineAndTheNextOneArrives) {
  std::vector<std::string> reported;
  std::mutex reportedMutex;
  // The line can be reported on the receiving thread while the test thread owns the vector, hence
  // the lock on both sides.
  setIncomingMessageLimit({1024, [&](std::string_view line) {
                             std::lock_guard lock(reportedMutex);
                             reported.emplace_back(line);
                           }});
  // Restores the default limit, shifted from megabytes to bytes, even when an assertion ends the
  // test early. It also drops the callback, which refers to this test's locals. Being declared
  // before the subscription and the future, it runs after receiving has ended.
  struct RestoreLimit {
    ~RestoreLimit() { setIncomingMessageLimit({kDefaultMaxMessageMb << 20, {}}); }
  } restore;

  BusSubscription subscription;
  Subscribe("Marrow_Output", client_, subscription);
  auto received = std::async(std::launch::async, [&] {
    std::vector<std::string> payloads;
    // Two receives for three published messages: the refused one must produce neither a payload
    // nor an error.
    for (int i = 0; i < 2; ++i)
      payloads.push_back(Subscriber(Custom_decrypt, subscription).valueOr(std::string("<error>")));
    return payloads;
  });
  CloseOnExit closer{subscription};
  const std::string wireName = Custom_encrypt(kKey, "Marrow_Output");
  ASSERT_TRUE(waitUntil([&] { return subscriberCount(client_, wireName) == 1; }));

  const std::string atLimit(1024, 'a');    // enciphers to 1024 bytes
  // The limit applies to the enciphered size: 1025 bytes fill 129 blocks of 8, which makes 1032,
  // while 1024 bytes fill 128 blocks exactly and stay at the limit.
  const std::string aboveLimit(1025, 'b'); // enciphers to 1032 bytes
  ASSERT_TRUE(Publish("Marrow_Output", aboveLimit, Custom_encrypt, client_));
  ASSERT_TRUE(Publish("Marrow_Output", atLimit, Custom_encrypt, client_));
  ASSERT_TRUE(Publish("Marrow_Output", "{}", Custom_encrypt, client_));
  EXPECT_EQ(received.get(), (std::vector<std::string>{atLimit, "{}"}));
  std::lock_guard lock(reportedMutex);
  EXPECT_EQ(reported,
            (std::vector<std::string>{"Refused a message of 1032 bytes on Marrow_Output: larger than "
                                      "the limit of 1024 bytes (VANTREL_AM_MAX_MESSAGE_MB)"}));
  EXPECT_EQ(subscriberCount(client_, wireName), 1); // still the first connection's subscription
}

} // namespace
} // namespace vantrel::safe_redis
