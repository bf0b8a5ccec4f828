/*
 * Runs the bus against a real Redis server started for the test and looks at the raw bytes beside
 * it. The fixture installs a known key in the process-wide bus state, so the tests can compute the
 * expected cipher text themselves. Messages are caught by a second, plain subscription that knows
 * nothing of the enciphering.
 */
#include "redis_alert_bus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "SafeRedis_Core/blowfish_framing.h"
#include "SafeRedis_Core/bus_state.h"
#include "alert_test_doubles.h"
#include "support/recording_log.h"
#include "support/redis_server.h"

namespace vantrel::apmalert {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using vantrel::testing::LogEntry;
using vantrel::testing::RecordingLog;

const std::string kKey = "0123456789abcdef0123456789abcdef0123456789abcdef01234567";

class RedisAlertBusTest : public ::testing::Test {
 protected:
  // client_ is built from options(), which reads the server's port, so server_ must be declared
  // before client_, and client_ and log_ before bus_.
  RedisAlertBusTest() : client_(options()), bus_(client_, log_) {
    safe_redis::BusState state;
    state.Secret_key = kKey;
    safe_redis::setBusStateForTest(state);
  }
  // The bus state is shared by the whole process; resetting it keeps the test key out of later
  // tests.
  ~RedisAlertBusTest() override { safe_redis::setBusStateForTest({}); }

  platform::RedisClientOptions options() const {
    platform::RedisClientOptions redis;
    redis.port = server_.port();
    redis.connectTimeout = 2s;
    return redis;
  }

  // The next message on `wireChannel`, received beside the bus as raw bytes.
  std::string receiveWhile(const std::string& wireChannel, const std::function<void()>& publish) {
    platform::RedisSubscription subscription(options(), {wireChannel});
    // receive() blocks, so it waits on its own thread while this one publishes.
    auto next = std::async(std::launch::async, [&] { return subscription.receive(); });
    // Redis does not keep messages for late subscribers, so publishing waits until the server
    // counts one. The reply for one channel is a name and a count, hence two elements.
    EXPECT_TRUE(vantrel::testing::waitUntil([&] {
      auto reply = client_.command({"PUBSUB", "NUMSUB", wireChannel});
      return reply && reply->elements.size() == 2 && reply->elements[1].integer == 1;
    }));
    publish();
    if (next.wait_for(10s) != std::future_status::ready) {
      // Closing ends the blocked receive(); otherwise the destructor of the future from std::async
      // would wait for it without end.
      subscription.close();
      return "<nothing>";
    }
    auto message = next.get();
    return message ? message->payload : "<error>";
  }

  vantrel::testing::RedisServer server_;
  platform::RedisClient client_;
  RecordingLog log_;
  RedisAlertBus bus_;
};

TEST_F(RedisAlertBusTest, KeysTravelEncipheredAndReadBack) {
  bus_.redis_set_key("svc_cpu", R"({"ct": 50, "ft": 100})");
  // Reading past the bus shows that the key name is enciphered too, not just the value.
  auto raw = client_.get(safe_redis::Custom_encrypt(kKey, "svc_cpu"));
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(*raw, safe_redis::Custom_encrypt(kKey, R"({"ct": 50, "ft": 100})"));

  auto value = bus_.redis_get_key("svc_cpu");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, R"({"ct": 50, "ft": 100})");

  // An absent key must arrive as Redis's nil error, so callers can tell it from a failed
  // connection.
  auto missing = bus_.redis_get_key("svc_none");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(platform::isRedisNil(missing.error()));
}

TEST_F(RedisAlertBusTest, PublishesPlainOrEncipheredAndLogsTheOutcome) {
  EXPECT_EQ(receiveWhile("APPLICATION_MONITORING_METRICS_JSON",
                         [&] { bus_.pub_unsafe("APPLICATION_MONITORING_METRICS_JSON", R"({"feed": []})"); }),
            R"({"feed": []})");
  const std::string release = R"({"data_type":"transaction","data_name":"GET /cart"})";
  EXPECT_EQ(receiveWhile(safe_redis::Custom_encrypt(kKey, "ReleaseData"),
                         [&] { bus_.pub_safe("ReleaseData", release); }),
            safe_redis::Custom_encrypt(kKey, release));

  // With the server gone the third publish fails, which must give a log entry and not an
  // exception.
  server_.stop();
  bus_.pub_safe("ReleaseData", release);
  auto entries = log_.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], (LogEntry{"INFO", "Published to redis -  APPLICATION_MONITORING_METRICS_JSON"}));
  EXPECT_EQ(entries[1], (LogEntry{"INFO", "Published to redis -  ReleaseData"}));
  EXPECT_THAT(entries[2].message, StartsWith("Unable to Publish to redis -  ReleaseData  err  "));
  // The message must be longer than its fixed prefix, which proves that the cause was appended.
  EXPECT_GT(entries[2].message.size(),
            std::string("Unable to Publish to redis -  ReleaseData  err  ").size());
}

} // namespace
} // namespace vantrel::apmalert
