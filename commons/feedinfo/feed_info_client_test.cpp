// The feed-info client against the feed-info stand-in over the loopback interface, with the
// module log captured line by line.

#include "feedinfo/feed_info_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Logging_Core/logger_internal.h"
#include "SafeRedis_Core/bus_operations.h"
#include "SafeRedis_Core/bus_state.h"
#include "feedinfo/feed_info_cells.h"
#include "feedinfo/feed_info_defaults.h"
#include "feedinfo_standin_server.h"
#include "platform/redis_client.h"
#include "support/redis_server.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "util/mutex.h"

namespace vantrel::feedinfo {
namespace {

using vantrel::testing::ScopedEnv;
using vantrel::tools::FeedInfoStandin;
using vantrel::tools::FeedInfoStandinOptions;

constexpr const char* kClientId = "TestClient";
constexpr const char* kClientSecret = "Zx9TestSecretValue0000000000000Q";

// Keeps every log line, without its time stamp ("[LEVEL]: message").
class RecordingSink final : public logging::LogSink {
 public:
  // Returns a copy made under the lock, so a test can go on comparing it while other threads still
  // log.
  std::vector<std::string> lines() const {
    MutexLock lock(linesMutex_);
    return lines_;
  }

 protected:
  // Drops whatever precedes the first '[' and one trailing newline, so tests can compare exact
  // text: a stamp followed by "[ERROR]: x" and a newline is kept as "[ERROR]: x". A line without a
  // bracket is kept from its start.
  bool writeLine(std::string_view line) REQUIRES(mutex_) override {
    const std::size_t bracket = line.find('[');
    std::string_view message = bracket == std::string_view::npos ? line : line.substr(bracket);
    if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
    // The caller holds the base class's mutex_, but lines() runs on the test's thread without it.
    // The vector therefore has its own lock.
    MutexLock lock(linesMutex_);
    lines_.emplace_back(message);
    return true;
  }

 private:
  mutable Mutex linesMutex_;
  std::vector<std::string> lines_ GUARDED_BY(linesMutex_);
};

// The cells outlive a single test, so each test has to start from blank ones. Clearing API_CALLED
// is what lets a client that already had its answer ask the endpoint again; 5 is the time limit
// the tests run with unless they store another.
void resetCells() {
  API_CALLED.store(false);
  API_BASE_URL.store("");
  API_TIMEOUT.store(5);
  DEVICE_ID.store("");
  PROFILE_KEY.store("");
  MONITOR_CHANNEL_DEFINITION_ID.store("");
  METRICS_CHANNEL_DEFINITION_ID.store("");
}

FeedInfoStandinOptions standinOptions() {
  FeedInfoStandinOptions options;
  options.clientId = kClientId;
  options.clientSecret = kClientSecret;
  return options;
}

class FeedInfoClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(standin_.start().ok());
    baseUrl_ = std::make_unique<ScopedEnv>("VANTREL_AM_FEED_INFO_BASE_URL", standin_.baseUrl().c_str());
    resetCells();
    logging::setModuleFileSink(log_);
  }
  void TearDown() override {
    // Detaches the recording sink from the logger, so that lines logged after this test do not
    // land in its record.
    logging::setModuleFileSink(nullptr);
    resetCells();
  }

  std::vector<std::string> logLines() const { return log_->lines(); }

  // No line may show a credential.
  void expectNoSecretLogged() const {
    for (const auto& line : logLines()) {
      EXPECT_EQ(line.find(kClientSecret), std::string::npos) << line;
      EXPECT_EQ(line.find(kDefaultClientSecret), std::string::npos) << line;
      EXPECT_EQ(line.find(kDefaultClientId), std::string::npos) << line;
    }
  }

