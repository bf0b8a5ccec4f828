// apmalert's alerts as a whole: the built program against a real redis-server on the modules'
// port 5005, the trace service stand-in on 127.0.0.1:55005 (fed with raw records over the bus, as
// the intake feeds it) and a real SMTP server that wants STARTTLS and a login. Observed on the bus
// (release requests, alert records), at the SMTP server and in the module's log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "SafeRedis_Core/safe_redis.h"
#include "feedinfo_standin_server.h"
#include "platform/redis_client.h"
#include "shared_constants.h"
#include "support/bus_port_redis.h"
#include "support/redis_server.h"
#include "support/smtp_server.h"
#include "support/spawned_program.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::readFile;
using ::testing::SizeIs;
using ::testing::StartsWith;

const std::string kApiKey = "test0123456789abcdef0123456789ab";
// The labelled parts repeat the values of metadata() and feedCartTraffic(): prod, shop, GET /cart
// and US. Change them together.
const std::string kCart = "_env_prod_servicename_shop_transactionname_GET /cart_transactionregion_US";
// Starts with the host name of metadata(), which comes back in the expected text_b, "web01_cpu".
const std::string kCpu = "web01_metricschannel_system.cpu.total.norm.pct";

// What the module publishes for the exporter (plain) and for the data module (secure bus), in the
// order it arrives on one subscription.
class BusRecorder {
 public:
  // Both channels share one subscription, because two separate ones could not show whether a
  // release came before its record.
  explicit BusRecorder(platform::RedisClient& client) {
    safe_redis::Subscribe("ReleaseData", client, subscription_);
    subscription_.addPlainChannel("APPLICATION_MONITORING_METRICS_JSON", client);
    // Started in the constructor's body, because closed_, mutex_ and messages_ are declared after
    // thread_ and must exist before the loop uses them.
    thread_ = std::thread([this] {
      for (;;) {
        auto message = subscription_.receive();
        if (!message) {
          // An empty result means either a lost connection or the destructor's close(); closed_
          // tells them apart.
          if (closed_) return;
          std::this_thread::sleep_for(50ms); // reconnect pause; the next receive subscribes again
          continue;
        }
        std::string payload = message->payload;
        // On the secure bus the channel name arrives enciphered, so it is recorded under its
        // readable name. The exporter's channel is plain, and its payload must not be deciphered.
        const bool release =
            subscription_.isEnciphered(message->channel) || message->channel == "ReleaseData";
        if (subscription_.isEnciphered(message->channel))
          payload = safe_redis::Custom_decrypt(safe_redis::busKey(), payload);
        // Taken only after deciphering, so records() style polling from the test is held up for no
        // longer than the append.
        std::lock_guard lock(mutex_);
        messages_.push_back({release ? "ReleaseData" : "APPLICATION_MONITORING_METRICS_JSON", payload});
      }
    });
  }
  ~BusRecorder() {
    // Set before close(), so that the empty result which close() causes ends the loop instead of
    // starting another reconnect pause.
    closed_ = true;
    subscription_.close();
    thread_.join();
  }
  std::vector<std::pair<std::string, std::string>> messages() {
    // Returns a copy, so a test can index into it while the thread goes on appending.
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  safe_redis::BusSubscription subscription_;
  std::thread thread_;
  std::atomic<bool> closed_{false};
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> messages_;
};

// Gives each test its own Redis, SMTP server and home directory. SetUp() prepares these but starts
// no program; a test calls startAgent() first, then usually creates a BusRecorder, sets the keys
// its alert needs and publishes values on "Marrow_Output".
class AlertDispatchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static, so the directory outlives this function. The derived failure suite runs this set-up
    // again and reuses it.
    static testing::TempDir busHome;
    busHome.write("config/config.json", configJson({}));
    // The configuration path is relative, so the working directory is switched while the test's
    // end of the bus initialises.
    testing::ScopedWorkingDir inHome(busHome.path());
    auto started = safe_redis::Intialization();
    ASSERT_TRUE(started.ok()) << started.error().message();
  }

  // The packaged config.json with the test's API key and e-mail settings.
  static std::string configJson(const nlohmann::json& email) {
    auto config = nlohmann::json::parse(readFile(testing::sourceDir() / "packaging/config/config.json"));
    config["General"]["APIkey"] = kApiKey;
    // Overwrites single keys and leaves the rest of the packaged section as it is; an empty
    // argument changes nothing there.
    for (const auto& [key, value] : email.items())
      config["Osric_Code"]["Email_Notification_Exporter"][key] = value;
    return config.dump(2);
  }

  void SetUp() override {
    // Redis comes first, since the client and later the programs connect to it.
    redis_ = std::make_unique<testing::BusPortRedis>();
    client_ = std::make_unique<platform::RedisClient>(platform::RedisClientOptions{}); // the bus port
    testing::SmtpServerOptions smtp;
    smtp.tls = testing::SmtpServerOptions::Tls::kStartTls;
    smtp.user = "alerts";
    smtp.password = "smtp-secret-9";
    // Created before the configuration is written, because the port the module must use is known
    // only from the running server.
    smtp_ = std::make_unique<testing::SmtpServer>(smtp);
    home_.write("config/config.json",
                configJson({{"Smtp_host", "127.0.0.1"},
                            {"Smtp_port", smtp_->port()},
                            {"Smtp_username", "alerts"},
                            {"Smtp_password", "smtp-secret-9"},
                            {"Smtp_from_emailid", "agent@example.com"},
                            {"Smtp_to_email_list", "ops@example.com,dev@example.com"}}));
    home_.write("config/apm-config.json",
                readFile(testing::sourceDir() / "packaging/config/apm-config.json"));
    home_.write("lib/resources/EmailTemplate_DT.html",
                readFile(testing::packagedMailTemplate()));
  }

  // Starts the identity service, the trace service and then the module. The environment variables
  // are scoped to this function: the programs inherit them when they are spawned, so they must be
  // set before that and need not stay afterwards.
  void startAgent() {
    tools::FeedInfoStandinOptions feedOptions;
    feedOptions.clientId = "ClientIdOk";
    feedOptions.clientSecret = "client-secret-for-tests-000000001";
    feedInfo_ = std::make_unique<tools::FeedInfoStandin>(feedOptions);
    ASSERT_TRUE(feedInfo_->start().ok());
    testing::ScopedEnv feedUrl("VANTREL_AM_FEED_INFO_BASE_URL", feedInfo_->baseUrl().c_str());
    testing::ScopedEnv clientId("VANTREL_AM_SKELD_CLIENT_ID", feedOptions.clientId.c_str());
    testing::ScopedEnv clientSecret("VANTREL_AM_SKELD_CLIENT_SECRET", feedOptions.clientSecret.c_str());
    // Decides which severities are mailed. The tests count on "medium" and "low" being recorded
    // but not mailed.
    testing::ScopedEnv levels("VANTREL_AM_EMAIL_ALERT_LEVELS", "critical, high");
    // Gives the module the test server's own CA file for the STARTTLS connection.
    testing::ScopedEnv caFile("VANTREL_EMAIL_SMTP_CA_FILE", smtp_->caFile().c_str());
    testing::ScopedEnv noApiKey("api_key", nullptr);
    traces_ = std::make_unique<testing::SpawnedProgram>(testing::builtProgram("trace_service_standin"),
                                                        std::vector<std::string>{}, home_.path());
    module_ = std::make_unique<testing::SpawnedProgram>(testing::builtProgram("apmalert"),
                                                        std::vector<std::string>{}, home_.path());
    ASSERT_TRUE(logShows("Application started successfully"));
    // Redis drops a message that has no subscriber, so a value published before this point could
    // be lost without a trace.
    ASSERT_TRUE(testing::waitUntil([&] { return subscribers("Marrow_Output") == 1; }, 20s));
  }

  long long subscribers(const std::string& channel) {
    // Redis knows the channel by its enciphered name, so the count works only because enciphering
    // the same name again gives the same text.
    const std::string wire = safe_redis::Custom_encrypt(safe_redis::busKey(), channel);
    auto reply = client_->command({"PUBSUB", "NUMSUB", wire});
    // The reply for one channel is a pair of name and count. Anything else gives -1, which equals
    // no expected count, so a waiting caller simply polls again.
    if (!reply || reply->elements.size() != 2) return -1;
    return reply->elements[1].integer;
  }

  void setKey(std::string_view key, std::string_view value) {
    ASSERT_TRUE(safe_redis::Set(key, value, 0ms, safe_redis::Custom_encrypt, *client_).ok());
  }
  void publish(std::string_view channel, std::string_view message) {
    // Uses the same enciphering as subscribers(), so a message goes to the very channel whose
    // subscribers were counted.
    ASSERT_TRUE(safe_redis::Publish(channel, message, safe_redis::Custom_encrypt, *client_).ok());
  }

  // One raw batch on "StreamRawAMData" in the stream envelope, as the intake publishes it.
  void publishRaw(const std::string& type, const nlohmann::json& records) {
    // The inner document is dumped to a string and placed under "Data", so the records are JSON
    // inside JSON and take two parses to reach.
    nlohmann::json inner = {{"data", {{"type", type}, {"data", records}, {"metadata", metadata()}}},
                            {"headers", nullptr},
                            {"profile_key", "pk-1"}};
    publish("StreamRawAMData", nlohmann::json({{"Data", inner.dump()}, {"Topic", "apm"}}).dump());
  }

  // Serves both as the metadata of the raw batches and as the "metadata" key on the bus. The host,
  // platform, service and environment expected in the alert records are these values.
  static nlohmann::json metadata() {
    return {{"service", {{"name", "shop"}, {"environment", "prod"}, {"language", {{"name", "go"}}}}},
            {"system", {{"hostname", "web01"}, {"platform", "linux"}}}};
  }

  // Raw records of one slow GET /cart with a database span, then the history the stand-in keeps.
  void feedCartTraffic() {
    ASSERT_TRUE(testing::waitUntil([&] { return subscribers("StreamRawAMData") == 1; }, 20s));
    // The timestamp is in microseconds: 1700000000000000 is 2023-11-14T22:13:20Z, the start_time
    // expected in the record. The URL contains <x> so that the mail test can see it escaped.
    publishRaw("transaction",
               nlohmann::json::array({{{"id", "tx-1"},
                                       {"trace_id", "tr-1"},
                                       {"name", "GET /cart"},
                                       {"type", "request"},
                                       {"duration", 250.5},
                                       {"timestamp", 1700000000000000},
                                       {"user_location", {{"country", "US"}}},
                                       {"context", {{"http", {{"url", "http://shop/cart?<x>"}}}}}}}));
    // Belongs to the transaction through tx-1 and tr-1, and starts 50000 microseconds, or 50 ms,
    // after it.
    publishRaw("span", nlohmann::json::array({{{"id", "sp-1"},
                                               {"trace_id", "tr-1"},
                                               {"parent_id", "tx-1"},
                                               {"transaction_id", "tx-1"},
                                               {"name", "SELECT cart"},
                                               {"type", "db"},
                                               {"subtype", "mysql"},
                                               {"duration", 120},
                                               {"timestamp", 1700000000050000}}}));
    // Waits for the span's name because the span batch was sent last; once it is in the history,
    // an alert can find both the transaction and its span. The key may not exist yet, hence the
    // test of history itself.
    ASSERT_TRUE(testing::waitUntil(
        [&] {
          auto history = safe_redis::Get(kWorstHistoryKey, safe_redis::Custom_decrypt, *client_);
          return history && history->find("SELECT cart") != std::string::npos;
        },
        30s));
  }

  std::string log() const { return readFile(home_.path() / "data/logs/vantrel_apmalert.log"); }
  ::testing::AssertionResult logShows(const std::string& part) const {
    // The file is read afresh at each poll, and once more for the failure text, so that text shows
    // the log as it stood at the end of the wait.
    if (testing::waitUntil([&] { return log().find(part) != std::string::npos; }, 30s))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the log never showed \"" << part << "\"; it reads:\n" << log();
  }

  // Members are destroyed in reverse order: the programs before the servers and the Redis they
  // talk to, and the home directory last.
  testing::TempDir home_;
  std::unique_ptr<testing::BusPortRedis> redis_;
  std::unique_ptr<platform::RedisClient> client_;
  std::unique_ptr<testing::SmtpServer> smtp_;
  std::unique_ptr<tools::FeedInfoStandin> feedInfo_;
  std::unique_ptr<testing::SpawnedProgram> traces_;
  std::unique_ptr<testing::SpawnedProgram> module_;
};

