// Chaos on the whole agent, bounded in time: the launcher with the built data and alert modules
// (fake stand-ins for the rest) on the private Redis server that the launcher starts itself on
// the bus port. Its server is SIGKILLed under load; then outsized input and output go through the
// limits the launcher put on that server.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "feedinfo_standin_server.h"
#include "json/writer.h"
#include "platform/redis_client.h"
#include "support/channel_reader.h"
#include "support/launcher_tree.h"
#include "support/occurrences.h"
#include "support/redis_server.h"
#include "support/wait_until.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

// The modules' default limit: the server's limits are then 128 MiB per message and 256 MiB per
// subscriber.
constexpr std::size_t kMaxMessageMb = 64;

std::string envelope(std::string_view inner) {
  std::string out = R"({"Data":)";
  json::JsonWriter::appendEscaped(out, inner);
  return out + R"(,"Topic":"apm-intake"})";
}

std::string transactions(std::string_view records) {
  return envelope(std::string(R"({"data":{"type":"transaction","metadata":{"service":{"name":"shop",)") +
                  R"("environment":"prod"}},"data":[)" + std::string(records) + "]}}");
}

std::string namedTransaction(std::string_view id) {
  return std::string(R"({"id":")") + std::string(id) + R"(","name":"GET /a","duration":1.5})";
}

// The exporter's side of "am_monitor_data": every message with its size and row count.
class MonitorChannel {
 public:
  MonitorChannel()
      : reader_(platform::RedisClientOptions{}, {"am_monitor_data"}, [this](platform::RedisMessage&& message) {
          // Every row, and the message's identifier, open with the device id: a scan keeps this
          // reader faster than the module writes.
          const std::size_t rows = testing::occurrences(message.payload, "{\"device_id\"") - 1;
          std::lock_guard lock(mutex_);
          messages_.push_back(
              {message.payload.size(), rows, message.payload.size() < 4096 ? message.payload : std::string()});
        }) {}
  struct Message {
    std::size_t bytes;
    std::size_t rows;
    std::string smallText; // the text of a small message
  };
  std::vector<Message> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  bool hasText(const std::string& part) const {
    std::lock_guard lock(mutex_);
    for (const auto& m : messages_) {
      if (m.smallText.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Message> messages_;
  testing::ChannelReader reader_;
};

long long subscribers(platform::RedisClient& client, const std::string& channel) {
  auto reply = client.command({"PUBSUB", "NUMSUB", channel});
  if (!reply || reply->elements.size() != 2) return -1;
  return reply->elements[1].integer;
}

// Every subscription of both modules is in place (plain bus: the names as they are).
bool modulesSubscribed(platform::RedisClient& client) {
  return subscribers(client, "StreamRawAMData") == 1 && subscribers(client, "RawAMData") == 1 &&
         subscribers(client, "ReleaseData") == 1 && subscribers(client, "Marrow_Output") == 2 &&
         subscribers(client, "FailedTransactionAlert") == 1 && subscribers(client, "heartbeat") == 1;
}

TEST(ChaosTest, RedisKilledUnderLoadIsStartedAgainAndOutsizedTrafficStaysWithinTheLimits) {
  tools::FeedInfoStandinOptions standinOptions;
  standinOptions.clientId = "feed-client";
  standinOptions.clientSecret = "feed-secret";
  tools::FeedInfoStandin standin(standinOptions);
  ASSERT_TRUE(standin.start().ok());
  testing::ScopedEnv baseUrl("VANTREL_AM_FEED_INFO_BASE_URL", standin.baseUrl().c_str());
  testing::ScopedEnv clientId("VANTREL_AM_SKELD_CLIENT_ID", "feed-client");
  testing::ScopedEnv clientSecret("VANTREL_AM_SKELD_CLIENT_SECRET", "feed-secret");

  testing::LauncherTree tree("launcher",
                             std::vector<std::string>(std::begin(testing::kModules), std::end(testing::kModules)),
                             testing::LauncherTree::Modules::Scripts,
                             {{"Osric2_Output", "apmfeed"}, {"Osric2_Alert", "apmalert"}});
  tree.start({"-crypto=OPENBUS_482"}, "yes");
  ASSERT_TRUE(waitUntil([&] { return tree.logHas("[-] Everything started\n"); }, 120s)) << tree.output();
  platform::RedisClient client{platform::RedisClientOptions{}};
  ASSERT_TRUE(waitUntil([&] { return modulesSubscribed(client); }, 60s));
  MonitorChannel exporter;
  ASSERT_TRUE(waitUntil([&] { return subscribers(client, "am_monitor_data") == 1; }));
  ASSERT_TRUE(client.publish("StreamRawAMData", transactions(namedTransaction("before-the-kill"))));
  ASSERT_TRUE(waitUntil([&] { return exporter.hasText("before-the-kill"); }, 30s));

  // Load: a batch every 10 ms, through the kill and the restart.
  std::atomic<bool> loading{true};
  std::atomic<int> sent{0};
  std::jthread load([&] {
    platform::RedisClient publisher{platform::RedisClientOptions{}};
    while (loading) {
      if (publisher.publish("StreamRawAMData", transactions(namedTransaction("load"))).ok()) ++sent;
      std::this_thread::sleep_for(10ms); // pacing of the load, not a wait for a result
    }
  });
  ASSERT_TRUE(waitUntil([&] { return sent > 20; }));
  const int pid = testing::redisServerPid(5005);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(waitUntil([&] { return tree.logHas("[-] Redis server started again on port 5005\n"); }, 60s))
      << tree.log();
  EXPECT_TRUE(tree.logHas(") ; starting it again\n") || tree.logHas("); starting it again\n"));
  ASSERT_TRUE(waitUntil([&] { return modulesSubscribed(client); }, 30s));
  ASSERT_TRUE(waitUntil([&] { return subscribers(client, "am_monitor_data") == 1; }));
  loading = false;
  load.join();
  auto limit = client.command({"CONFIG", "GET", "proto-max-bulk-len"});
  ASSERT_TRUE(limit);
  EXPECT_EQ(limit->elements.at(1).str, std::to_string((2 * kMaxMessageMb) << 20)); // applied again

  ASSERT_TRUE(client.publish("StreamRawAMData", transactions(namedTransaction("after-the-restart"))));
  ASSERT_TRUE(waitUntil([&] { return exporter.hasText("after-the-restart"); }, 30s));

  // 100,000 empty transactions (400 KB) make about 100 MB of rows: they arrive complete, in
  // messages of at most 8 MiB.
  std::string empties;
  for (int i = 0; i < 100'000; ++i) empties += i == 0 ? "{}" : ",{}";
  const std::size_t before = exporter.messages().size();
  ASSERT_TRUE(client.publish("StreamRawAMData", transactions(empties)));
  std::size_t rows = 0;
  std::size_t parts = 0;
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto messages = exporter.messages();
        rows = 0;
        parts = messages.size() - before;
        for (std::size_t i = before; i < messages.size(); ++i) {
          rows += messages[i].rows;
          EXPECT_LE(messages[i].bytes, std::size_t{8} << 20);
        }
        return rows >= 100'000;
      },
      120s))
      << rows << " rows in " << parts << " messages";
  EXPECT_EQ(rows, 100'000u);
  EXPECT_GT(parts, 1u);

  // A message above the modules' limit (but within the server's) is refused with a line by each
  // reader, and the next one goes through.
  const std::string outsized = transactions(namedTransaction(std::string((kMaxMessageMb << 20) + 1000, 'x')));
  ASSERT_TRUE(client.publish("StreamRawAMData", outsized));
  ASSERT_TRUE(client.publish("Marrow_Output", std::string((kMaxMessageMb << 20) + 1000, ' ') + "{}"));
  ASSERT_TRUE(client.publish("StreamRawAMData", transactions(namedTransaction("after-the-outsized"))));
  ASSERT_TRUE(waitUntil([&] { return exporter.hasText("after-the-outsized"); }, 30s));
  const std::string refused = "Refused a message of " + std::to_string(outsized.size()) +
                              " bytes on StreamRawAMData: larger than the limit of " +
                              std::to_string(kMaxMessageMb << 20) + " bytes (VANTREL_AM_MAX_MESSAGE_MB)";
  EXPECT_NE(tree.read("data/logs/vantrel_apmfeed.log").find(refused), std::string::npos);
  ASSERT_TRUE(waitUntil([&] {
    return tree.read("data/logs/vantrel_apmalert.log")
               .find("bytes on Marrow_Output: larger than the limit") != std::string::npos;
  }));
  EXPECT_TRUE(modulesSubscribed(client)); // nobody was dropped by the server

  // A message above the server's own limit never reaches a subscriber: its publisher is refused.
  platform::RedisClient separate{platform::RedisClientOptions{}};
  EXPECT_FALSE(separate.publish("Marrow_Output", std::string((2 * kMaxMessageMb + 1) << 20, ' ')));
  EXPECT_TRUE(modulesSubscribed(client));

  ASSERT_EQ(::kill(tree.pid(), SIGTERM), 0);
  EXPECT_TRUE(tree.waitExit(60s));
}

} // namespace
} // namespace vantrel