  FeedInfoStandin standin_{standinOptions()};
  ScopedEnv clientId_{"VANTREL_AM_SKELD_CLIENT_ID", kClientId};
  ScopedEnv clientSecret_{"VANTREL_AM_SKELD_CLIENT_SECRET", kClientSecret};
  // Being set is what counts here. Without this variable the settings lookup logs the line about
  // the default access token endpoint, and the tests that expect an empty or exact log would fail.
  ScopedEnv tokenUrl_{"VANTREL_AM_SKELD_ACCESSTOKEN_URL", "http://127.0.0.1:1/token"};
  std::unique_ptr<ScopedEnv> baseUrl_;
  // Shared with the logger. A test that needs an empty record puts a new sink here and must also
  // hand it to setModuleFileSink, otherwise logLines() reads a sink that receives nothing.
  std::shared_ptr<RecordingSink> log_ = std::make_shared<RecordingSink>();
};

TEST_F(FeedInfoClientTest, SettingsComeFromTheEnvironmentOrTheBuiltInDefaults) {
  EXPECT_EQ(getApiBaseUrl(), standin_.baseUrl());
  const ClientCredentials fromEnvironment = getClientIdAndSecret();
  EXPECT_EQ(fromEnvironment.clientId, kClientId);
  EXPECT_EQ(fromEnvironment.clientSecret, kClientSecret);
  // Settings found in the environment leave no trace in the log; only a fallback is reported.
  EXPECT_TRUE(logLines().empty());

  // An unset variable and an empty one must both lead to the defaults. The cast gives both list
  // elements the type const char*; a bare nullptr beside "" would leave the list without a common
  // type to deduce.
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(unset == nullptr ? "unset" : "empty");
    // A new sink for each round, so the exact comparison below does not see the lines of the round
    // before.
    log_ = std::make_shared<RecordingSink>();
    logging::setModuleFileSink(log_);
    // These four override the fixture's values for the length of one round.
    ScopedEnv base("VANTREL_AM_FEED_INFO_BASE_URL", unset);
    ScopedEnv id("VANTREL_AM_SKELD_CLIENT_ID", unset);
    ScopedEnv secret("VANTREL_AM_SKELD_CLIENT_SECRET", unset);
    ScopedEnv token("VANTREL_AM_SKELD_ACCESSTOKEN_URL", unset);
    EXPECT_EQ(getApiBaseUrl(), kDefaultBaseUrl);
    const ClientCredentials defaults = getClientIdAndSecret();
    EXPECT_EQ(defaults.clientId, kDefaultClientId);
    EXPECT_EQ(defaults.clientSecret, kDefaultClientSecret);
    // The order is part of the check: the endpoint warning comes first because getApiBaseUrl() is
    // called first. It ends in a blank because the URL is left out of the line.
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{
                  "[WARNING]: Using default feed endpoint ",
                  "[ERROR]: Using default endpoint for access token.",
                  "[ERROR]: Missing value or environment variable - VANTREL_AM_SKELD_CLIENT_ID",
                  "[ERROR]: Missing value or environment variable - VANTREL_AM_SKELD_CLIENT_SECRET",
              }));
    expectNoSecretLogged();
  }
}

TEST_F(FeedInfoClientTest, GetEnvAsStringTellsUnsetFromEmpty) {
  ScopedEnv empty("VANTREL_AM_TEST_EMPTY", "");
  ScopedEnv unset("VANTREL_AM_TEST_UNSET", nullptr);
  ScopedEnv set("VANTREL_AM_TEST_SET", "15");
  EXPECT_EQ(GetEnvAsString("VANTREL_AM_TEST_SET").valueOr(std::string("x")), "15");
  const auto emptyValue = GetEnvAsString("VANTREL_AM_TEST_EMPTY");
  // An empty value counts as found here, while the settings lookups above treat it like a missing
  // one. A caller of GetEnvAsString has to check for emptiness itself.
  ASSERT_TRUE(emptyValue.ok());
  EXPECT_EQ(*emptyValue, "");
  const auto missing = GetEnvAsString("VANTREL_AM_TEST_UNSET");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "environment variable not found: VANTREL_AM_TEST_UNSET");
}