// Follows one value that crosses both thresholds through release request, alert record and mail,
// and checks that the three agree with each other and with the trace data fed in.
TEST_F(AlertDispatchTest, HardCrossingReleasesThenRecordsThenMailsWithTraces) {
  startAgent();
  BusRecorder recorder(*client_);
  feedCartTraffic();
  setKey("metadata", metadata().dump());
  setKey("profile_key", "pk-42");
  // The soft alert compares with ct and the hard alert with ft. A value of 500 is above both 50
  // and 100, so it raises two alerts; 70 would raise only the soft one.
  setKey(kCart, R"({"ct": 50, "ft": 100})");
  // This subscriber is the test's own recorder, whose thread subscribes in the background; without
  // the wait the first release could be missed.
  ASSERT_TRUE(testing::waitUntil([&] { return subscribers("ReleaseData") == 1; }, 20s));

  // 500 from Normal: "hard" (critical, mailed) then "soft" (medium, not mailed).
  publish("Marrow_Output", nlohmann::json({{"g", {{kCart, {{"R", 500}}}}}}).dump());
  // Two alerts with a release and a record each make four messages.
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.messages().size() >= 4; }, 30s)) << log();
  const auto messages = recorder.messages();
  ASSERT_THAT(messages, SizeIs(4));
  EXPECT_EQ(messages[0].first, "ReleaseData");
  // Compared as text, so the order of the keys counts too.
  EXPECT_EQ(messages[0].second, R"({"data_type":"transaction","data_name":"GET /cart"})");
  EXPECT_EQ(messages[1].first, "APPLICATION_MONITORING_METRICS_JSON");
  EXPECT_EQ(messages[2].first, "ReleaseData");
  EXPECT_EQ(messages[3].first, "APPLICATION_MONITORING_METRICS_JSON");

  const auto record = nlohmann::json::parse(messages[1].second);
  // Checked on the raw text because parsing into nlohmann::json sorts the keys, which would hide
  // their order.
  EXPECT_THAT(
      messages[1].second,
      StartsWith(R"({"apikey":null,"feedid":null,"identifier":{"device_id":"device-0001"},)"
                 R"("channel_definition_id":"metrics-channel-0001","feed":[{"device_id":"device-0001",)"
                 R"("use_case_id":"OAPM","environment":"prod","hostname":"web01",)"
                 R"("platform":"linux","service_name":"shop","service_type":"{\n  )"));
  const auto& row = record["feed"][0];
  EXPECT_EQ(row["start_time"], "2023-11-14T22:13:20Z");
  EXPECT_EQ(row["endpoint_name"], "GET /cart");
  EXPECT_EQ(row["message_type"], "VANXAlert");
  EXPECT_EQ(row["temp_15"], 1);
  // The normal figure is ft, 100, and the current one is the published R, 500, both with five
  // decimals.
  EXPECT_EQ(row["text_a"],
            "[request] GET /cart normally operates at 100.00000 milliseconds currently operating at "
            "500.00000 milliseconds");
  EXPECT_EQ(row["text_b"], "web01_GET /cart");
  EXPECT_EQ(row["text_c"], "critical");
  EXPECT_THAT(row["text_d"].get<std::string>(), HasSubstr("ID: tx-1\n"));
  // This field carries the trace as JSON text, so the span fed in earlier has to appear in it.
  EXPECT_THAT(row["service_type"].get<std::string>(), HasSubstr("\"SELECT cart\""));
  // The soft alert's record. "medium" is not among the configured levels, which is why only the
  // hard alert is mailed.
  EXPECT_EQ(nlohmann::json::parse(messages[3].second)["feed"][0]["text_c"], "medium");
  // The identity was asked for once, with the profile key from the bus, and then kept.
  const auto requests = feedInfo_->requests();
  ASSERT_THAT(requests, SizeIs(1));
  // The key set on the bus, pk-42, is the one used, not the pk-1 inside the raw batches.
  EXPECT_THAT(requests[0].segments, ::testing::Contains("pk-42"));

  // One mailed alert for two recipients gives two mails, sent separately in the order of the
  // configured list.
  ASSERT_TRUE(smtp_->waitForMails(2));
  const auto mails = smtp_->mails();
  ASSERT_THAT(mails, SizeIs(2));
  EXPECT_THAT(mails[0].rcptTos, ElementsAre("ops@example.com"));
  EXPECT_THAT(mails[1].rcptTos, ElementsAre("dev@example.com"));
  for (const auto& mail : mails) {
    EXPECT_TRUE(mail.tls);
    EXPECT_TRUE(mail.authenticated);
    // The subject is built from the record's text_c and text_a: "[critical - " followed by the
    // title and "]".
    EXPECT_EQ(
        testing::headerValue(mail.data, "Subject"),
        "[critical - [request] GET /cart normally operates at 100.00000 milliseconds currently operating at "
        "500.00000 milliseconds]");
    const std::string body = testing::decodeQuotedPrintableBody(mail.data);
    // The URL from the raw record has to be escaped in the HTML body: <x> becomes &lt;x&gt;.
    EXPECT_THAT(body, HasSubstr(">http://shop/cart?&lt;x&gt;<"));
    EXPECT_THAT(body, HasSubstr(">SELECT cart</td>"));
    EXPECT_THAT(body, HasSubstr("Last 5 worst transactions"));
  }
  // The server can have a mail before the module logs it, so the log is read only after the line
  // for the last recipient has appeared.
  ASSERT_TRUE(logShows("[SMTP] Email Sent Successfully to:  dev@example.com \n"));
  const std::string text = log();
  EXPECT_THAT(text, HasSubstr("Worst transactions - [tx-1]"));
  // One string across several lines proves that release, record and mail finish in this order with
  // nothing logged in between.
  EXPECT_THAT(text,
              HasSubstr("\nDone with Agent to release historical data flow\nDone with skeld alert flow"
                        "\nDone - with Email flow formatted - true\n************ Completed Alert flow"));
  // The SMTP password from the configuration must not reach the log.
  EXPECT_THAT(text, Not(HasSubstr("smtp-secret-9")));
}

TEST_F(AlertDispatchTest, MetricAndSpanChannels) {
  startAgent();
  BusRecorder recorder(*client_);
  feedCartTraffic();
  setKey("metadata", metadata().dump());
  // A span's key is its transaction's key with the span name appended.
  const std::string span = kCart + "_spanname_SELECT cart";
  setKey(kCpu, R"({"ct": 0.5, "ft": 0.8})");
  setKey(span, R"({"ct": 50, "ft": 100})");
  ASSERT_TRUE(testing::waitUntil([&] { return subscribers("ReleaseData") == 1; }, 20s));

  // CPU at 0.9 from Normal: "hard" is high (mailed), "soft" low. The span at 70: "soft" only.
  publish("Marrow_Output", nlohmann::json({{"g", {{kCpu, {{"R", 0.9}}}}}}).dump());
  // Waits for all four CPU messages before publishing the span's value, so that messages 4 and 5
  // are certain to belong to the span.
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.messages().size() >= 4; }, 30s)) << log();
  publish("Marrow_Output", nlohmann::json({{"g", {{span, {{"R", 70}}}}}}).dump());
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.messages().size() >= 6; }, 30s)) << log();
  const auto messages = recorder.messages();
  // A metric has no transaction to name, so data_name stays empty, as do service_type and
  // endpoint_name in its record.
  EXPECT_EQ(messages[0].second, R"({"data_type":"metricset","data_name":""})");
  const auto cpu = nlohmann::json::parse(messages[1].second)["feed"][0];
  EXPECT_EQ(cpu["temp_15"], 3);
  EXPECT_EQ(cpu["text_b"], "web01_cpu");
  EXPECT_EQ(cpu["text_c"], "high");
  EXPECT_EQ(cpu["service_type"], "");
  EXPECT_EQ(cpu["endpoint_name"], "");
  EXPECT_THAT(cpu["text_a"].get<std::string>(), StartsWith("System total CPU usage currently at "));
  // With no trace to describe, the long text is the same as the title.
  EXPECT_EQ(cpu["text_a"], cpu["text_d"]);

  // The release for a span names the transaction it belongs to, not the span.
  EXPECT_EQ(messages[4].second, R"({"data_type":"transaction","data_name":"GET /cart"})");
  const auto spanRow = nlohmann::json::parse(messages[5].second)["feed"][0];
  EXPECT_EQ(spanRow["text_c"], "low");
  // 70 lies between ct, 50, and ft, 100, so only the soft alert is raised and the normal figure
  // quoted is 50.
  EXPECT_EQ(spanRow["text_a"],
            "[db] SELECT cart normally operates at 50.00000 milliseconds currently operating at "
            "70.00000 milliseconds");
  EXPECT_THAT(spanRow["text_d"].get<std::string>(), HasSubstr("Subtype: mysql\nID: sp-1\nParent ID: tx-1\n"));

  // Only the CPU's "high" matched the levels: one mail per recipient, both sections removed.
  ASSERT_TRUE(smtp_->waitForMails(2));
  const auto mails = smtp_->mails();
  ASSERT_THAT(mails, SizeIs(2));
  const std::string body = testing::decodeQuotedPrintableBody(mails[0].data);
  // These texts belong to the transaction parts of the mail template, which a metric alert must
  // leave out.
  EXPECT_THAT(body, Not(HasSubstr("Last 5 worst transactions")));
  EXPECT_THAT(body, Not(HasSubstr("Transaction data starts here")));
  // A search from the end limited to position 0 is a prefix test; the figure after the prefix is
  // left open.
  EXPECT_EQ(
      testing::headerValue(mails[0].data, "Subject").rfind("[high - System total CPU usage currently at ", 0),
      0u);
}

