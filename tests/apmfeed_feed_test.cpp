// apmfeed as a whole: the built program against a real redis-server on the modules' fixed port
// 5005 and a stand-in of the cloud feed-info API, fed through the secure bus as the intake
// component feeds it (enciphered and plain), and observed on the exporter's channels and in its
// log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "SafeRedis_Core/safe_redis.h"
#include "feedinfo_standin_server.h"
#include "json/writer.h"
#include "platform/redis_client.h"
#include "shared_constants.h"
#include "support/bus_port_redis.h"
#include "support/channel_reader.h"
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

const std::string kApiKey = "feed0123456789abcdef0123456789ab";

// A stream envelope around an inner document.
std::string envelope(std::string_view inner) {
  // The inner document travels as a JSON string, not as a nested object; appendEscaped supplies
  // the quotes around it as well as the escapes.
  std::string out = R"({"Data":)";
  json::JsonWriter::appendEscaped(out, inner);
  return out + R"(,"Topic":"apm-intake"})";
}

// A bare member without enclosing braces, ready to be spliced into the object that batch builds.
constexpr std::string_view kMetadata =
    R"("metadata":{"service":{"name":"shop","environment":"prod","language":{"name":"java"}},)"
    R"("system":{"hostname":"h1","platform":"linux"}})";