TEST_F(FeedInfoClientTest, DataModuleLearnsTheIdsOnceAndServesThemFromTheCells) {
  EXPECT_EQ(getDeviceId("production", "checkout", "pk-7f3a"), "device-0001");
  EXPECT_EQ(DEVICE_ID.loadOr(), "device-0001");
  EXPECT_EQ(PROFILE_KEY.loadOr(), "profile-0001");
  EXPECT_EQ(MONITOR_CHANNEL_DEFINITION_ID.loadOr(), "monitor-channel-0001");
  EXPECT_EQ(METRICS_CHANNEL_DEFINITION_ID.loadOr(), "metrics-channel-0001");
  EXPECT_TRUE(API_CALLED.loadOr(false));
  EXPECT_EQ(API_BASE_URL.loadOr(), standin_.baseUrl());

  // Different arguments still give the first service's device id, because after the first exchange
  // the arguments no longer matter and the cell answers.
  EXPECT_EQ(getDeviceId("staging", "other", "pk-2"), "device-0001");
  const auto requests = standin_.requests();
  // Fatal on a mismatch, because the lines below index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/v1/apm/feed/production/checkout/pk-7f3a");
  EXPECT_EQ(requests[0].clientId, kClientId);
  // Checked as a flag, so a failing test prints no secret.
  EXPECT_TRUE(requests[0].secretMatched);
  EXPECT_TRUE(logLines().empty());
}

TEST_F(FeedInfoClientTest, PathSegmentsArePercentEncoded) {
  // Separators inside a value become "%2F", "%3F" and "%23", and a segment that is just ".." has
  // its dots encoded too, so it cannot climb in the path.
  EXPECT_EQ(feedInfoUrl("https://api.example", "prod env", "a/b?c#d", ".."),
            "https://api.example/api/v1/apm/feed/prod%20env/a%2Fb%3Fc%23d/%2E%2E");
  // Dots inside a longer segment stay as they are, while a lone "." is encoded. An empty
  // environment keeps its place as an empty segment, hence the double slash.
  EXPECT_EQ(feedInfoUrl("https://api.example", "", "svc.v2_~-", "."),
            "https://api.example/api/v1/apm/feed//svc.v2_~-/%2E");
  // Encoding works byte by byte: the two UTF-8 bytes C3 A9 become "%C3%A9". The percent sign is
  // itself encoded, so "%41" arrives as the text "%41" and not as "A".
  EXPECT_EQ(feedInfoUrl("http://h", "\xc3\xa9t\xc3\xa9", "%41", "k"),
            "http://h/api/v1/apm/feed/%C3%A9t%C3%A9/%2541/k");

  EXPECT_EQ(getDeviceId("prod env", "shop/../admin", ".."), "device-0001");
  const auto requests = standin_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].segments, (std::vector<std::string>{"prod env", "shop/../admin", ".."}));
}

// One failing exchange of the data module: the log line it leaves and an empty device id.
struct FailureCase {
  const char* name;
  int status;
  std::string body;
  // The whole expected line as RecordingSink keeps it, from the level's bracket on.
  std::string line;
};