// Without the "metadata" key the alert must stop with logged errors: no release, no record, no
// mail, and the module keeps running.
TEST_F(AlertDispatchTest, MissingMetadataSendsNothing) {
  startAgent();
  BusRecorder recorder(*client_);
  setKey(kCart, R"({"ct": 50, "ft": 100})");
  // With the recorder known to be listening, an empty list means that nothing was published, not
  // that something was missed.
  ASSERT_TRUE(testing::waitUntil([&] { return subscribers("ReleaseData") == 1; }, 20s));
  // 70 is above 50 but not above 100, so the soft path alone runs and logs its error.
  publish("Marrow_Output", nlohmann::json({{"g", {{kCart, {{"R", 70}}}}}}).dump());
  ASSERT_TRUE(logShows("[WARNING]: Error while getting metadata. Error - redis: nil"));
  ASSERT_TRUE(logShows("Error sending soft threshold notification: redis: nil"));
  // Checked after the error lines, when the module has already given up on the alert.
  EXPECT_THAT(recorder.messages(), SizeIs(0));
  EXPECT_THAT(smtp_->mails(), SizeIs(0));
  // No exit code after a zero wait means that the process is still running.
  EXPECT_FALSE(module_->waitForExit(0ms).has_value());
}

} // namespace
} // namespace vantrel