// The records are pasted in unchecked as comma-separated JSON, which lets a case slip in items
// that are no records at all.
std::string batch(std::string_view type, std::string_view records) {
  return envelope(std::string(R"({"data":{"type":")") + std::string(type) + R"(",)" + std::string(kMetadata) +
                  R"(,"data":[)" + std::string(records) + R"(]},"headers":null,"profile_key":"pk"})");
}

// The timestamp is in microseconds: 1700000000123456 is 2023-11-14T22:13:20.123456Z. The
// fractional duration and the port given as text are there to be converted: the expected row has
// 250 and the number 8080.
std::string transaction(std::string_view id) {
  return std::string(R"({"id":")") + std::string(id) + R"(","name":"GET /a","type":"request",)" +
         R"("timestamp":1700000000123456,"duration":250.9,"result":"HTTP 2xx","context":{"request":{"method":"GET",)"
         R"("url":{"hostname":"shop","port":"8080"},"headers":{"Accept":["*/*"]},"socket":{"remote_address":)"
         R"("10.0.0.1"}},"response":{"status_code":200,"headers":{"Content-Type":["text/html"]}}}})";
}

// Everything published on the exporter's channels, in arrival order.
class ExporterChannels {
 public:
  explicit ExporterChannels(const platform::RedisClientOptions& redis)
      : reader_(redis, {"am_monitor_data", "am_metrics_data"}, [this](platform::RedisMessage&& message) {
          std::lock_guard lock(mutex_);
          messages_.push_back(std::move(message));
        }) {}
  std::vector<platform::RedisMessage> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // The first message whose text contains `part`, waiting for it.
  std::optional<platform::RedisMessage> waitFor(const std::string& part,
                                                std::chrono::milliseconds timeout = 20s) {
    std::optional<platform::RedisMessage> found;
    testing::waitUntil(
        [&] {
          std::lock_guard lock(mutex_);
          for (const auto& m : messages_) {
            if (m.payload.find(part) != std::string::npos) {
              found = m;
              return true;
            }
          }
          return false;
        },
        timeout);
    return found;
  }
  std::size_t count(const std::string& part) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& m : messages_) n += m.payload.find(part) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<platform::RedisMessage> messages_;
  testing::ChannelReader reader_;
};

enum class Bus { kEnciphered, kPlain };

std::string busName(const ::testing::TestParamInfo<Bus>& info) {
  return info.param == Bus::kEnciphered ? "Enciphered" : "Plain";
}

class ApmfeedProgramTest : public ::testing::TestWithParam<Bus> {
 protected:
  // GoogleTest runs this once for each suite, so the derived hold-mode suite gets its own servers
  // and home through the same static pointers. TearDownTestSuite has to free the fixed bus port
  // before the next suite takes it.
  static void SetUpTestSuite() {
    redis_ = new BusPortRedis();
    tools::FeedInfoStandinOptions standinOptions;
    standinOptions.clientId = "feed-client";
    standinOptions.clientSecret = "feed-secret";
    standin_ = new tools::FeedInfoStandin(standinOptions);
    ASSERT_TRUE(standin_->start().ok());

    // The test speaks the secure bus as the module's peers do: same config.json, same host,
    // hence the same bus key.
    home_ = new testing::TempDir();
    home_->write("config/config.json", configJson());
    home_->write("config/apm-config.json",
                 readFile(testing::sourceDir() / "packaging/config/apm-config.json"));
    testing::ScopedWorkingDir inHome(home_->path());
    auto started = safe_redis::Intialization();
    ASSERT_TRUE(started.ok()) << started.error().message();
    // Taken while crypto is on; SetUp starts from this copy, so a plain case leaves nothing behind
    // for an enciphered one.
    encipheredBus_ = new safe_redis::BusState(safe_redis::busState());
  }
  static void TearDownTestSuite() {
    delete standin_;
    delete redis_;
    delete home_;
    delete encipheredBus_;
  }

  // Edits the sample as text, which leaves the rest of the file as it is. A sample whose spelling
  // or spacing changed throws here instead of quietly running with the wrong key or mode.
  static std::string configJson(bool holdMode = false) {
    std::string config = readFile(testing::sourceDir() / "packaging/config/config.json");
    const std::string key = "\"APIkey\": \"";
    const auto at = config.find(key);
    if (at == std::string::npos) throw std::runtime_error("no APIkey in the sample config.json");
    // Replaces just the value between the quotes: the prefix is 11 characters long, so with at =
    // 40 the value starts at 51 and runs up to the next quote.
    config.replace(at + key.size(), config.find('"', at + key.size()) - at - key.size(), kApiKey);
    const std::string mode = "\"Mode\": 0,";
    // Searched for after the key was replaced, since a key of another length moves everything
    // behind it. The check runs in both modes.
    const auto modeAt = config.find(mode);
    if (modeAt == std::string::npos) throw std::runtime_error("no Mode in the sample config.json");
    if (holdMode) config.replace(modeAt, mode.size(), "\"Mode\": 1,");
    return config;
  }
  // Called from SetUp and not from a constructor, so the derived fixture's override takes effect.
  virtual bool holdMode() const { return false; }

  void SetUp() override {
    safe_redis::BusState bus = *encipheredBus_;
    bus.cryptoOff = GetParam() == Bus::kPlain;
    safe_redis::setBusStateForTest(bus);

    // The home outlives the case, and log lines of an earlier one would upset the exact counts
    // taken from the log. It has to happen before the program starts.
    std::filesystem::remove_all(home_->path() / "data");
    home_->write("config/config.json", configJson(holdMode()));
    // The program takes its environment at launch, so these three must be set before it is spawned
    // and need not last beyond SetUp.
    testing::ScopedEnv baseUrl("VANTREL_AM_FEED_INFO_BASE_URL", standin_->baseUrl().c_str());
    testing::ScopedEnv clientId("VANTREL_AM_SKELD_CLIENT_ID", "feed-client");
    testing::ScopedEnv clientSecret("VANTREL_AM_SKELD_CLIENT_SECRET", "feed-secret");
    std::vector<std::string> args;
    if (GetParam() == Bus::kPlain) args.push_back("-crypto=" + std::string(kCryptoOffValue));
    program_ =
        std::make_unique<testing::SpawnedProgram>(testing::builtProgram("apmfeed"), args, home_->path());

    exporter_ = std::make_unique<ExporterChannels>(platform::RedisClientOptions{});
    // The exporter's channels carry plain names in both bus modes, so the name is not passed
    // through wire.
    ASSERT_TRUE(testing::waitUntil([&] { return subscribers("am_monitor_data") == 1; }, 20s));
    // Publications are only seen once the module has subscribed to both raw channels.
    ASSERT_TRUE(testing::waitUntil(
        [&] { return subscribers(wire("StreamRawAMData")) == 1 && subscribers(wire("RawAMData")) == 1; },
        20s))
        << program_->output() << program_->errors();
    // With crypto on, the plain name is a second subscription of its own. With crypto off, wire
    // gives that same name and the wait above has already covered it.
    if (GetParam() == Bus::kEnciphered) {
      ASSERT_EQ(subscribers("RawAMData"), 1);
    }
  }

  void TearDown() override { exporter_.reset(); }

  // Depends on the current bus state, so it gives the right name only after SetUp has set the
  // mode.
  static std::string wire(std::string_view channel) {
    if (safe_redis::busState().cryptoOff) return std::string(channel);
    return safe_redis::Custom_encrypt(safe_redis::busKey(), channel);
  }
  long long subscribers(const std::string& wireName) {
    auto reply = client_.command({"PUBSUB", "NUMSUB", wireName});
    // A failed command gives -1, which no caller can mistake for a real count of 0 or 1.
    if (!reply || reply->elements.size() != 2) return -1;
    return reply->elements[1].integer;
  }
  void publishStream(const std::string& message) {
    ASSERT_TRUE(safe_redis::Publish("StreamRawAMData", message, safe_redis::Custom_encrypt, client_).ok());
  }
  std::string log() const { return readFile(home_->path() / "data/logs/vantrel_apmfeed.log"); }

  static inline BusPortRedis* redis_ = nullptr;
  static inline tools::FeedInfoStandin* standin_ = nullptr;
  static inline testing::TempDir* home_ = nullptr;
  static inline safe_redis::BusState* encipheredBus_ = nullptr;

  platform::RedisClient client_{platform::RedisClientOptions{}};
  std::unique_ptr<testing::SpawnedProgram> program_;
  std::unique_ptr<ExporterChannels> exporter_;
};

// The exact text, so field order and empty fields count too. The duration 250.9 is cut to 250, and
// the header objects become JSON strings. The device and channel ids occur in none of the
// published records.
const std::string kTransactionMessage =
    R"({"apikey":"","feedid":"","identifier":{"device_id":"device-0001"},)"
    R"("channel_definition_id":"monitor-channel-0001","feed":[{"device_id":"device-0001","use_case_id":"OAPM",)"
    R"("environment":"prod","hostname":"h1","platform":"linux","service_name":"shop","service_type":"java",)"
    R"("start_date":"2023-11-14","start_time":"2023-11-14T22:13:20Z","end_time":"2023-11-14T22:13:20Z",)"
    R"("transaction_name":"GET /a","transaction_parent_name":"","transaction_id":"t1",)"
    R"("transaction_parent_id":"","duration":250,"event":"TRANSACTION","transaction_type":"request",)"
    R"("transaction_sub_type":"","transaction_status":200,"status_code_series":"HTTP 2xx","method":"GET",)"
    R"("request_endpoint":"GET","request_header":"{\"Accept\":[\"*/*\"]}","address":"shop","port":8080,)"
    R"("resource":"","remote_address":"10.0.0.1","response_header":"{\"Content-Type\":[\"text/html\"]}",)"
    R"("response_status_code":200,"user_id":"","page_referrer":"","experience_tbt":0,"experience_cls":0,)"
    R"("largest_contentful_paint":0,"first_contentful_paint":0,"time_to_first_byte":0,"browser":"","os":"",)"
    R"("device":"","location":"","state":"","latitude":0,"longitude":0}]})";

// The start at 20.123456 s plus 950.2 ms gives 21.07 s, hence an end time one second later. The
// type db.postgresql.query is split into db and postgresql, and the parent's name GET /a is found
// through t1.
const std::string kSpanMessage =
    R"({"apikey":"","feedid":"","identifier":{"device_id":"device-0001"},)"
    R"("channel_definition_id":"monitor-channel-0001","feed":[{"device_id":"device-0001","use_case_id":"OAPM",)"
    R"("environment":"prod","hostname":"h1","platform":"linux","service_name":"shop","service_type":"java",)"
    R"("start_date":"2023-11-14","start_time":"2023-11-14T22:13:20Z","end_time":"2023-11-14T22:13:21Z",)"
    R"("transaction_name":"SELECT FROM orders","transaction_parent_name":"GET /a","transaction_id":"s1",)"
    R"("transaction_parent_id":"t1","duration":950,"event":"SPAN","transaction_type":"db",)"
    R"("transaction_sub_type":"postgresql","transaction_status":0,"status_code_series":"",)"
    R"("method":"postgresql","request_endpoint":"postgresql","request_header":"","address":"db1","port":5432,)"
    R"("resource":"postgresql/shop","remote_address":"","response_header":"","response_status_code":0,)"
    R"("user_id":"","page_referrer":"","experience_tbt":0,"experience_cls":0,"largest_contentful_paint":0,)"
    R"("first_contentful_paint":0,"time_to_first_byte":0,"browser":"","os":"","device":"","location":"",)"
    R"("state":"","latitude":0,"longitude":0}]})";

// temp_1 is the processor value as sent, temp_11 the total memory of 8, and temp_3 the share in
// use: (8 - 2) / 8 = 0.75. The second metric set, with only a heap value, adds no row.
const std::string kMetricsMessage =
    R"({"apikey":"","feedid":"","identifier":{"device_id":"device-0001"},)"
    R"("channel_definition_id":"metrics-channel-0001","feed":[{"device_id":"device-0001","use_case_id":"OAPM",)"
    R"("environment":"prod","hostname":"h1","platform":"linux","service_name":"shop","service_type":"java",)"
    R"("start_date":"2023-11-14","start_time":"2023-11-14T22:13:20Z","region":"","endpoint_name":"",)"
    R"("message_type":"system_cpu_memory","temp_1":0.5,"temp_2":0,"temp_3":0.75,"temp_4":0,"temp_5":0,)"
    R"("temp_6":0,"temp_7":0,"temp_8":0,"temp_9":0,"temp_10":0,"temp_11":8,"temp_12":0,"temp_13":0,)"
    R"("temp_14":0,"temp_15":0,"text_a":"","text_b":"","text_c":"","text_d":""}]})";

TEST_P(ApmfeedProgramTest, StreamEnvelopesBecomeTheExactFeedMessages) {
  publishStream(batch("transaction", transaction("t1")));
  // The span sent next needs this wait, because its parent's name is known only after the
  // transaction has been processed.
  const auto transactions = exporter_->waitFor(R"("transaction_id":"t1")");
  ASSERT_TRUE(transactions) << log();
  EXPECT_EQ(transactions->channel, "am_monitor_data");
  EXPECT_EQ(transactions->payload, kTransactionMessage);

  // The span's parent was processed before: its name comes from the transaction-name store.
  publishStream(batch("span", R"({"id":"s1","parent_id":"t1","name":"SELECT FROM orders",
      "type":"db.postgresql.query","timestamp":1700000000123456,"duration":950.2,"SpanContext":{"db":{
      "system":"postgresql","statement":"SELECT 1"},"destination":{"address":"db1","port":5432,
      "SpanService":{"resource":"postgresql/shop"}}}})"));
  publishStream(batch("metricset", R"({"timestamp":1700000000123456,"samples":{"system.cpu.total.norm.pct":
      {"value":0.5},"system.memory.total":{"value":8},"system.memory.actual.free":{"value":2}}},
      {"samples":{"jvm.memory.heap.used":{"value":1}}})"));
  const auto spans = exporter_->waitFor(R"("transaction_id":"s1")");
  const auto metrics = exporter_->waitFor(R"("message_type")");
  ASSERT_TRUE(spans && metrics) << log();
  EXPECT_EQ(spans->payload, kSpanMessage);
  EXPECT_EQ(metrics->channel, "am_metrics_data");
  EXPECT_EQ(metrics->payload, kMetricsMessage);
  // The last lookup is addressed by the batch's environment, service name and profile key, in that
  // order.
  EXPECT_EQ(standin_->requests().back().segments, (std::vector<std::string>{"prod", "shop", "pk"}));
}

// The module re-publishes on "RawAMData" in plain text; its listener takes the plain channel as
// well as the enciphered one, and while the bus runs plain the two are one subscription.
TEST_P(ApmfeedProgramTest, PlainAndEncipheredPublicationsOnRawAMDataReachTheFeeds) {
  ASSERT_TRUE(
      safe_redis::Publish_UnSafe(client_, "RawAMData", batch("transaction", transaction("plain-1"))).ok());
  ASSERT_TRUE(exporter_->waitFor(R"("transaction_id":"plain-1")")) << log();
  ASSERT_TRUE(safe_redis::Publish("RawAMData", batch("transaction", transaction("bus-1")),
                                  safe_redis::Custom_encrypt, client_)
                  .ok());
  ASSERT_TRUE(exporter_->waitFor(R"("transaction_id":"bus-1")")) << log();
  // Each publication became exactly one feed message.
  publishStream(batch("transaction", transaction("marker")));
  // The marker is published last, so once it is out, a second copy of the earlier two has had its
  // chance to show. In plain mode, subscribing twice to one name would produce such copies.
  ASSERT_TRUE(exporter_->waitFor(R"("transaction_id":"marker")"));
  EXPECT_EQ(exporter_->count(R"("transaction_id":"plain-1")"), 1u);
  EXPECT_EQ(exporter_->count(R"("transaction_id":"bus-1")"), 1u);
  EXPECT_EQ(exporter_->count(R"("transaction_id":"marker")"), 1u);
}

TEST_P(ApmfeedProgramTest, BadMessagesAreLoggedAndSkippedWhileGoodOnesFlow) {
  std::string huge;
  for (int i = 0; i < 5000; ++i) {
    if (i > 0) huge += ',';
    huge += transaction("huge-" + std::to_string(i));
  }
  // The first and third break the JSON parser, one in the envelope and one in the inner document;
  // the second carries an object where a string belongs. The next two parse but hold nothing to
  // convert, and the last proves that the stream still flows.
  const std::vector<std::string> messages = {
      "not json at all",
      R"({"Data":{"data":{"type":"transaction"}}})",
      envelope("{\"data\":"),
      envelope(R"({"data":5})"),
      envelope(R"({"data":{"type":"error","data":[]}})"),
      batch("transaction", R"(7,{"id":"typed","duration":"slow","timestamp":"x"},{"id":"fine"})"),
      batch("transaction", huge),
      batch("transaction", transaction("after")),
  };
  for (const auto& m : messages) publishStream(m);
  // The longer limit allows for the batch of 5,000 records queued in front of this message.
  const auto after = exporter_->waitFor(R"("transaction_id":"after")", 60s);
  ASSERT_TRUE(after) << log();
  const auto mixed = exporter_->waitFor(R"("transaction_id":"typed")");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(occurrences(mixed->payload, R"("event":"TRANSACTION")"), 3u); // the odd record keeps its place
  EXPECT_THAT(mixed->payload, HasSubstr(R"("transaction_id":"fine")"));
  const auto big = exporter_->waitFor(R"("transaction_id":"huge-4999")");
  ASSERT_TRUE(big);
  // The payload with the last record also holds all the others, so a large batch leaves as one
  // message and is not split.
  EXPECT_EQ(occurrences(big->payload, R"("event":"TRANSACTION")"), 5000u);
  const std::string lines = log();
  // Two invalid documents, the outer and the inner one, and below one failed cast for the object
  // in "Data".
  EXPECT_EQ(occurrences(lines, "[ERROR]: Error while unmarshaling -  invalid JSON"), 2u) << lines;
  EXPECT_EQ(occurrences(lines, "[ERROR]: Error while casting to string"), 1u);
  EXPECT_FALSE(program_->waitForExit(0ms));
}

// A stalled stage holds the listener in front of it: with the server refusing writes, the
// forwarder cannot publish, its queue fills and the stream listener stops reading; once writes are
// allowed again every message arrives, none twice.
TEST_P(ApmfeedProgramTest, StalledConsumerBlocksTheListenerAndNothingIsDropped) {
  // Has to be well above the 102 messages that can pile up behind a stalled forwarder, or the
  // listener would never be made to stop.
  constexpr int kMessages = 300;
  std::vector<std::vector<std::string>> commands;
  for (int i = 0; i < kMessages; ++i) {
    std::string text = batch("transaction", transaction("bp-" + std::to_string(i)));
    // The messages go out as raw PUBLISH commands to fit into one pipeline, so the text has to be
    // enciphered here, which Publish does elsewhere.
    if (GetParam() == Bus::kEnciphered) text = safe_redis::Custom_encrypt(safe_redis::busKey(), text);
    commands.push_back({"PUBLISH", wire("StreamRawAMData"), std::move(text)});
  }
  // In the same round trip, so that the pause takes hold as soon as the messages are out; the
  // server may still read the round trip in parts, letting the module forward a few messages
  // first. The pause lasts far longer than the test needs and is ended as soon as the stall has
  // been seen (or the test has failed), so a slow machine cannot end it early.
  commands.push_back({"CLIENT", "PAUSE", "60000", "WRITE"});
  // Ends the pause on every way out, including a failed ASSERT. The server is shared by the suite,
  // and later cases could not publish while it refuses writes.
  struct Unpause {
    platform::RedisClient& client;
    ~Unpause() { (void)client.command({"CLIENT", "UNPAUSE"}); }
  } unpause{client_};
  ASSERT_TRUE(client_.pipeline(commands).ok());

  const std::string receipt = "Received message on stream redis for AM ";
  // A hundred receipts are reached even while stalled, since the queue alone holds that many, so
  // this wait cannot hang on the very stall it looks for.
  ASSERT_TRUE(testing::waitUntil([&] { return occurrences(log(), receipt) >= 100; }, 20s)) << log();
  // Paused: beyond what it forwarded before the pause took hold, the forwarder holds one message,
  // the queue 100 and the listener the next one. Received first: the forwarded count only grows.
  const std::size_t received = occurrences(log(), receipt);
  const std::size_t forwarded = occurrences(log(), "Published to redis -  RawAMData");
  // If 3 messages were forwarded before the pause, at most 105 of the 300 may have been received;
  // a listener that went on reading would exceed that.
  EXPECT_LE(received, forwarded + 102u) << log();
  ASSERT_TRUE(client_.command({"CLIENT", "UNPAUSE"}).ok());

  ASSERT_TRUE(exporter_->waitFor(R"("transaction_id":"bp-299")", 60s)) << log();
  for (int i = 0; i < kMessages; ++i) {
    // The quotes around the id are part of the search, so bp-1 does not also match bp-10 or
    // bp-100.
    EXPECT_EQ(exporter_->count("\"transaction_id\":\"bp-" + std::to_string(i) + "\""), 1u) << i;
  }
}

// Hold mode ("Osric_Code"/"Mode" 1, a window of ten minutes): records wait in Redis until the
// alert module asks for them.
class ApmfeedHoldModeTest : public ApmfeedProgramTest {
 protected:
  // SetUp passes this to configJson, which switches "Mode" from 0 to 1 before the program starts.
  bool holdMode() const override { return true; }
  // The request is joined by hand without escaping, so the name must not contain quotes or
  // backslashes.
  void release(std::string_view type, std::string_view name) {
    const std::string request = std::string(R"({"data_type":")") + std::string(type) + R"(","data_name":")" +
                                std::string(name) + "\"}";
    ASSERT_TRUE(safe_redis::Publish("ReleaseData", request, safe_redis::Custom_encrypt, client_).ok());
  }
  // Counts the keys that match the pattern, not the records stored under them; -1 means the
  // command failed.
  long long held(const std::string& pattern) {
    auto keys = client_.command({"KEYS", pattern});
    return keys ? static_cast<long long>(keys->elements.size()) : -1;
  }
  // A parent that has not been sent yet is allowed, which the case with t2 relies on.
  std::string span(std::string_view id, std::string_view parent) {
    return std::string(R"({"id":")") + std::string(id) + R"(","parent_id":")" + std::string(parent) +
           R"(","name":"SELECT FROM orders","type":"db.postgresql.query","timestamp":1700000000123456,"duration":9})";
  }
};