TEST_F(FeedInfoClientTest, DataModuleTurnsEveryBadAnswerIntoItsLogLineAndABlankDeviceId) {
  const std::string notFound = R"({"error":"no such profile"})";
  // The first two cases fail on the status, the third on the JSON type, the others on the fields
  // of a decoded object. A missing field and one of the wrong type have different texts, and null
  // counts as the wrong type. The case with deviceId 42 also lacks both channel ids yet expects
  // the device id line, so the device id is checked before them. With the empty body three blanks
  // follow "500:", since nothing stands between the colon's blank and the two before "API status
  // code".
  const FailureCase cases[] = {
      {"404 with a body", 404, notFound,
       "[ERROR]: Unable to get feed info -  API responded with status 404: " + notFound +
           "  API status code - 404"},
      {"500 with an empty body", 500, "",
       "[ERROR]: Unable to get feed info -  API responded with status 500:   API status code - 500"},
      {"an array instead of an object", 200, "[1,2]",
       "[ERROR]: Unable to get feed info -  failed to parse JSON response: json: cannot unmarshal array into "
       "value "
       "of type object  API status code - 200"},
      {"no result", 200, R"({"status":"ok"})",
       "[WARNING]: Feed API doesn't have results data. Processing with blank"},
      {"result not an object", 200, R"({"result":"none"})",
       "[WARNING]: Feed API doesn't have correct results data. Processing with blank"},
      {"result null", 200, R"({"result":null})",
       "[WARNING]: Feed API doesn't have correct results data. Processing with blank"},
      {"no deviceId", 200, R"({"result":{"profileKey":"p"}})",
       "[WARNING]: Feed API missing device id. Processing with blank"},
      {"deviceId a number", 200, R"({"result":{"deviceId":42,"profileKey":"p"}})",
       "[WARNING]: Feed API device id not in correct format. Processing with blank"},
      {"no profileKey", 200, R"({"result":{"deviceId":"d"}})",
       "[WARNING]: Feed API missing Profile info. Processing with blank"},
      {"profileKey not text", 200, R"({"result":{"deviceId":"d","profileKey":["p"]}})",
       "[WARNING]: Feed API profile key not in correct format. Processing with blank"},
      {"no monitoringChannelDefId", 200, R"({"result":{"deviceId":"d","profileKey":"p","channelDefId":"c"}})",
       "[WARNING]: Feed API missing Profile info. Processing with blank"},
      {"monitoringChannelDefId not text", 200,
       R"({"result":{"deviceId":"d","profileKey":"p","monitoringChannelDefId":7,"channelDefId":"c"}})",
       "[WARNING]: Feed API profile key not in correct format. Processing with blank"},
      {"no channelDefId", 200, R"({"result":{"deviceId":"d","profileKey":"p","monitoringChannelDefId":"m"}})",
       "[WARNING]: Feed API missing Profile info. Processing with blank"},
      {"channelDefId not text", 200,
       R"({"result":{"deviceId":"d","profileKey":"p","monitoringChannelDefId":"m","channelDefId":null}})",
       "[WARNING]: Feed API profile key not in correct format. Processing with blank"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the reset the data module would ask only for the first case and answer the others
    // from the blank cell.
    resetCells();
    log_ = std::make_shared<RecordingSink>();
    logging::setModuleFileSink(log_);
    standin_.answerWith(c.status, c.body);
    const std::size_t before = standin_.requestCount();
    EXPECT_EQ(getDeviceId("production", "checkout", "pk"), "");
    EXPECT_EQ(standin_.requestCount(), before + 1);
    EXPECT_EQ(logLines(), std::vector<std::string>{c.line});
    // The cells are filled all together or not at all. In the last case the device id "d" is valid
    // text, but channelDefId is null, so even DEVICE_ID stays empty.
    EXPECT_EQ(DEVICE_ID.loadOr(), "");
    EXPECT_EQ(PROFILE_KEY.loadOr(), "");
    EXPECT_EQ(MONITOR_CHANNEL_DEFINITION_ID.loadOr(), "");
    EXPECT_EQ(METRICS_CHANNEL_DEFINITION_ID.loadOr(), "");
  }
}

TEST_F(FeedInfoClientTest, TransportFailuresAreLoggedWithStatusZero) {
  {
    SCOPED_TRACE("not JSON at all");
    standin_.answerWith(200, "<html>maintenance</html>");
    EXPECT_EQ(getDeviceId("production", "checkout", "pk"), "");
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    // The middle of the line is the parser's own wording, so only the fixed start and end are
    // compared. The status is 200 because an answer did arrive and only its body was unusable.
    EXPECT_TRUE(lines[0].starts_with("[ERROR]: Unable to get feed info -  failed to parse JSON response: "))
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with("  API status code - 200")) << lines[0];
  }
  {
    SCOPED_TRACE("time-out");
    resetCells();
    log_ = std::make_shared<RecordingSink>();
    logging::setModuleFileSink(log_);
    // Has to follow resetCells(), which puts the limit back to 5. One second keeps the wait for
    // the held answer short.
    API_TIMEOUT.store(1);
    standin_.holdAnswers();
    EXPECT_EQ(getDeviceId("production", "checkout", "pk"), "");
    standin_.releaseAnswers();
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("[ERROR]: Unable to get feed info -  request failed: ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("  API status code - 0")) << lines[0];
  }
  {
    SCOPED_TRACE("no server");
    resetCells();
    log_ = std::make_shared<RecordingSink>();
    logging::setModuleFileSink(log_);
    ScopedEnv nowhere("VANTREL_AM_FEED_INFO_BASE_URL",
                      ("http://127.0.0.1:" + std::to_string(vantrel::testing::freeLoopbackPort())).c_str());
    EXPECT_EQ(getDeviceId("production", "checkout", "pk"), "");
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("[ERROR]: Unable to get feed info -  request failed: ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("  API status code - 0")) << lines[0];
  }
  {
    SCOPED_TRACE("a base URL that is no URL");
    resetCells();
    log_ = std::make_shared<RecordingSink>();
    logging::setModuleFileSink(log_);
    // The unclosed bracket makes the URL invalid, so the failure comes while the request is being
    // built and has its own text, "failed to create request".
    ScopedEnv broken("VANTREL_AM_FEED_INFO_BASE_URL", "http://[broken");
    EXPECT_EQ(getDeviceId("production", "checkout", "pk"), "");
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("[ERROR]: Unable to get feed info -  failed to create request: "))
        << lines[0];
  }
  expectNoSecretLogged();
}

TEST_F(FeedInfoClientTest, DataModuleNeverAsksAgainAfterAFailedFirstExchange) {
  standin_.answerWith(404, "gone");
  EXPECT_EQ(getDeviceId("production", "checkout", "pk"), "");
  // The endpoint would now give a complete answer, yet the three calls below stay blank: a failed
  // exchange uses up the data module's only one.
  standin_.answerWithIds();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(getDeviceId("production", "checkout", "pk"), "");
  EXPECT_EQ(standin_.requestCount(), 1u);
  EXPECT_EQ(logLines().size(), 1u);
}

TEST_F(FeedInfoClientTest, DataModuleAsksOnceEvenWhenTheFeedsAskTogether) {
  standin_.holdAnswers(); // keep the first exchange open while the others arrive
  std::vector<std::thread> feeds;
  // Sized before the threads start and not resized afterwards. Each thread writes only its own
  // element, so the strings need no lock, and they are read after the joins.
  std::vector<std::string> answers(6);
  std::atomic<int> answered{0};
  for (std::size_t i = 0; i < answers.size(); ++i) {
    feeds.emplace_back([&, i] {
      answers[i] = getDeviceId("production", "checkout", "pk");
      ++answered;
    });
  }
  // All but the one that asks come back at once with the cell's value.
  ASSERT_TRUE(vantrel::testing::waitUntil([&] { return answered == 5 && standin_.requestCount() == 1; }));
  standin_.releaseAnswers();
  for (auto& feed : feeds) feed.join();
  EXPECT_EQ(standin_.requestCount(), 1u);
  // Callers that came while the first exchange was open got the (then empty) cell.
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "device-0001"), 1);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), ""), 5);
  // The exchange has filled the cell by now, so a later call gets the device id without a second
  // request.
  EXPECT_EQ(getDeviceId("production", "checkout", "pk"), "device-0001");
}