namespace vantrel {
namespace {

// What fails while an alert is being made: the trace service (down, answering garbage, answering
// after 30 s) or the SMTP server (down).
enum class Failure { kTracesDown, kTracesGarbage, kTracesSlow, kMailDown };

// Supplies the last part of each test's name. GoogleTest accepts only letters, digits and
// underscores there, so the names have no spaces.
std::string failureName(const ::testing::TestParamInfo<Failure>& info) {
  switch (info.param) {
    case Failure::kTracesDown:
      return "TraceServiceDown";
    case Failure::kTracesGarbage:
      return "TraceServiceAnswersGarbage";
    case Failure::kTracesSlow:
      return "TraceServiceAnswersAfter30s";
    case Failure::kMailDown:
      return "MailServerDown";
  }
  return "";
}

// The trace service's address taken over by a server that answers garbage, at once or after 30 s.
class FailingTraceService {
 public:
  explicit FailingTraceService(bool slow) {
    // Uses the real service's host, port and path, so the real one must have ended before this
    // object is created.
    server_.Get(std::string(kTraceServicePath),
                [this, slow](const httplib::Request&, httplib::Response& res) {
                  if (slow) {
                    std::unique_lock lock(mutex_);
                    // Waits on a condition instead of sleeping, so the destructor can end a
                    // pending answer at once rather than after 30 s.
                    wake_.wait_for(lock, 30s, [this] { return stopping_; });
                  }
                  res.set_content("<html>not a trace</html>", "text/html");
                });
    thread_ = std::thread([this] { server_.listen(std::string(kTraceServiceHost), kTraceServicePort); });
    // Returns only once the server is listening; otherwise an early request would be refused and
    // test a service that is down instead.
    testing::waitUntil([this] { return server_.is_running(); });
  }
  ~FailingTraceService() {
    {
      std::lock_guard lock(mutex_);
      // Set under the lock and announced before stop(), so that a waiting handler is released and
      // the join below does not sit out the 30 s.
      stopping_ = true;
    }
    wake_.notify_all();
    server_.stop();
    thread_.join();
  }