TEST_P(ApmfeedHoldModeTest, RecordsWaitForAReleaseAndThenBecomeRows) {
  publishStream(batch("transaction", transaction("t1")));
  publishStream(batch("span", span("s1", "t1")));
  publishStream(batch("metricset",
                      R"({"samples":{"system.cpu.total.norm.pct":{"value":0.5},)"
                      R"("system.memory.total":{"value":8},"system.memory.actual.free":{"value":2}}})"));
  // The metric set was published last, so once it is held the transaction can be checked without a
  // wait of its own.
  ASSERT_TRUE(testing::waitUntil([&] { return held("apm:metricset:*") == 1 && held("spans:t1") == 1; }, 20s))
      << log();
  EXPECT_EQ(held("apm:transaction:GET /a:*"), 1);
  EXPECT_THAT(log(), HasSubstr("Is agent configured to hold data -  true  Window duration -  10m0s"));
  // Checked before the first release: in this mode no row may leave unasked.
  EXPECT_THAT(exporter_->messages(), ::testing::IsEmpty());

  release("transaction", "GET /a");
  ASSERT_TRUE(exporter_->waitFor(R"("transaction_id":"t1")")) << log();
  // Only the transaction was named in the request; its span follows through the parent id t1.
  ASSERT_TRUE(exporter_->waitFor(R"("transaction_id":"s1")")) << log();
  // Releasing also removes the keys, so a later request cannot send the same records again.
  EXPECT_EQ(held("apm:transaction:*"), 0);
  EXPECT_EQ(held("spans:t1"), 0);
  EXPECT_EQ(exporter_->count("message_type"), 0u); // metric sets are released on their own

  // Within the window, a span held before its transaction comes out with it.
  publishStream(batch("span", span("s2", "t2")));
  // Without this wait the transaction could overtake the span, and the case of a span that is held
  // first would go untested.
  ASSERT_TRUE(testing::waitUntil([&] { return held("spans:t2") == 1; }, 20s)) << log();
  std::string t2 = transaction("t2");
  publishStream(batch("transaction", t2));
  // No new request is needed: t2 is also named GET /a, and the release of that name is still
  // within its ten minutes.
  ASSERT_TRUE(exporter_->waitFor(R"("transaction_id":"t2")")) << log();
  ASSERT_TRUE(exporter_->waitFor(R"("transaction_id":"s2")")) << log();

  release("metricset", "");
  ASSERT_TRUE(exporter_->waitFor("system_cpu_memory")) << log();
  // Nothing is left behind under the prefix once both types have been released.
  EXPECT_EQ(held("apm:*"), 0);
  // Neither the second transaction nor the metric release sent t1 again.
  EXPECT_EQ(exporter_->count(R"("transaction_id":"t1")"), 1u);
}

// The prefix may be the same as for the base fixture, since the suite name keeps the test names
// apart.
INSTANTIATE_TEST_SUITE_P(Bus, ApmfeedHoldModeTest, ::testing::Values(Bus::kEnciphered, Bus::kPlain), busName);

INSTANTIATE_TEST_SUITE_P(Bus, ApmfeedProgramTest, ::testing::Values(Bus::kEnciphered, Bus::kPlain), busName);

} // namespace
} // namespace vantrel