// The alert module over a real Redis server with the bus enciphering.
class AlertFeedInfoTest : public FeedInfoClientTest {
 protected:
  AlertFeedInfoTest() {
    safe_redis::BusState bus;
    bus.Secret_key = "0123456789abcdef0123456789abcdef";
    safe_redis::setBusStateForTest(bus);
  }
  // Puts back a default bus state, so the key does not carry over into later tests.
  ~AlertFeedInfoTest() override { safe_redis::setBusStateForTest({}); }

  // Static because it runs inside the initializer of client_, where it needs nothing from the
  // fixture but the port passed in.
  static platform::RedisClientOptions redisOptions(int port) {
    platform::RedisClientOptions options;
    options.port = port;
    options.connectTimeout = std::chrono::seconds(2);
    return options;
  }

  // Must stay above client_: members are built in the order of declaration and client_ reads this
  // server's port. Destruction runs the other way, so the client goes before the server.
  vantrel::testing::RedisServer redis_;
  platform::RedisClient client_{redisOptions(redis_.port())};
};

TEST_F(AlertFeedInfoTest, RetriesUntilOneAnswerIsCompleteThenStoresTheDeviceIdOnTheBus) {
  API_TIMEOUT.store(0); // the alert module then takes 30 seconds
  standin_.answerWith(404, "not yet");
  EXPECT_EQ(alert::getDeviceId("production", "checkout", "pk", client_), "");
  // The fallback limit is written back to the cell, not just used for the one call.
  EXPECT_EQ(API_TIMEOUT.loadOr(), 30);
  EXPECT_FALSE(API_CALLED.loadOr(false));
  const std::string url = standin_.baseUrl() + "/api/v1/apm/feed/production/checkout/pk";
  // The alert module's line ends with the URL, which the data module's line for the same failure
  // does not have.
  EXPECT_EQ(logLines(),
            std::vector<std::string>{"[ERROR]: Unable to get feed info -  API responded with status 404: "
                                     "not yet  API status code - 404  URL -  " +
                                     url});

  // A device id alone is not a complete answer. The call returns blank, leaves API_CALLED unset
  // and puts nothing on the bus, so the next call asks again.
  standin_.answerWith(200, R"({"result":{"deviceId":"d"}})");
  EXPECT_EQ(alert::getDeviceId("production", "checkout", "pk", client_), "");
  EXPECT_FALSE(API_CALLED.loadOr(false));
  EXPECT_FALSE(safe_redis::Get("device_id", safe_redis::Custom_decrypt, client_).ok());

  standin_.answerWithIds();
  EXPECT_EQ(alert::getDeviceId("production", "checkout", "pk", client_), "device-0001");
  EXPECT_TRUE(API_CALLED.loadOr(false));
  EXPECT_EQ(DEVICE_ID.loadOr(), "device-0001");
  EXPECT_EQ(PROFILE_KEY.loadOr(), "profile-0001");
  EXPECT_EQ(MONITOR_CHANNEL_DEFINITION_ID.loadOr(), "monitor-channel-0001");
  EXPECT_EQ(METRICS_CHANNEL_DEFINITION_ID.loadOr(), "metrics-channel-0001");
  // The earlier attempts left their own lines, so only the last is compared. The ids appear in the
  // order metrics channel, monitor channel, profile key, device id.
  EXPECT_EQ(logLines().back(),
            "[INFO]: Setting metadata information about feed -  metrics-channel-0001 "
            "monitor-channel-0001 profile-0001 device-0001");
  const auto stored = safe_redis::Get("device_id", safe_redis::Custom_decrypt, client_);
  ASSERT_TRUE(stored.ok()) << stored.error().message();
  EXPECT_EQ(*stored, "device-0001");
  EXPECT_FALSE(client_.get("device_id").ok()); // only under the enciphered name

  // Complete: later calls are served from the cells.
  EXPECT_EQ(alert::getDeviceId("staging", "other", "pk-2", client_), "device-0001");
  // One request each for the 404, the incomplete answer and the complete one; the fourth call made
  // none.
  EXPECT_EQ(standin_.requestCount(), 3u);
  expectNoSecretLogged();
}

TEST_F(AlertFeedInfoTest, ABusFailureIsLoggedAndTheDeviceIdStillServes) {
  // The server stops after client_ was built, so the HTTPS exchange still succeeds and only
  // storing the id can fail.
  redis_.stop();
  EXPECT_EQ(alert::getDeviceId("production", "checkout", "pk", client_), "device-0001");
  EXPECT_TRUE(API_CALLED.loadOr(false));
  const auto lines = logLines();
  // The metadata line comes first and the storing error second, which is why the check below looks
  // at index 1.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].starts_with("[ERROR]: Unable to store device id -  ")) << lines[1];
}

} // namespace
} // namespace vantrel::feedinfo