 private:
  httplib::Server server_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// Inherits the whole set-up and its helpers; the parameter only selects what is broken in the
// middle of the test.
class AlertDispatchFailureTest : public AlertDispatchTest, public ::testing::WithParamInterface<Failure> {};

// The alert is still released and recorded, and the module takes the next value at once. Without
// traces there is no worst transaction to build the reason from: the record goes out with empty
// texts (and no severity to mail); with traces but no SMTP server, the failed mail is logged.
TEST_P(AlertDispatchFailureTest, AlertsAreStillReleasedAndRecorded) {
  startAgent();
  BusRecorder recorder(*client_);
  // The history is filled while the trace service still works, so the failure strikes only when
  // the alert is made.
  feedCartTraffic();
  setKey("metadata", metadata().dump());
  setKey(kCart, R"({"ct": 50, "ft": 100})");
  ASSERT_TRUE(testing::waitUntil([&] { return subscribers("ReleaseData") == 1; }, 20s));
  std::unique_ptr<FailingTraceService> failing;
  if (GetParam() == Failure::kMailDown) {
    // The module has already read this server's port from its configuration, so its mail attempt
    // meets a closed port.
    smtp_.reset();
  } else {
    // Ends the real service first, which frees its port for the replacement. For kTracesDown
    // nothing takes its place.
    traces_.reset();
    if (GetParam() != Failure::kTracesDown) {
      failing = std::make_unique<FailingTraceService>(GetParam() == Failure::kTracesSlow);
    }
  }

  publish("Marrow_Output", nlohmann::json({{"g", {{kCart, {{"R", 500}}}}}}).dump());
  // A slow trace service is given up after the request's 10 s limit, once per alert.
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.messages().size() >= 4; }, 90s)) << log();
  const auto messages = recorder.messages();
  EXPECT_EQ(messages[0].first, "ReleaseData");
  EXPECT_EQ(messages[1].first, "APPLICATION_MONITORING_METRICS_JSON");
  EXPECT_EQ(messages[2].first, "ReleaseData");
  EXPECT_EQ(messages[3].first, "APPLICATION_MONITORING_METRICS_JSON");
  const auto row = nlohmann::json::parse(messages[1].second)["feed"][0];
  EXPECT_EQ(row["message_type"], "VANXAlert");
  if (GetParam() == Failure::kMailDown) {
    // The trace service still runs in this case, so the record has its full severity and only the
    // mail fails.
    EXPECT_EQ(row["text_c"], "critical");
    EXPECT_TRUE(logShows("[SMTP - ERROR] Error while trying to send email. Error: "));
  } else {
    EXPECT_TRUE(logShows("Error while getting top worst transactions. Error - empty list returned"));
  }
  // -400 is below both thresholds. The logged change of state shows that the module still handles
  // values after the failure.
  publish("Marrow_Output", nlohmann::json({{"g", {{kCart, {{"R", -400}}}}}}).dump());
  EXPECT_TRUE(logShows("transitioned to inactive state"));
}

// Runs the test once per failure, with names such as
// Failures/AlertDispatchFailureTest.AlertsAreStillReleasedAndRecorded/MailServerDown.
INSTANTIATE_TEST_SUITE_P(Failures, AlertDispatchFailureTest,
                         ::testing::Values(Failure::kTracesDown, Failure::kTracesGarbage,
                                           Failure::kTracesSlow, Failure::kMailDown),
                         failureName);

} // namespace
} // namespace vantrel
